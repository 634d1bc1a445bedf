// The route itself, without a page: which rule reaches which server, the
// total deadline, and a cancelled request, against servers on loopback.
#include "network/MovieNetwork.h"
#include "tests/flashnet/EraServer.h"
#include "tests/flashnet/StreamServer.h"
#include "tests/support/EventWait.h"
#include "tests/support/LoopbackHttp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <gtest/gtest.h>
#include <optional>

using flashtest::EraServer;
using flashtest::StreamServer;
using testsupport::LoopbackHttp;
using Outcome = MovieAnswer::Outcome;
using Rule = MovieNetwork::Rule;

namespace {

// Longer than both deadlines set further down (1500 and 10000), so a request ended by its deadline
// is seen before this wait gives up.
constexpr int WaitMs = 20000;

// One request through the route for owner; its answer, or nothing when none came.
std::optional<MovieAnswer> Ask(Rule rule, const QString& url, const std::vector<QUrl>& site,
                               const QObject* owner = nullptr) {
    // Stands in as the owner when the caller names none; it lives until the wait is over.
    QObject self;
    std::optional<MovieAnswer> got;
    // A count instead of a flag, so a second answer delivered before the wait ends is noticed too.
    int calls = 0;
    MovieNetwork::Instance().Start(owner ? owner : &self, rule, MovieRequest{"GET", QUrl(url), {}, {}}, site,
                                   [&](const MovieAnswer& answer) {
                                       ++calls;
                                       got = answer;
                                   });
    if (!testsupport::WaitForEvents([&] { return calls > 0; }, WaitMs))
        return std::nullopt;
    EXPECT_EQ(calls, 1);
    return got;
}

TEST(MovieNetworkTest, EachRuleReachesItsOwnServers) {
    EraServer own;
    EraServer samePort; // the site's host, another port
    for (EraServer* s : {&own, &samePort})
        s->Routes().Get("/data", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("data", "text/plain");
        });
    LoopbackHttp other(
        [](const LoopbackHttp::Request& r) {
            // Anything but the data gets 404, the policy file included, so this host never grants
            // Flash access.
            return r.path == "/data" ? LoopbackHttp::Answer{200, "text/plain", "other"}
                                     : LoopbackHttp::Answer{404, "text/plain", ""};
        },
        QHostAddress(QStringLiteral("127.0.0.2")));
    const std::string away = other.Base().toStdString() + "data";
    // The first address is on the site's own origin, so only a check of the redirect's target can
    // refuse this one.
    own.Routes().Get("/away",
                     [away](const httplib::Request&, httplib::Response& res) { res.set_redirect(away); });
    own.Start();
    samePort.Start();
    // The list also holds an empty address, which must not open the way to any other server.
    const std::vector<QUrl> site{QUrl(own.Base()), QUrl()};
    // Flash's rules compare the whole origin, so another port is refused; the site's rule goes by
    // the host and lets it through. A direct request to another host is Elsewhere under the site's
    // rule, but a redirect there is Refused.
    const struct {
        const char* label;
        QString url;
        Outcome flash;
        Outcome siteRule;
    } rows[] = {
        {"the site's own origin", own.Base() + "data", Outcome::Answered, Outcome::Answered},
        {"the site's host at another port", samePort.Base() + "data", Outcome::Refused, Outcome::Answered},
        {"another host", other.Base() + "data", Outcome::Refused, Outcome::Elsewhere},
        {"a redirect to another host", own.Base() + "away", Outcome::Refused, Outcome::Refused},
        {"file:", QStringLiteral("file:///etc/passwd"), Outcome::Refused, Outcome::Refused},
    };
    for (const auto& row : rows) {
        for (const Rule rule : {Rule::Flash, Rule::Site}) {
            SCOPED_TRACE(std::string(row.label) +
                         (rule == Rule::Flash ? " (Flash's rules)" : " (the site's)"));
            const auto answer = Ask(rule, row.url, site);
            ASSERT_TRUE(answer);
            // Compared as numbers, so a failure prints readable values.
            EXPECT_EQ(int(answer->outcome), int(rule == Rule::Flash ? row.flash : row.siteRule))
                << answer->reason.toStdString();
            if (answer->outcome == Outcome::Answered)
                EXPECT_EQ(answer->status, 200);
            else
                EXPECT_FALSE(answer->reason.isEmpty());
        }
    }
    // Under either rule the other host's data was never asked for (Flash's
    // rules asked for its policy only).
    for (const auto& request : other.requests)
        EXPECT_EQ(request.path, "/crossdomain.xml");
}

TEST(MovieNetworkTest, ATricklingAnswerEndsAtItsTotalDeadlineAndACancelledOneIsLetGo) {
    // The header gives no length, so the body lasts until the connection closes. Bytes keep
    // coming, so a limit on silence alone would not end the request; the total deadline has to.
    StreamServer trickle(StreamServer::Pace::Trickle,
                         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
    const std::vector<QUrl> site{QUrl(trickle.Base())};
    // The route is one shared instance, so these values hold for later requests too, until they
    // are put back below.
    MovieNetwork::Instance().SetDeadlines({1500, 10000});
    for (const Rule rule : {Rule::Flash, Rule::Site}) {
        SCOPED_TRACE(rule == Rule::Flash ? "Flash's rules" : "the site's");
        QElapsedTimer clock;
        clock.start();
        const auto answer = Ask(rule, trickle.Base() + "x", site);
        ASSERT_TRUE(answer) << "the answer never ended";
        EXPECT_EQ(int(answer->outcome), int(Outcome::Failed));
        // The limit lies below the 1500 ms deadline to leave room for timer inaccuracy, yet still
        // catches a request that fails right away.
        EXPECT_GE(clock.elapsed(), 1000) << "it ended before its deadline";
    }
    // Back to the defaults before the cancelling part. With the short deadline still in force, the
    // connection could close by itself and the check would prove nothing about CancelAll.
    MovieNetwork::Instance().SetDeadlines({});

    // A cancelled request is never answered, and its connection is closed.
    QObject owner;
    bool answered = false;
    MovieNetwork::Instance().Start(&owner, Rule::Site,
                                   MovieRequest{"GET", QUrl(trickle.Base() + "y"), {}, {}}, site,
                                   [&](const MovieAnswer&) { answered = true; });
    // Two connections came from the loop above, one for each rule, and this is the third. Waiting
    // for it makes sure that the request is cancelled while it is under way and not before it
    // connects.
    ASSERT_TRUE(testsupport::WaitForEvents([&] { return trickle.Accepted() == 3; }, WaitMs));
    MovieNetwork::Instance().CancelAll(&owner);
    // All three must be closed, so this also covers the two that ended at their deadline.
    EXPECT_TRUE(testsupport::WaitForEvents([&] { return trickle.Closed() == trickle.Accepted(); }, WaitMs))
        << "a connection was left open";
    EXPECT_FALSE(answered);
}

} // namespace

int main(int argc, char** argv) {
    // The application object must exist before the tests run, since the requests and the waits
    // depend on its event loop. No window is needed, so the core application is enough.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
