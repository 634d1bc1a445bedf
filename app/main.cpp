#include "app/OrvaneApplication.h"
#include "app/PrepareProcess.h"
#include "app/RunGame.h"
#include "app/uLogin.h"
#include "player/MovieScheme.h"
#include "player/MovieSockets.h"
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
    // Read once for what the movies get, from the login movie on: the
    // folder of the site the settings name keeps their storage, and its
    // listed endpoints are the only ones their sockets reach.
    const settings::SiteSettings site = settings::ReadSiteSettings(ExePath().toLocal8Bit().toStdString());
    sitestorage::UseSite(QString::fromStdString(site.BaseUrl));
    moviesockets::SetEndpoints(site.Sockets);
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
