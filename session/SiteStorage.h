#pragma once
// Where a site's movies keep what they store (the SWF runtime's shared
// objects, an HTML movie's localStorage): a folder of the site's own under the
// user's data folder, so that two sites never see each other's storage and
// deleting the folder clears it. The site is the game web server's base
// address from the settings; a movie's own storage is further kept apart by
// the engine, by the movie's origin (see moviescheme::MovieHost).
#include <QString>

class QUrl;

namespace sitestorage {

// The name of a site's folder: "<host>-<port>" of an http(s) base address
// ("192.168.1.10-82"), "local" for an empty or unusable one.
QString SiteKey(const QString& baseUrl);

// Chooses the site whose folder the movies' profile uses. Called once, before
// the first movie is shown; without it the site is "local".
void UseSite(const QString& baseUrl);

// The origin of the chosen site's base address ("http://192.168.1.10:82"),
// empty when it names none: the server the session's requests go to.
QString SiteOrigin();
// An address's origin as SiteOrigin spells it: scheme, host, and the port
// unless it is the scheme's default.
QString OriginOf(const QUrl& url);

// <user data>/orvane/sites/<site key>, made when it is first needed. Both
// the site's folder and "sites" are kept private to the user (0700, also
// when they were there with a looser mode); a link or another user's folder
// in their place is left as it is.
QString Folder();

// Whether the engine still holds the site's localStorage database open (it
// closes it once it has written every change, after its profile has gone).
// Linux: read off the process's open files; elsewhere false.
bool DatabaseOpen();

} // namespace sitestorage
