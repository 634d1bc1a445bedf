#include "app/RunGame.h"

#include "app/OrvaneApplication.h"

int RunGame(OrvaneApplication& app) {
    // The game window does not exist yet: with no main window the loop is
    // not entered and the program ends here. When it arrives, in this order:
    //   FrmMain = new TFrmMain;        (its creation installs the silent hook)
    //   FrmLog = new TFrmLog;
    //   FrmHistory = new TFrmHistory;
    //   FrmMain->show(); return app.exec();
    (void)app;
    return 0;
}
