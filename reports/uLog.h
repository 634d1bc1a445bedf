#pragma once
// The log window: one table's log page with Print and Close beneath it.
#include "reports/ReportWindow.h"

class BevelPanel;
class ReportBrowser;
class QPushButton;

class TFrmLog : public ReportWindow {
    Q_OBJECT
  public:
    // parent: the game window, over which the window is centred.
    explicit TFrmLog(QWidget* parent = nullptr);

    BevelPanel* Panel1;
    ReportBrowser* wLog;
    BevelPanel* Panel2;
    QPushButton* BtnClose;
    QPushButton* BtnPrint;
};

// The one log window of the program, created after the game window.
extern TFrmLog* FrmLog;
