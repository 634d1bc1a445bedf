#pragma once
// Waiting on the event loop and reading what a report window shows.
#include <QColor>
#include <QImage>
#include <QString>
#include <functional>

class QWebEngineView;
class QWidget;

namespace reporttest {

inline constexpr int WaitMs = 20000;

// The page's text as the engine gives it (empty on time-out).
QString PageText(QWebEngineView& view);

// Waits until the page's text contains the given text.
bool WaitForText(QWebEngineView& view, const QString& text, int timeoutMs = WaitMs);

// What the screen shows of a window: a grab of the root window over it.
QImage ScreenOf(QWidget& window);

// Waits until the window is on screen and its contents have been painted.
bool WaitShown(QWidget& window);

QString Rgb(const QColor& colour);

} // namespace reporttest
