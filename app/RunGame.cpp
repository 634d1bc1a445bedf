#include "app/RunGame.h"

#include "app/OrvaneApplication.h"
#include "game/uMain.h"
#include "reports/uHistory.h"
#include "reports/uLog.h"

#include <memory>

int RunGame(OrvaneApplication& app) {
    // The game window first: its creation puts the silent failure hook in
    // place, and as the first window it is the main window.
    auto game = std::make_unique<TFrmMain>();
    FrmMain = game.get();
    auto log = std::make_unique<TFrmLog>(game.get());
    FrmLog = log.get();
    auto history = std::make_unique<TFrmHistory>(game.get());
    FrmHistory = history.get();

    // Closing the main window ends the loop, also when the window was hidden
    // before it closed (the movie's exit hides it first).
    QObject::connect(game.get(), &TFrmMain::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    game->show();
    const int code = app.exec();

    // The report windows go before the window they belong to; the game
    // window's destruction ends the receiver before StreamBuf goes.
    FrmHistory = nullptr;
    history.reset();
    FrmLog = nullptr;
    log.reset();
    game.reset();
    return code;
}
