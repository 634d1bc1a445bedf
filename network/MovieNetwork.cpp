/*
 * Takes a request from Start to at most one call of its done, in steps that pass only the job's id
 * and look it up again in jobs_, since it may have ended between them. Pump gives out turns per
 * owner, Run picks the rule, RunFlash and Decide hold a request until its server's policy is
 * settled, and Send puts it on the network. OnAnswer either sends a redirect back through Run, so
 * the new address meets the same checks, or ends the job. Finish and Refuse end it through Take,
 * which frees the turn and queues the next Pump.
 */
#include "network/MovieNetwork.h"

#include "network/SiteHosts.h"
#include "session/SiteSession.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

constexpr char PolicyPath[] = "/crossdomain.xml";
constexpr qint64 ReadAheadBytes = 1024 * 1024;

// The QPointer empties itself when the application object, the network's parent, deletes it, so
// Existing then gives null instead of a dangling pointer.
QPointer<MovieNetwork>& TheNetwork() {
    static QPointer<MovieNetwork> network;
    return network;
}

// 300 and 304 are left out, so OnAnswer hands them to the movie as plain answers.
bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QList<QByteArray> NamesOf(const QList<std::pair<QByteArray, QByteArray>>& headers) {
    QList<QByteArray> names;
    for (const auto& header : headers)
        names << header.first;
    return names;
}

// Stops a reply, and closes its connection, without its signals reaching
// receiver again. Never called from within one of the reply's own signals (a
// reply aborted there reports its error twice): those ask for it from the
// event loop (RefuseLater). Only receiver's connections go: the manager's
// own carry the abort to the connection.
void Drop(QNetworkReply* reply, const QObject* receiver) {
    if (reply == nullptr)
        return;
    // abort emits finished before it returns, so the connections go first; otherwise receiver's
    // handlers would be entered in the middle of the teardown.
    QObject::disconnect(reply, nullptr, receiver, nullptr);
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

} // namespace

// Lives from Start until Take or CancelAll removes it. jobs_ holds it by pointer because its
// timers cannot be moved.
struct MovieNetwork::Job {
    // Only compared and used as a key, never dereferenced.
    const QObject* owner = nullptr;
    Rule rule = Rule::Flash;
    MovieRequest request;
    std::vector<QUrl> site;
    Done done;
    bool running = false; // holds one of the owner's turns
    int hops = 0;
    bool redirected = false;
    // Null while the request waits for a turn or a policy, and between hops. Handlers compare
    // their own reply with it, so a late signal of an earlier hop is ignored.
    QPointer<QNetworkReply> reply;
    QByteArray body;
    QTimer deadline; // the whole answer, from the movie's request on
    QTimer idle;     // restarted by every sign of the answer
};

// What is known of one origin's policy file, shared by the requests to that origin. Fetching turns
// into Known, which stays, or into Missing, which RunFlash replaces with a fresh entry once
// retryAfter has passed.
struct MovieNetwork::PolicyEntry {
    enum class State { Fetching, Known, Missing };
    State state = State::Fetching;
    std::optional<flashaccess::ServedPolicy> policy;
    QDeadlineTimer retryAfter;
    // Requests that came during the fetch; some may have ended by the time Decide looks them up.
    std::vector<JobId> waiting;
    QPointer<QNetworkReply> reply;
    QByteArray bytes;
    QTimer deadline;
};

MovieNetwork::MovieNetwork(QObject* parent) : QObject(parent) {}

// Only stops the transfers: the jobs are destroyed without Finish, so no done runs.
MovieNetwork::~MovieNetwork() {
    for (auto& [id, job] : jobs_)
        Drop(job->reply, this);
}

MovieNetwork& MovieNetwork::Instance() {
    if (TheNetwork().isNull())
        TheNetwork() = new MovieNetwork(QCoreApplication::instance());
    return *TheNetwork();
}

MovieNetwork* MovieNetwork::Existing() {
    return TheNetwork().data();
}

MovieNetwork::Job* MovieNetwork::Find(JobId id) {
    const auto it = jobs_.find(id);
    return it == jobs_.end() ? nullptr : it->second.get();
}

MovieNetwork::JobId MovieNetwork::Start(const QObject* owner, Rule rule, MovieRequest request,
                                        std::vector<QUrl> siteOrigins, Done done) {
    const JobId id = nextId_++;
    auto job = std::make_unique<Job>();
    job->owner = owner;
    job->rule = rule;
    job->request = std::move(request);
    job->site = std::move(siteOrigins);
    job->done = std::move(done);
    job->deadline.setSingleShot(true);
    connect(&job->deadline, &QTimer::timeout, this,
            [this, id] { Refuse(id, MovieAnswer::Outcome::Failed, QStringLiteral("no answer in time")); });
    // Started once and not restarted by a redirect, so all hops share this one limit. The idle
    // timer starts only in Send, when there is a transfer to watch.
    job->deadline.start(deadlines_.answerMs);
    job->idle.setSingleShot(true);
    connect(&job->idle, &QTimer::timeout, this,
            [this, id] { Refuse(id, MovieAnswer::Outcome::Failed, QStringLiteral("the answer stalled")); });
    // Worked out before the emplace below, which leaves job null.
    const bool elsewhere = rule == Rule::Site && !sitehosts::IsSiteHost(job->request.url, job->site);
    jobs_.emplace(id, std::move(job));
    if (elsewhere) {
        // Not the client's to make: told at once, from the event loop, without
        // waiting for a turn behind the site's requests.
        QTimer::singleShot(0, this, [this, id] { Run(id); });
        return id;
    }
    int waitingOfOwner = 0;
    // Cancelled requests stay in queued_ until Pump meets them. Find gives null for those, so they
    // do not count against the owner.
    for (const JobId queued : queued_) {
        const Job* other = Find(queued);
        waitingOfOwner += other != nullptr && other->owner == owner;
    }
    // With 255 waiting, this request becomes the 256th; with 256 it fails without entering the
    // queue.
    if (waitingOfOwner >= routelimits::MaxQueuedRequests) {
        // Answered later, as every request is, never from within Start.
        QTimer::singleShot(0, this, [this, id] {
            Refuse(id, MovieAnswer::Outcome::Failed, QStringLiteral("too many requests"));
        });
        return id;
    }
    queued_.push_back(id);
    // The first step runs from the event loop, so a request is never answered
    // before Start returns.
    QTimer::singleShot(0, this, [this] { Pump(); });
    return id;
}

// Goes through the queue in order of arrival but passes over owners with no free turn, so a movie
// with 8 requests running does not hold up another movie's.
void MovieNetwork::Pump() {
    for (auto it = queued_.begin(); it != queued_.end();) {
        Job* job = Find(*it);
        if (job == nullptr) {
            it = queued_.erase(it);
            continue;
        }
        if (running_.value(job->owner) >= routelimits::MaxConcurrentRequests) {
            ++it;
            continue;
        }
        const JobId id = *it;
        it = queued_.erase(it);
        // The turn is counted before Run, because Run may refuse the job on the spot, and Take
        // gives a turn back only when running is set.
        job->running = true;
        ++running_[job->owner];
        Run(id);
        // Run may have finished jobs and changed the queue.
        it = queued_.begin();
    }
}

// Entered for the first address and again from OnAnswer for each redirect, which keeps the turn it
// already has.
void MovieNetwork::Run(JobId id) {
    Job* job = Find(id);
    if (job == nullptr)
        return;
    const QUrl& url = job->request.url;
    if (!flashaccess::IsNetworkAddress(url)) {
        Refuse(id, MovieAnswer::Outcome::Refused, QStringLiteral("not an http address"));
        return;
    }
    if (job->rule == Rule::Flash) {
        RunFlash(id);
        return;
    }
    if (sitehosts::IsSiteHost(url, job->site)) {
        Send(id);
        return;
    }
    // Another server keeps the engine's rules: the page asks it itself. A
    // redirect that leads there is not followed.
    if (job->redirected)
        Refuse(id, MovieAnswer::Outcome::Refused, QStringLiteral("a redirect away from the site"));
    else
        Refuse(id, MovieAnswer::Outcome::Elsewhere, QStringLiteral("not the site's server"));
}

// Expects a job that exists, as Run has just found it. For a foreign origin the first request
// starts the fetch, those that come meanwhile join its waiting list, and later ones go straight to
// Decide.
void MovieNetwork::RunFlash(JobId id) {
    Job* job = Find(id);
    const QUrl& url = job->request.url;
    if (flashaccess::IsOwnOrigin(url, job->site)) {
        Send(id);
        return;
    }
    const QString origin = flashaccess::OriginOf(url);
    std::shared_ptr<PolicyEntry>& entry = policies_[origin];
    // An expired failure is dropped here, so a new fetch starts below. Until then Decide refuses
    // from the kept entry without asking the server again.
    if (entry && entry->state == PolicyEntry::State::Missing && entry->retryAfter.hasExpired())
        entry.reset();
    if (!entry) {
        // entry is a reference into policies_, so this assignment stores the new entry there;
        // FetchPolicy needs that, as it looks the entry up by origin.
        entry = std::make_shared<PolicyEntry>();
        entry->waiting.push_back(id);
        FetchPolicy(origin, url);
        return;
    }
    if (entry->state == PolicyEntry::State::Fetching) {
        entry->waiting.push_back(id);
        return;
    }
    Decide(id);
}

void MovieNetwork::Decide(JobId id) {
    Job* job = Find(id);
    if (job == nullptr)
        return;
    // Unlike the [] in RunFlash, value adds no entry for an unknown origin.
    const auto entry = policies_.value(flashaccess::OriginOf(job->request.url));
    if (!entry || entry->state != PolicyEntry::State::Known || !entry->policy) {
        Refuse(id, MovieAnswer::Outcome::Refused,
               QStringLiteral("the server has no policy file for this site"));
        return;
    }
    if (!flashaccess::PolicyAllows(*entry->policy, job->site, NamesOf(job->request.headers))) {
        Refuse(id, MovieAnswer::Outcome::Refused,
               QStringLiteral("the server's policy file does not allow this site"));
        return;
    }
    Send(id);
}

void MovieNetwork::FetchPolicy(const QString& origin, const QUrl& target) {
    const auto entry = policies_.value(origin);
    // Scheme, host and port are kept: a target of /a/b.php?x=1 on port 8080 becomes
    // /crossdomain.xml on port 8080.
    QUrl url = target.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    url.setPath(QString::fromLatin1(PolicyPath));
    QNetworkRequest request(url);
    if (!userAgent_.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent_);
    QNetworkReply* reply = SiteSession::Instance().Network()->get(request);
    reply->setReadBufferSize(ReadAheadBytes);
    entry->reply = reply;
    entry->deadline.setSingleShot(true);
    // The timer, the size check and finished all lead to OnPolicy, which acts only on the first of
    // them.
    connect(&entry->deadline, &QTimer::timeout, this, [this, origin, reply] { OnPolicy(origin, reply); });
    entry->deadline.start(routelimits::PolicyTimeMs);
    connect(reply, &QNetworkReply::readyRead, this, [this, origin, reply] {
        const auto e = policies_.value(origin);
        if (!e || e->reply != reply)
            return;
        e->bytes += reply->readAll();
        if (e->bytes.size() > crossdomain::MaxPolicyBytes) {
            // Disconnected first, so that neither more data nor finished comes in before the
            // queued call, which runs outside the reply's own signal as Drop requires.
            QObject::disconnect(reply, nullptr, this, nullptr);
            QTimer::singleShot(0, this, [this, origin, reply] { OnPolicy(origin, reply); });
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, origin, reply] { OnPolicy(origin, reply); });
}

void MovieNetwork::OnPolicy(const QString& origin, QNetworkReply* reply) {
    const auto entry = policies_.value(origin);
    // A late call may carry a reply that is already deleted, so it is compared with the entry's
    // pointer before anything is read from it.
    if (!entry || entry->reply != reply || entry->state != PolicyEntry::State::Fetching)
        return;
    entry->deadline.stop();
    entry->reply = nullptr;
    // False while the transfer is still under way, as when the timer ends it, so a partial file is
    // not parsed.
    const bool complete = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    if (complete)
        entry->bytes += reply->readAll();
    // Zero when no status arrived, which fails the range test below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    std::optional<crossdomain::Policy> policy;
    // No redirect is followed for a policy: it is the server's own or none.
    if (complete && status >= 200 && status < 300)
        policy = crossdomain::ParsePolicy(entry->bytes);
    if (policy) {
        entry->state = PolicyEntry::State::Known;
        entry->policy =
            flashaccess::ServedPolicy{*policy, reply->url().scheme() == u"https",
                                      reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
    } else {
        entry->state = PolicyEntry::State::Missing;
        entry->retryAfter = QDeadlineTimer(routelimits::PolicyRetryMs);
    }
    entry->bytes.clear();
    Drop(reply, this);
    // Taken out before the loop, since Decide can run a done that calls back into this object.
    const std::vector<JobId> waiting = std::move(entry->waiting);
    entry->waiting.clear();
    for (const JobId id : waiting)
        Decide(id);
}

// Sends the job's current address, for the first request and for each hop. Callers have just found
// the job, so Find's result is not tested.
void MovieNetwork::Send(JobId id) {
    Job& job = *Find(id);
    QNetworkRequest request(job.request.url);
    // Redirects come back to OnAnswer as answers, so Run can check the next address before
    // anything is sent to it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!userAgent_.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent_);
    for (const auto& [name, value] : job.request.headers)
        request.setRawHeader(name, value);
    const bool post = job.request.method == "POST";
    // Only fills a gap: a Content-Type the movie gave was set in the loop above and is kept.
    if (post && !request.hasRawHeader("Content-Type"))
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
    // Drops what the previous hop's redirect answer carried.
    job.body.clear();
    QNetworkAccessManager* network = SiteSession::Instance().Network();
    QNetworkReply* reply = post ? network->post(request, job.request.body) : network->get(request);
    // The network thread reads no further ahead than this: an answer that
    // floods in waits on its socket, not in memory, until it is read here
    // (or dropped, when it grows past the cap).
    reply->setReadBufferSize(ReadAheadBytes);
    job.reply = reply;
    job.idle.start(deadlines_.idleMs);
    // The id, not the job: the job may be gone when the reply speaks.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, id, reply] {
        Job* j = Find(id);
        if (j == nullptr || j->reply != reply)
            return;
        j->idle.start(deadlines_.idleMs);
        // An undeclared length reads as 0 and passes; the readyRead handler then counts the bytes
        // as they come.
        const qlonglong declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (declared > routelimits::MaxAnswerBytes)
            RefuseLater(id, reply, QStringLiteral("the answer is too large"));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, id, reply] {
        Job* j = Find(id);
        if (j == nullptr || j->reply != reply)
            return;
        j->idle.start(deadlines_.idleMs);
        j->body += reply->readAll();
        if (j->body.size() > routelimits::MaxAnswerBytes)
            RefuseLater(id, reply, QStringLiteral("the answer is too large"));
    });
    connect(reply, &QNetworkReply::finished, this, [this, id, reply] { OnAnswer(id, reply); });
}

void MovieNetwork::OnAnswer(JobId id, QNetworkReply* reply) {
    Job* job = Find(id);
    if (job == nullptr || job->reply != reply)
        return;
    // From here this method deletes the reply itself; with the pointer cleared, Take does not drop
    // it a second time.
    job->reply = nullptr;
    job->idle.stop();
    job->body += reply->readAll();
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.toInt();
    // An answer cut short (connection, protocol or proxy errors, an abort)
    // is no answer, whatever status its head had; the content and server
    // errors are the HTTP statuses themselves.
    const int error = int(reply->error());
    // In Qt's numbering content errors start at 201, protocol errors at 301 and server errors at
    // 401. A 404 gives 203 and goes on as an answer; a refused connection gives 1 and is cut.
    const bool cut = (error > 0 && error < int(QNetworkReply::ContentAccessDenied)) ||
                     (error >= int(QNetworkReply::ProtocolUnknownError) &&
                      error < int(QNetworkReply::InternalServerError));
    if (cut || !statusValue.isValid() || status < 200 || status > 599) {
        const QString why = reply->errorString();
        reply->deleteLater();
        Refuse(id, MovieAnswer::Outcome::Failed, why);
        return;
    }
    const QByteArray location = reply->rawHeader("Location");
    // A redirect status without a Location cannot be followed and goes to the movie as it is.
    if (IsRedirect(status) && !location.isEmpty()) {
        // Location may be relative: ../b in an answer from /a/c/d leads to /a/b.
        const QUrl next = reply->url().resolved(QUrl::fromEncoded(location));
        reply->deleteLater();
        // The first five redirects are followed; the sixth brings hops to 6 and fails.
        if (++job->hops > routelimits::MaxRedirects) {
            Refuse(id, MovieAnswer::Outcome::Failed, QStringLiteral("too many redirects"));
            return;
        }
        // As browsers did: 303, and 301 or 302 after a POST, go on as a GET
        // without the body; 307 and 308 repeat the request as it was.
        if (status == 303 || ((status == 301 || status == 302) && job->request.method == "POST")) {
            job->request.method = "GET";
            job->request.body.clear();
            // Without a body, only the headers that IsCustomHeader accepts go along. A POST
            // answered with 307 skips this block and keeps its method, body and headers.
            job->request.headers.removeIf(
                [](const auto& header) { return !flashaccess::IsCustomHeader(header.first); });
        }
        job->request.url = next;
        job->redirected = true;
        Run(id);
        return;
    }
    MovieAnswer answer;
    answer.outcome = MovieAnswer::Outcome::Answered;
    answer.status = status;
    answer.statusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    answer.url = reply->url();
    answer.redirected = job->redirected;
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    answer.body = std::move(job->body);
    reply->deleteLater();
    Finish(id, std::move(answer));
}

void MovieNetwork::RefuseLater(JobId id, QNetworkReply* reply, const QString& reason) {
    // Nothing more of this reply is read or waited for; it is stopped from
    // the event loop.
    QObject::disconnect(reply, nullptr, this, nullptr);
    Job* job = Find(id);
    if (job != nullptr)
        job->body.clear();
    // With finished disconnected, OnAnswer can no longer end this job, so this call does, and
    // job->reply stays set for Take to abort. If the job is cancelled first, Refuse finds nothing,
    // as ids are not reused.
    QTimer::singleShot(0, this, [this, id, reason] { Refuse(id, MovieAnswer::Outcome::Failed, reason); });
}

void MovieNetwork::Refuse(JobId id, MovieAnswer::Outcome outcome, const QString& reason) {
    const Job* job = Find(id);
    if (job == nullptr)
        return;
    MovieAnswer answer;
    answer.outcome = outcome;
    answer.reason = reason;
    // After redirects this is the address of the current hop, not the first one.
    answer.url = job->request.url;
    Finish(id, std::move(answer));
}

std::unique_ptr<MovieNetwork::Job> MovieNetwork::Take(JobId id) {
    const auto it = jobs_.find(id);
    if (it == jobs_.end())
        return nullptr;
    std::unique_ptr<Job> job = std::move(it->second);
    jobs_.erase(it);
    Drop(job->reply, this);
    // Requests that never had a turn leave the count alone. At zero the key goes, so running_
    // keeps no owner without a running request.
    if (job->running && --running_[job->owner] <= 0)
        running_.remove(job->owner);
    // Queued rather than called, because Take can run inside Pump's own loop, by way of Run and
    // Refuse.
    QTimer::singleShot(0, this, [this] { Pump(); });
    return job;
}

void MovieNetwork::Finish(JobId id, MovieAnswer answer) {
    std::unique_ptr<Job> job = Take(id);
    if (!job)
        return;
    // done is moved out and the job destroyed before the call, so the callback may start or cancel
    // requests freely. A second Finish for the same id gets nothing from Take, which keeps done to
    // one run.
    const Done done = std::move(job->done);
    job.reset();
    if (done)
        done(answer);
}

void MovieNetwork::Cancel(JobId id) {
    Take(id);
}

// Removes the owner's whole count at once instead of giving back turns one by one through Take.
// Ids left in queued_ or in a policy's waiting list are skipped when Pump or Decide does not find
// them.
void MovieNetwork::CancelAll(const QObject* owner) {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (it->second->owner != owner) {
            ++it;
            continue;
        }
        Drop(it->second->reply, this);
        it = jobs_.erase(it);
    }
    running_.remove(owner);
    QTimer::singleShot(0, this, [this] { Pump(); });
}
