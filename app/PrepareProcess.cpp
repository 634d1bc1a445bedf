#include "app/PrepareProcess.h"

#include "player/MovieScheme.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <unistd.h>

namespace {
bool HasGpuDevice() {
    return !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
}
} // namespace

void PrepareProcess() {
    // The engine refuses to start as root with its sandbox on.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Without a usable GL driver the engine crashes, and native child widgets
    // over a web view are never painted.
    if (!HasGpuDevice()) {
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
        // Everything is drawn in software then, and the system's software GL
        // driver would be loaded only to go unused: without it the program
        // starts about 0.2 s sooner and takes about 25 MiB less.
        if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
            qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    // The video panel is a native window; its siblings, the web views, must stay alien.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    MovieScheme::Register();
    // The client writes no log; the engine would announce its start-up flags.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}
