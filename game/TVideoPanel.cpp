#include "game/TVideoPanel.h"

#include <QPainter>

TVideoPanel::TVideoPanel(QWidget* parent) : QWidget(parent) {
    // The decoder draws into an X child window of its own inside this one:
    // the panel needs a real window, and Qt must not fill it with a
    // background of its own on every expose under the decoder's picture.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

unsigned long TVideoPanel::WindowId() {
    return static_cast<unsigned long>(winId());
}

void TVideoPanel::Show() {
    show();
    raise();
}

void TVideoPanel::Hide() {
    hide();
}

void TVideoPanel::Repaint() {
    repaint();
}

void TVideoPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSize(8);
    painter.setFont(font);
    painter.setPen(QColor(0x80, 0x00, 0x00));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Connect ..."));
}
