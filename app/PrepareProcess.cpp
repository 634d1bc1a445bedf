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
// The engine tiers a WebAssembly function up to optimised code once it has
// run this much (ten times the engine's own budget). The SWF runtime's start
// runs much of its module a few times: with the engine's budget, the
// optimising compiles it sets off took the two cores of a small machine from
// the start itself.
constexpr const char* WasmTieringFlags = "--js-flags=--wasm-tiering-budget=18000000";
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
    // The SWF runtime's 14 MB WebAssembly module is left to the engine's own
    // compilation (whole, on its worker threads): compiled function by
    // function on the page's thread instead, the SWF login movie's first
    // command came 0.17 s later on a 2-core machine. Its tier-up waits
    // longer: on 2 cores a SWF login reached the game window 0.08 s sooner,
    // with an animating movie's frame rate and a still movie's CPU as they
    // were (bench/NOTES.md). Baseline code only (no tier-up at all) took 0.1 s
    // off, but a busy movie lost 8 % of its frames. Engine flags set from
    // outside that already name the script engine's flags stay as they are.
    const QByteArray engineFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!engineFlags.contains("--js-flags"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (engineFlags + ' ' + WasmTieringFlags).trimmed());
    // The video panel is a native window; its siblings, the web views, must stay alien.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    moviescheme::Register();
    // The client writes no log; the engine would announce its start-up flags.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}
