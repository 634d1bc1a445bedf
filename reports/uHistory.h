#pragma once
// The history window: the member's account pages with Print and Close.
#include "reports/ReportWindow.h"

class BevelPanel;
class ReportBrowser;
class QPushButton;

class TFrmHistory : public ReportWindow {
    Q_OBJECT
  public:
    // parent: the game window, over which the window is centred.
    explicit TFrmHistory(QWidget* parent = nullptr);

    BevelPanel* Panel1;
    QPushButton* BtnPrint;
    QPushButton* BtnClose;
    ReportBrowser* wLog;
};

// The one history window of the program, created after the log window.
extern TFrmHistory* FrmHistory;
