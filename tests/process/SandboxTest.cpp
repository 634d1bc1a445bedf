// Who may start the web engine, and with what: root only by the explicit
// choice of QTWEBENGINE_DISABLE_SANDBOX=1, with a message otherwise; a normal
// user always with the engine's sandbox, which shows in its renderer
// processes as a system-call filter. Run as root (the test machines), the
// normal user is "nobody", dropped to with setpriv.
#include "ChildProcess.h"
#include "app/PrepareProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using testsupport::ChildProcess;
using testsupport::Sink;

namespace {

constexpr char PageMode[] = "--show-a-page";
constexpr char PrepareMode[] = "--prepare-only";

std::string Self() {
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString();
}

QString StatusLine(const QString& pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return QString::fromLatin1(line.mid(qsizetype(std::strlen(field)))).trimmed();
    return {};
}

bool DescendsFrom(QString pid, const QString& ancestor) {
    for (int depth = 0; depth < 4 && !pid.isEmpty() && pid != u"0"; ++depth) {
        pid = StatusLine(pid, "PPid:");
        if (pid == ancestor)
            return true;
    }
    return false;
}

// The system-call filter modes of the engine's helper processes under pid
// (renderers are forked from a helper and keep its command line). 2 is a
// filter, as the sandbox sets it in every renderer; 0 is none.
std::vector<QString> HelperFilterModes(pid_t pid) {
    std::vector<QString> modes;
    const QString ancestor = QString::number(pid);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("QtWebEngineProcess") &&
            DescendsFrom(entry, ancestor))
            modes.push_back(StatusLine(entry, "Seccomp:"));
    }
    return modes;
}

// The child: starts the engine as the program does, shows a page, says so
// and waits to be ended.
int ShowAPage() {
    PrepareProcess();
    int argc = 1;
    char name[] = "sandbox_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(200, 100);
    view.show();
    QObject::connect(&view, &QWebEngineView::loadFinished, &app, [&view](bool ok) {
        // Whether the script engine checks a WebAssembly module's function
        // bodies when it compiles the module or only when they are called,
        // and what WebAssembly.validate, which pages use to learn what the
        // engine supports, says of the module: the one with a body that
        // leaves a value its type does not return.
        static const QString probe = QStringLiteral(
            "(function () {"
            "  if (typeof WebAssembly !== 'object') return 'none';"
            "  var bytes = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 4, 1, 96, 0, 0, 3, 2, 1, 0,"
            "                              10, 6, 1, 4, 0, 65, 0, 11]);"
            "  var valid = WebAssembly.validate(bytes) ? 'valid' : 'invalid';"
            "  try { new WebAssembly.Module(bytes); } catch (e) { return 'at-compile,' + valid; }"
            "  return 'when-called,' + valid;"
            "})()");
        view.page()->runJavaScript(probe, [ok](const QVariant& checks) {
            std::printf("wasm-checks=%s\nloaded=%d\n", qPrintable(checks.toString()), ok ? 1 : 0);
            std::fflush(stdout);
        });
    });
    view.setHtml(QStringLiteral("<p>a page</p>"));
    QTimer::singleShot(120000, &app, [] { std::_Exit(3); });
    return app.exec();
}

// Starts ShowAPage in a child and returns the filter modes of its helpers
// once the page has loaded.
std::vector<QString> PageFilterModes(const std::vector<std::string>& command, std::string& output) {
    ChildProcess page(command.front(), {command.begin() + 1, command.end()}, Sink::Pipe, Sink::File);
    if (!page.Started())
        return {};
    while (const auto line = page.ReadLine(std::chrono::seconds(120))) {
        output += *line + "\n";
        if (line->rfind("loaded=", 0) == 0)
            break;
    }
    std::vector<QString> modes = HelperFilterModes(page.Pid());
    page.Stop(SIGKILL, std::chrono::seconds(10));
    // For a person reading the log: one mode per helper process.
    std::printf("helper filter modes:");
    for (const QString& mode : modes)
        std::printf(" %s", qPrintable(mode));
    std::printf("\n");
    output += page.Err();
    return modes;
}

// The command lines of the engine's helper processes under pid once a page
// has loaded in a child started with these engine flags (unset when empty).
std::vector<QByteArray> HelperCommandLines(const std::string& engineFlags, std::string& output) {
    std::vector<std::string> args{"QTWEBENGINE_DISABLE_SANDBOX=1"};
    if (engineFlags.empty())
        args.insert(args.begin(), {"-u", "QTWEBENGINE_CHROMIUM_FLAGS"});
    else
        args.push_back("QTWEBENGINE_CHROMIUM_FLAGS=" + engineFlags);
    args.insert(args.end(), {Self(), PageMode});
    ChildProcess page("/usr/bin/env", args, Sink::Pipe, Sink::File);
    std::vector<QByteArray> lines;
    if (!page.Started())
        return lines;
    while (const auto line = page.ReadLine(std::chrono::seconds(120))) {
        output += *line + "\n";
        if (line->rfind("loaded=", 0) == 0)
            break;
    }
    const QString ancestor = QString::number(page.Pid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && DescendsFrom(entry, ancestor))
            lines.push_back(cmdline.readAll().replace('\0', ' '));
    }
    page.Stop(SIGKILL, std::chrono::seconds(10));
    output += page.Err();
    return lines;
}

bool Has(const std::vector<QString>& modes, const char* mode) {
    return std::find(modes.begin(), modes.end(), QString::fromLatin1(mode)) != modes.end();
}

std::vector<std::string> AsNormalUser(std::vector<std::string> command) {
    if (geteuid() != 0)
        return command;
    std::vector<std::string> dropped{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",   "--clear-groups",
                                     "/usr/bin/env",     "HOME=/tmp",     "XDG_RUNTIME_DIR="};
    dropped.insert(dropped.end(), command.begin(), command.end());
    return dropped;
}

TEST(Sandbox, RootStartsOnlyByExplicitChoice) {
    if (geteuid() != 0)
        GTEST_SKIP() << "not run as root";
    ChildProcess refused("/usr/bin/env", {"-u", "QTWEBENGINE_DISABLE_SANDBOX", Self(), PrepareMode},
                         Sink::File, Sink::File);
    ASSERT_TRUE(refused.Started());
    EXPECT_EQ(refused.Wait(std::chrono::seconds(30)).Code(), RootRefusedExitCode);
    EXPECT_NE(refused.Err().find("QTWEBENGINE_DISABLE_SANDBOX=1"), std::string::npos) << refused.Err();

    ChildProcess chosen("/usr/bin/env", {"QTWEBENGINE_DISABLE_SANDBOX=1", Self(), PrepareMode}, Sink::File,
                        Sink::File);
    ASSERT_TRUE(chosen.Started());
    EXPECT_EQ(chosen.Wait(std::chrono::seconds(30)).Code(), 0) << chosen.Err();
}

TEST(Sandbox, ANormalUsersPagesRunInTheEnginesSandbox) {
    std::string output;
    const auto modes = PageFilterModes(
        AsNormalUser({"/usr/bin/env", "-u", "QTWEBENGINE_DISABLE_SANDBOX", Self(), PageMode}), output);
    if (output.find("loaded=1") == std::string::npos && output.find("sandbox") != std::string::npos)
        GTEST_SKIP() << "this machine allows the engine no sandbox: " << output;
    ASSERT_NE(output.find("loaded=1"), std::string::npos) << output;
    EXPECT_TRUE(Has(modes, "2")) << "no helper process runs filtered: " << output;
}

// The control: the same page where root chose to run without the sandbox.
TEST(Sandbox, WithoutTheSandboxNoHelperIsFiltered) {
    if (geteuid() != 0)
        GTEST_SKIP() << "not run as root";
    std::string output;
    const auto modes =
        PageFilterModes({"/usr/bin/env", "QTWEBENGINE_DISABLE_SANDBOX=1", Self(), PageMode}, output);
    ASSERT_NE(output.find("loaded=1"), std::string::npos) << output;
    EXPECT_FALSE(modes.empty()) << output;
    EXPECT_FALSE(Has(modes, "2")) << output;
}

// The script engine's WebAssembly flags reach the pages' processes as one
// argument, beside the flags set from outside, and the script engine takes
// each of them (the engine splits its flags from the environment at spaces:
// unquoted, only the first reached the script engine), while a page that
// asks still learns that a module is invalid; flags from outside that name
// the script engine's own flags are left as they are.
TEST(EngineFlags, PagesGetTheWasmFlagsUnlessScriptFlagsAreSet) {
    const QByteArray ours =
        "--js-flags=--wasm-tiering-budget=180000000 --wasm-lazy-compilation --wasm-lazy-validation";
    const struct {
        const char* outside;
        std::vector<QByteArray> arguments;
        const char* checks;
    } cases[] = {
        {"", {ours}, "when-called,invalid"},
        {"--v=0", {ours, "--v=0"}, "when-called,invalid"},
        {"--js-flags=--no-expose-wasm", {"--js-flags=--no-expose-wasm"}, "none"},
        {"--js-flags=--wasm-tiering-budget=18000000",
         {"--js-flags=--wasm-tiering-budget=18000000"},
         "at-compile,invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outside);
        std::string output;
        const auto lines = HelperCommandLines(c.outside, output);
        ASSERT_NE(output.find("loaded=1"), std::string::npos) << output;
        EXPECT_NE(output.find(std::string("wasm-checks=") + c.checks + "\n"), std::string::npos) << output;
        const auto renderer = std::find_if(lines.begin(), lines.end(),
                                           [](const QByteArray& l) { return l.contains("--type=renderer"); });
        ASSERT_NE(renderer, lines.end()) << "no renderer among " << lines.size() << " helpers";
        // A renderer's command line reads as one line: the engine rewrites
        // it, with its arguments apart at spaces.
        for (const QByteArray& wanted : c.arguments)
            EXPECT_TRUE(renderer->contains(wanted))
                << wanted.constData() << " not in " << renderer->constData();
        EXPECT_EQ(renderer->count("--js-flags="), 1) << renderer->constData();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == PageMode)
        return ShowAPage();
    if (argc == 2 && std::string(argv[1]) == PrepareMode) {
        PrepareProcess();
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
