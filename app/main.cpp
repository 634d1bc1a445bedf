#include "app/OrvaneApplication.h"
#include "app/PrepareProcess.h"
#include "app/RunGame.h"
#include "app/uLogin.h"
#include "player/MovieScheme.h"
#include "session/SiteStorage.h"
#include "settings/SiteSettings.h"
#include "state/FailureHook.h"
#include "state/GlobalUnit.h"
#include "ui/ExePath.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    PrepareProcess();
    OrvaneApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Orvane Casino"));
    // The movies keep their storage in the folder of the site the settings
    // name, from the login movie on.
    sitestorage::UseSite(
        QString::fromStdString(settings::ReadSiteSettings(ExePath().toLocal8Bit().toStdString()).BaseUrl));
    // Until the game window replaces it, every failure is shown to the user.
    failurehook::Set(ShowStandardErrorBox);

    {
        TFrmLogin login;
        FrmLogin = &login;
        login.exec();
        FrmLogin = nullptr;
    }

    if (!GlobalUnit::LoginOk)
        return 0;
    const int code = RunGame(app);
    // The engine writes the movies' storage a few seconds after a change;
    // the movies' profile ends first, so that it has written all of it.
    moviescheme::Release();
    // The windows are gone, and with the game window the receiver and the
    // stream buffer. What the application object's destruction has left is
    // the web engine's own teardown, which takes more than a second and keeps
    // nothing the client needs: the program ends here, at once.
    std::fflush(nullptr);
    std::_Exit(code);
}
