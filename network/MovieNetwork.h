#pragma once
// The one route of the movies' http. Every http request of a movie's page
// comes here, in one wire form (network/PageWire), and ends with one answer
// or one failure, under one of two rules:
//
// - Flash: a SWF movie's requests. The runtime plays a movie in a page of the
//   client's own scheme, where the engine's cross-origin rules keep every
//   answer of a server of that era (no CORS headers, a /crossdomain.xml
//   instead) from the movie, so the route applies the rules Flash applied to
//   a movie of a site (contracts/FlashAccess): the site's own servers answer
//   without asking; any other server only where its /crossdomain.xml,
//   fetched once per server and run, grants the site; anything else not at
//   all.
// - Site: an HTML movie's fetch with credentials. The engine would neither
//   keep the answer's cookie nor send the session's with a request from the
//   movie's scheme, so the route makes it, with the session's jar, for the
//   site's own hosts at any port (network/SiteHosts); for any other server
//   it answers Elsewhere and the page makes it under the engine's rules.
//
// Both share the caps (network/RouteLimits.h), one redirect policy (followed
// here, one checked hop at a time; a 3xx that is not followed is an answer),
// and one deadline model: a whole answer within its total time, and no
// silence longer than the idle time.
//
// One object for the process, on the main thread; its requests go through
// the session's network stack (SiteSession::Network), so the cookies a
// login's answer sets go with the later requests of both movies and reach
// the report pages.
#include "contracts/FlashAccess.h"
#include "network/MovieHttp.h"
#include "network/RouteLimits.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QNetworkReply;

class MovieNetwork : public QObject {
    Q_OBJECT
  public:
    enum class Rule { Flash, Site };

    // The times of the deadline model; tests shorten them to run in seconds.
    struct Deadlines {
        int answerMs = routelimits::AnswerTimeMs;
        int idleMs = routelimits::IdleTimeMs;
    };

    // The process's one object (made on first use, on the main thread).
    static MovieNetwork& Instance();
    // The object when it exists, for those that only let go of it.
    static MovieNetwork* Existing();

    // The user agent the requests name (the engine's own, so servers see one client).
    void SetUserAgent(const QByteArray& userAgent) { userAgent_ = userAgent; }
    // For requests started from now on.
    void SetDeadlines(Deadlines deadlines) { deadlines_ = deadlines; }
    Deadlines CurrentDeadlines() const { return deadlines_; }

    using Done = std::function<void(const MovieAnswer&)>;
    using JobId = quint64;
    // Performs request for owner (a movie's player) under rule, for a site
    // whose own addresses are siteOrigins. done runs exactly once, later, on
    // this thread, unless the request is cancelled first.
    JobId Start(const QObject* owner, Rule rule, MovieRequest request, std::vector<QUrl> siteOrigins,
                Done done);
    // Drops the request (the page gave up on it) and closes its connection;
    // its done never runs. Nothing happens for one that has ended.
    void Cancel(JobId id);
    // Drops every request of owner; their done never runs.
    void CancelAll(const QObject* owner);

  private:
    struct Job;
    struct PolicyEntry;

    explicit MovieNetwork(QObject* parent);
    ~MovieNetwork() override;
    void Run(JobId id);
    void RunFlash(JobId id);
    void Send(JobId id);
    void OnAnswer(JobId id, QNetworkReply* reply);
    void FetchPolicy(const QString& origin, const QUrl& target);
    void OnPolicy(const QString& origin, QNetworkReply* reply);
    void Decide(JobId id);
    void Finish(JobId id, MovieAnswer answer);
    // Takes a request out (its reply dropped, its turn given back, the next
    // one's start queued), or nullptr when it has already ended.
    std::unique_ptr<Job> Take(JobId id);
    void Refuse(JobId id, MovieAnswer::Outcome outcome, const QString& reason);
    void RefuseLater(JobId id, QNetworkReply* reply, const QString& reason);
    void Pump();
    Job* Find(JobId id);

    QByteArray userAgent_;
    Deadlines deadlines_;
    JobId nextId_ = 1;
    std::map<JobId, std::unique_ptr<Job>> jobs_;
    std::deque<JobId> queued_;
    QHash<const QObject*, int> running_;
    QHash<QString, std::shared_ptr<PolicyEntry>> policies_;
};
