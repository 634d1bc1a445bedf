#include "ReportTestSupport.h"
#include "tests/support/EventWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>
#include <memory>

namespace reporttest {

QString PageText(QWebEngineView& view) {
    // Shared with the callback, which may come after a time-out.
    auto result = std::make_shared<std::pair<bool, QString>>(false, QString());
    view.page()->toPlainText([result](const QString& text) { *result = {true, text}; });
    // An answer that does not come in time reads as an empty page.
    if (!testsupport::WaitForEvents([&] { return result->first; }, 5000))
        return QString();
    return result->second;
}

bool WaitForText(QWebEngineView& view, const QString& text, int timeoutMs) {
    return testsupport::WaitForEvents([&] { return PageText(view).contains(text); }, timeoutMs);
}

QImage ScreenOf(QWidget& window) {
    const QRect area = window.frameGeometry();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

bool WaitShown(QWidget& window) {
    if (!testsupport::WaitForEvents([&] {
            return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed();
        }))
        return false;
    // Lets the first paint reach the screen.
    QTest::qWait(300);
    return true;
}

QString Rgb(const QColor& colour) {
    return colour.name(QColor::HexRgb);
}

} // namespace reporttest
