#pragma once
// A movie's requests with the site's session: a fetch with credentials to
// the site's own server, which the movie's page hands to the client (see
// bootstrap.js). The engine would neither keep the answer's cookie nor send
// the session's with a request from the movie's scheme; the client's own
// requests (through the movies' one network access manager,
// FlashNetwork::Manager) use the session's jar, which every web view shares.
// A SWF movie's requests take FlashNetwork's own route instead.
//
// Only the site's server (the origin of its base address), only GET and POST,
// redirects only within that origin; answers beyond MaxAnswerBytes and
// requests beyond MaxPending fail, as does one that takes longer than
// TimeoutMs. A failed request is answered with status 0.
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class QNetworkReply;

class SiteRequests : public QObject {
    Q_OBJECT
  public:
    static constexpr int MaxPending = 16;
    static constexpr qint64 MaxAnswerBytes = 8 * 1024 * 1024;
    static constexpr int TimeoutMs = 30000;

    struct Answer {
        int status = 0;
        QString contentType;
        QString body; // base64
    };
    using Done = std::function<void(qint64 id, const Answer& answer)>;

    SiteRequests(QString siteOrigin, Done done, QObject* parent);
    ~SiteRequests() override;

    // body in base64, as the page sends it.
    void Start(qint64 id, const QString& method, const QString& url, const QString& body,
               const QString& contentType);
    // Drops every request under way, unanswered (the document that asked is gone).
    void AbortAll();

  private:
    void Finish(QNetworkReply* reply);

    QString site_;
    Done done_;
    QHash<QNetworkReply*, qint64> pending_;
};
