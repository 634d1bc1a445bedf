#include "game/TAppEvents.h"

#include "state/FailureHook.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>

TAppEvents::TAppEvents(QObject* parent, std::function<void(QPoint)> onRightPress)
    : QObject(parent), onRightPress_(std::move(onRightPress)) {
    QCoreApplication::instance()->installEventFilter(this);
}

TAppEvents::~TAppEvents() {
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool TAppEvents::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        return QObject::eventFilter(watched, event);
    if (static_cast<QMouseEvent*>(event)->button() != Qt::RightButton)
        return QObject::eventFilter(watched, event);
    // The press is seen first on the top-level window; swallowed there, no
    // widget and no page below it ever sees it. The press stays swallowed
    // even when handing it on fails. A second press within the double-click
    // time arrives twice, as a press and then as a double click: only the
    // press counts, the double click is swallowed so the page sees neither.
    if (type == QEvent::MouseButtonPress)
        failurehook::Guard([this] { onRightPress_(QCursor::pos()); });
    return true;
}
