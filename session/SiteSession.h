#pragma once
// The site's session: one cookie store for every web view of the client and
// for the movies' own network path, in memory, for the run of the program,
// and the network stack of that path (a network access manager with the
// session's jar), as a browser's session owns its windows' network.
//
// The engine keeps cookies per profile and two profiles never share them, so
// the session holds what each member's store set or dropped and brings every
// other member into step: a cookie the login answer set in the movies'
// profile reaches the report pages' profile and the jar, and back. Each
// member keeps the engine's own rules for which host a cookie goes to; the
// session only copies cookies as they were set (a host-only cookie stays
// host-only). Nothing is written to disk: the profiles keep no persistent
// cookies and the jar is a plain in-memory one.
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkCookieJar;
class QWebEngineCookieStore;
class QWebEngineProfile;
class SessionCookieJar;

class SiteSession : public QObject {
    Q_OBJECT
  public:
    // The one session of the program (main thread only).
    static SiteSession& Instance();

    // Makes the profile's cookie store a member: it gets every cookie the
    // session holds, and its changes go to the other members. The profile
    // must keep no persistent cookies.
    void Join(QWebEngineProfile* profile);
    // Before the profile goes: its store is no member any more.
    void Leave(QWebEngineProfile* profile);

    // The jar for the movies' own requests; owned by the session (give it to
    // a network access manager with setCookieJar, then give it back its
    // parent: QNetworkAccessManager takes the jar's ownership).
    QNetworkCookieJar* Jar();
    // The network access manager every request the client makes for a movie
    // goes through (network/MovieNetwork), with Jar() as its cookie jar; made
    // here and nowhere else. It follows no redirect by itself.
    QNetworkAccessManager* Network();

    // What the session holds now.
    QList<QNetworkCookie> Cookies() const { return cookies_.values(); }

    // More cookies than any site sets (the engine itself keeps at most 3300
    // a profile); a member's cookies beyond it stay its own.
    static constexpr qsizetype MaxCookies = 3300;

    // Whether a page's cookie access is one of the site's session: a movie's
    // document and what it loads, or a page's access to its own site. A
    // third party of a web page, and pages of other schemes (file:, data:),
    // get none. Runs on the engine's network thread.
    static bool AccessAllowed(const QUrl& firstPartyUrl, bool thirdParty);

  private:
    explicit SiteSession(QObject* parent) : QObject(parent) {}
    struct Member {
        QWebEngineCookieStore* store = nullptr;
        SessionCookieJar* jar = nullptr;
        // Cookies the session set in this member, whose report of the set is
        // still to come (it is the session's own, not the member's).
        QHash<QByteArray, int> echoes;
    };
    void Added(Member& from, const QNetworkCookie& cookie);
    void Removed(Member& from, const QNetworkCookie& cookie);
    void Set(Member& to, const QNetworkCookie& cookie);
    void Drop(Member& to, const QNetworkCookie& cookie);

    std::vector<std::unique_ptr<Member>> members_;
    // By identity (name, domain, path).
    QHash<QByteArray, QNetworkCookie> cookies_;
    QNetworkAccessManager* network_ = nullptr;
};
