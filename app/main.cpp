#include "app/OrvaneApplication.h"
#include "app/RunGame.h"
#include "app/uLogin.h"
#include "contracts/WebMoviePlayer.h"
#include "state/FailureHook.h"
#include "state/GlobalUnit.h"

int main(int argc, char** argv) {
    WebMoviePlayer::PrepareProcess();
    OrvaneApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Orvane Casino"));
    // Until the game window replaces it, every failure is shown to the user.
    FailureHook::Set(ShowStandardErrorBox);

    {
        TFrmLogin login;
        FrmLogin = &login;
        login.exec();
        FrmLogin = nullptr;
    }

    if (!GlobalUnit::LoginOk)
        return 0;
    return RunGame(app);
}
