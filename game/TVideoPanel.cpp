#include "game/TVideoPanel.h"

#include "display/VideoSurface.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

TVideoPanel::TVideoPanel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    surface_ = new display::VideoSurface;
    container_ = QWidget::createWindowContainer(surface_, this);
    container_->setAttribute(Qt::WA_TransparentForMouseEvents);
    container_->setGeometry(rect());
    // Shown only once the top-level window is on screen: see RevealSurface.
    container_->hide();
}

unsigned long TVideoPanel::WindowId() {
    return surface_->Handle();
}

void TVideoPanel::Show() {
    // A hide still waiting for the surface is called off.
    surface_->Resume();
    show();
    raise();
}

void TVideoPanel::Hide() {
    if (isHidden() || container_->isHidden()) {
        hide();
        return;
    }
    // The surface hides once nothing of its last picture is under way (on
    // Wayland a frame or so later; elsewhere at once).
    surface_->Quiesce([this] { hide(); });
}

void TVideoPanel::Repaint() {
    repaint();
    surface_->Present();
}

void TVideoPanel::resizeEvent(QResizeEvent* event) {
    container_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void TVideoPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (container_->isHidden())
        QTimer::singleShot(0, this, &TVideoPanel::RevealSurface);
}

// On Wayland a child window shown before its top-level window's first
// configure is never exposed, and so never drawn: the surface waits for the
// top-level's first expose, then shows from the event loop.
void TVideoPanel::RevealSurface() {
    if (!container_->isHidden() || !isVisible())
        return;
    QWindow* top = window()->windowHandle();
    if (top == nullptr)
        return;
    if (top->isExposed()) {
        top->removeEventFilter(this);
        container_->show();
    } else {
        top->installEventFilter(this);
    }
}

bool TVideoPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == window()->windowHandle() &&
        static_cast<QWindow*>(watched)->isExposed())
        QTimer::singleShot(0, this, &TVideoPanel::RevealSurface);
    return QWidget::eventFilter(watched, event);
}
