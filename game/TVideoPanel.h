#pragma once
// PnlVideo1: the native child window over the movie into which the decoder
// library draws. Black with "Connect ..." until a picture covers it.
#include "video/IVideoPanel.h"

#include <QWidget>

class TVideoPanel : public QWidget, public uMain::IVideoPanel {
    Q_OBJECT
  public:
    explicit TVideoPanel(QWidget* parent);

    unsigned long WindowId() override;
    void Show() override;
    void Hide() override;
    void Repaint() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};
