#pragma once
// The http of SWF movies. The runtime plays a movie in a page of the client's
// own scheme, where the engine's cross-origin rules keep every answer of a
// server of that era (no CORS headers, a /crossdomain.xml instead) from the
// movie. The page hands such requests to the client instead
// (player/swf/flash-network.js, through the bridge), and this object performs
// them under the rules Flash applied to a movie of a site
// (contracts/FlashAccess): the site's own servers answer without asking; any
// other server only where its /crossdomain.xml, fetched once per server and
// run, grants the site; anything else not at all. Every request ends with one
// answer or one failure within AnswerTimeMs.
//
// One object for the process, on the main thread: its network access manager
// is the one the movies' http goes through, so that the cookies a login's
// answer sets go with the later requests of both movies.
#include "contracts/FlashAccess.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;

struct FlashRequest {
    QByteArray method; // GET or POST
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

struct FlashAnswer {
    // Answered: the server's answer, whatever its status. Refused: the rules
    // do not let the movie read it (nothing was sent to the server, or the
    // redirect that led there was not followed). Failed: no answer came
    // (network error, a cap, the time for an answer).
    enum class Outcome { Answered, Refused, Failed };
    Outcome outcome = Outcome::Failed;
    QString reason; // why not answered, for the page's console
    int status = 0;
    QByteArray statusText;
    QUrl url; // where the answer came from, after redirects
    bool redirected = false;
    QByteArray contentType;
    QByteArray body;
};

class FlashNetwork : public QObject {
    Q_OBJECT
  public:
    // Caps. An answer the size of a large sub-movie (a few MB) is ordinary;
    // a movie asking for more than this is not playing a table.
    static constexpr qsizetype MaxAnswerBytes = 32 * 1024 * 1024;
    // Uploads of that era were form posts and small raw bodies.
    static constexpr qsizetype MaxRequestBodyBytes = 4 * 1024 * 1024;
    static constexpr qsizetype MaxRequestHeaders = 64;
    static constexpr qsizetype MaxHeaderBytes = 8 * 1024; // name and value of one
    static constexpr qsizetype MaxUrlBytes = 64 * 1024;
    // Requests of one movie under way at once; the next ones wait their turn.
    static constexpr int MaxConcurrentRequests = 8;
    // Requests of one movie waiting for a turn; beyond, a request fails at once.
    static constexpr int MaxQueuedRequests = 256;
    // From the movie's request to its answer, waiting for a turn and the
    // server's policy included.
    static constexpr int AnswerTimeMs = 30000;
    // A transfer that brings nothing for this long ends.
    static constexpr int IdleTimeMs = 10000;
    // A server's policy file: fetched within this time, and when it could
    // not be had (no answer, no policy, a broken one), not asked for again
    // for this long.
    static constexpr int PolicyTimeMs = 10000;
    static constexpr int PolicyRetryMs = 10000;
    // Redirects followed for one request; each hop is checked anew.
    static constexpr int MaxRedirects = 5;

    // The process's one object (made on first use, on the main thread).
    static FlashNetwork& Instance();
    // The object when it exists, for those that only let go of it.
    static FlashNetwork* Existing();

    // The network access manager every movie request and policy fetch goes
    // through, with the site's session as its cookie jar; it is made here
    // and nowhere else (SiteRequests uses it too).
    QNetworkAccessManager* Manager();
    // The user agent the requests name (the engine's own, so servers see one client).
    void SetUserAgent(const QByteArray& userAgent) { userAgent_ = userAgent; }

    using Done = std::function<void(const FlashAnswer&)>;
    // Performs request for owner (a movie's player), for a site whose own
    // addresses are siteOrigins. done runs exactly once, later, on this
    // thread, unless the owner's requests are cancelled first.
    void Start(const QObject* owner, FlashRequest request, std::vector<QUrl> siteOrigins, Done done);
    // Drops every request of owner; their done never runs.
    void CancelAll(const QObject* owner);

    // The page's request (player/bridge.js) as a request, or nothing when it
    // is not one within the caps; and an answer as the page takes it.
    static std::optional<FlashRequest> RequestFromPage(const QJsonObject& request, QString* why = nullptr);
    static QJsonObject AnswerForPage(const FlashAnswer& answer);

  private:
    struct Job;
    struct PolicyEntry;
    using JobId = quint64;

    explicit FlashNetwork(QObject* parent);
    ~FlashNetwork() override;
    void Run(JobId id);
    void Send(JobId id);
    void OnAnswer(JobId id, QNetworkReply* reply);
    void FetchPolicy(const QString& origin, const QUrl& target);
    void OnPolicy(const QString& origin, QNetworkReply* reply);
    void Decide(JobId id);
    void Finish(JobId id, FlashAnswer answer);
    void Refuse(JobId id, FlashAnswer::Outcome outcome, const QString& reason);
    void RefuseLater(JobId id, QNetworkReply* reply, const QString& reason);
    void Pump();
    Job* Find(JobId id);

    QNetworkAccessManager* manager_ = nullptr;
    QByteArray userAgent_;
    JobId nextId_ = 1;
    std::map<JobId, std::unique_ptr<Job>> jobs_;
    std::deque<JobId> queued_;
    QHash<const QObject*, int> running_;
    QHash<QString, std::shared_ptr<PolicyEntry>> policies_;
};
