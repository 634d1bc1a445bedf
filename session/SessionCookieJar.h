#pragma once
// The cookie jar of the movies' own network path (requests the client makes
// for a SWF movie with the toolkit's network access): a plain in-memory jar
// that tells the site's session what the network put into it or took out,
// and takes what the session brings from the web views without telling back.
#include <QNetworkCookieJar>

class SessionCookieJar : public QNetworkCookieJar {
    Q_OBJECT
  public:
    using QNetworkCookieJar::QNetworkCookieJar;

    // The session's own changes, which are not reported back to it.
    void Apply(const QNetworkCookie& cookie);
    void Unapply(const QNetworkCookie& cookie);

    bool insertCookie(const QNetworkCookie& cookie) override;
    bool updateCookie(const QNetworkCookie& cookie) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;

  signals:
    void cookieAdded(const QNetworkCookie& cookie);
    void cookieRemoved(const QNetworkCookie& cookie);

  private:
    bool Holds(const QNetworkCookie& cookie) const;
    // Set while the session applies its changes, and while the base class's
    // insert replaces an old cookie (a replacement is no removal).
    bool quiet_ = false;
};
