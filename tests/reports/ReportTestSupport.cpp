#include "ReportTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>
#include <memory>

namespace reporttest {

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QString PageText(QWebEngineView& view) {
    // Shared with the callback, which may come after a time-out.
    auto result = std::make_shared<std::pair<bool, QString>>(false, QString());
    view.page()->toPlainText([result](const QString& text) { *result = {true, text}; });
    WaitFor([&] { return result->first; }, 5000);
    return result->second;
}

bool WaitForText(QWebEngineView& view, const QString& text, int timeoutMs) {
    return WaitFor([&] { return PageText(view).contains(text); }, timeoutMs);
}

QImage ScreenOf(QWidget& window) {
    const QRect area = window.frameGeometry();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

bool WaitShown(QWidget& window) {
    if (!WaitFor([&] {
            return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed();
        }))
        return false;
    // Lets the first paint reach the screen.
    QElapsedTimer settle;
    settle.start();
    WaitFor([&] { return settle.elapsed() > 300; });
    return true;
}

QString Rgb(const QColor& colour) {
    return colour.name(QColor::HexRgb);
}

} // namespace reporttest
