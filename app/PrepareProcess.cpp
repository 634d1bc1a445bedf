#include "app/PrepareProcess.h"

#include "app/DrawingChoice.h"
#include "app/QuietStart.h"
#include "player/MovieScheme.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
// The script engine's WebAssembly flags, for the SWF runtime's 14 MB module.
// Its functions are compiled (and checked) when first called, so a start
// compiles only what it runs instead of the whole module. A function tiers
// up to optimised code once it has run a hundred times the engine's own
// budget: the runtime's start runs much of its module a few times, and with
// the engine's budget the optimising compiles it set off took the two cores
// of a small machine from the start itself. The engine splits its flags from
// the environment at spaces, so the script engine's list is quoted: unquoted,
// all but the first were lost without a word.
constexpr const char* WasmFlags =
    "--js-flags=\"--wasm-tiering-budget=180000000 --wasm-lazy-compilation --wasm-lazy-validation\"";

} // namespace

bool SandboxAllowsStart() {
    // The engine cannot start as root with its sandbox on, and without it the
    // pages (plain http, anyone's on the way) run unconfined. Players never
    // run as root: root runs the program only by the explicit choice of the
    // engine's own variable, which the development scripts set.
    if (geteuid() != 0 || qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX") == u"1")
        return true;
    std::fputs("Orvane does not run as root: the web engine's sandbox would have to be off. Run it as a "
               "normal user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to run it as root without the sandbox.\n",
               stderr);
    return false;
}

void PrepareProcess() {
    if (!SandboxAllowsStart())
        std::exit(RootRefusedExitCode);
    ProvideRuntimeDir();
    MuteStartUpNotices();
    const DrawingChoice drawing =
        ChooseDrawing(HasGpuDevice(QStringLiteral("/dev/dri")), qgetenv("QT_QUICK_BACKEND"),
                      qgetenv("QT_XCB_GL_INTEGRATION"));
    if (!drawing.quickBackend.isEmpty())
        qputenv("QT_QUICK_BACKEND", drawing.quickBackend);
    if (!drawing.xcbGlIntegration.isEmpty())
        qputenv("QT_XCB_GL_INTEGRATION", drawing.xcbGlIntegration);
    // On 2 cores a SWF login reaches the game window 0.1-0.15 s sooner with
    // these flags than with ten times the budget alone (itself up to 0.1 s
    // sooner than the engine's budget); a busy movie's frame rate and a still
    // movie's CPU stay as they were, and the lazily compiled runtime takes
    // about 30 MiB less (bench/NOTES.md). Baseline code only (no tier-up at
    // all) cost a busy movie 8 % of its frames. Engine flags set from outside
    // that already name the script engine's flags stay as they are.
    const QByteArray engineFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!engineFlags.contains("--js-flags"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (engineFlags + ' ' + WasmFlags).trimmed());
    // The video panel is a native window; its siblings, the web views, must stay alien.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    moviescheme::Register();
    // The client writes no log; the engine would announce its start-up flags.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}
