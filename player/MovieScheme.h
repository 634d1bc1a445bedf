#pragma once
// Movies are served to the web engine under a URL scheme of our own: a file
// whose name ends in ".dll" would otherwise be shown as text or downloaded.
// Each loaded movie gets a host name of its own that maps to the movie's
// directory, so its relative files resolve beside it and nowhere else. The
// host comes from the movie file's name, so the movie's origin, and with it
// its storage, is the same from one start to the next; each load is told
// apart by a number in the address's query ("load"). Under
// every host, /.orvane/ holds the page that plays SWF movies and the runtime
// it needs, so that everything such a page loads is of its own origin.
#include <QJsonArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

namespace moviescheme {
inline constexpr char Name[] = "orvane";

// Must run before the application object exists.
void Register();

// The profile every movie page uses: its storage (localStorage, IndexedDB)
// lasts, in the site's folder (sitestorage::Folder); its cookies are the
// site's session, in memory only; its cache is in memory.
QWebEngineProfile* Profile();
// Ends the profile once no movie page is left, so that the engine has
// written what the movies stored before the program ends (it writes storage
// some seconds after a change).
void Release();

// The host a movie file of this name is published under: its name in the
// letters a host may hold, and a short digest of the exact name
// ("login-dll-1f0c2d3e" for "login.dll").
QString MovieHost(const QString& fileName);

// Makes the directory of movieFile reachable and returns the movie's URL,
// with a number of this load in its query. Forget() it when the movie goes
// away. Two folders holding movies of the same name at once get two hosts.
// A SWF movie's page also gets the socket endpoints of the site (MovieSockets).
enum class MovieKind { Html, Swf };
QUrl Publish(const QString& movieFile, MovieKind kind);
void Forget(const QUrl& movieUrl);
// The number of the load a movie or page address names ("" when none).
QString LoadOf(const QUrl& url);

// The page that plays the SWF movie published as movieUrl, and its text
// (player/swf.html, compiled into the program): the runtime in a full-window
// element that scales the movie itself ("show all", bars in the movie's
// background colour). The bootstrap script has already defined fscommand and
// ExternalInterface; the page feeds them from the runtime, so the client sees
// one contract.
QUrl SwfPageUrl(const QUrl& movieUrl);
// sockets is the runtime's proxy list for this page, carried in the page as
// data (never as script) for player/swf/sockets.js to read.
QByteArray SwfPage(const QJsonArray& sockets);
// Where the SWF runtime lies: beside the program, or, for programs run from
// the build tree, in the build's program folder.
QString RuntimeDir();
} // namespace moviescheme

class MovieSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};
