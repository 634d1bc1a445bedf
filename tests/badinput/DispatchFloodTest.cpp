// The game movie's commands in floods and with huge arguments, through the
// real dispatch: every command still does exactly its one job, and a 10 MB
// argument is carried whole where it is kept and never breaks anything else.
#include "contracts/InvokeParser.h"
#include "game/CommandDispatch.h"
#include "game/MovieCalls.h"
#include "state/GlobalUnit.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace badinput {
namespace {

// Each override counts under its own name, so the map shows exactly which calls a command made. A
// call that never came reads as 0, because operator[] creates missing entries with that value.
class CountingHost : public IGameHost {
  public:
    std::map<std::string, int> count;
    std::size_t longestAddress = 0;
    std::string lastMovieCall;
    std::vector<int> channels;

    void ShowVideoPanel() override { ++count["ShowVideoPanel"]; }
    // The bounds are checked on each call, so one wrong rectangle among thousands fails the test
    // even when the count is right.
    void SetVideoPanelBounds(int l, int t, int w, int h) override {
        ++count["SetVideoPanelBounds"];
        const PanelBounds b{l, t, w, h};
        EXPECT_TRUE(b == DefaultVideoPanel || b == LargeVideoPanel);
    }
    void HideWindowWaitAndClose() override { ++count["HideWindowWaitAndClose"]; }
    void MinimizeApp() override { ++count["MinimizeApp"]; }
    void EnableTimerLog() override { ++count["EnableTimerLog"]; }
    void EnableTimerHistory() override { ++count["EnableTimerHistory"]; }
    void NavigateLog(const std::string& a) override { Navigate("NavigateLog", a); }
    void NavigateHistory(const std::string& a) override { Navigate("NavigateHistory", a); }
    void PlayVideo(std::uint8_t channel) override {
        ++count["PlayVideo"];
        channels.push_back(channel);
    }
    void StopVideo() override { ++count["StopVideo"]; }
    void CallMovie(const std::string& xml) override {
        ++count["CallMovie"];
        lastMovieCall = xml;
    }
    // A fixed text keeps the results independent of the clock.
    std::string TimeText() override { return "10:11:12"; }

  private:
    void Navigate(const char* what, const std::string& address) {
        ++count[what];
        longestAddress = std::max(longestAddress, address.size());
    }
};

const char* const Names[] = {"playGame",   "onExitApp",  "userName",    "locale",
                             "showLog",    "showNetLog", "showHistory", "minWin",
                             "ChangeDesk", "startVideo", "stopVideo",   "LoadOK"};

// Copies the globals when constructed and puts them back when destroyed. That also happens when an
// ASSERT leaves the test early, so ten-megabyte values do not reach later tests.
struct Saved {
    std::string user = GlobalUnit::UserName, host = GlobalUnit::HostUrl, msg = GlobalUnit::HostMsg;
    ~Saved() {
        GlobalUnit::UserName = user;
        GlobalUnit::HostUrl = host;
        GlobalUnit::HostMsg = msg;
    }
};

TEST(DispatchFlood, ThousandsOfRoundsOfEveryCommandEachDoOneJob) {
    Saved saved;
    CountingHost host;
    // Commands may change these two through GameFields, so they live outside the loop and carry
    // over from round to round.
    std::string baseUrl = "http://127.0.0.1/", locale = "en";
    constexpr int Rounds = 4000;
    // The argument runs through "0" to "8" again and again. Round 10 sends "1", so the eleventh
    // recorded channel must be 1.
    for (int round = 0; round < Rounds; ++round)
        for (const char* name : Names)
            DispatchGameCommand(host, GameFields{baseUrl, locale}, QString::fromLatin1(name),
                                QString::number(round % 9));
    // Unknown names in the flood do nothing at all.
    for (int round = 0; round < Rounds; ++round)
        DispatchGameCommand(host, GameFields{baseUrl, locale}, QStringLiteral("startvideo"),
                            QStringLiteral("1"));

    EXPECT_EQ(host.count["ShowVideoPanel"], Rounds);
    EXPECT_EQ(host.count["HideWindowWaitAndClose"], Rounds);
    EXPECT_EQ(host.count["MinimizeApp"], Rounds);
    EXPECT_EQ(host.count["StopVideo"], Rounds);
    // The 4000 "startvideo" calls differ from the real command only in one letter's case; had they
    // matched, this count would be 8000.
    EXPECT_EQ(host.count["PlayVideo"], Rounds);
    EXPECT_EQ(host.count["CallMovie"], Rounds);
    EXPECT_EQ(host.count["EnableTimerLog"], Rounds);
    // Several commands share this call: two per round make 8000, and the four history reports per
    // round make 16000.
    EXPECT_EQ(host.count["NavigateLog"], 2 * Rounds);
    EXPECT_EQ(host.count["EnableTimerHistory"], 2 * Rounds);
    EXPECT_EQ(host.count["NavigateHistory"], 4 * Rounds);
    EXPECT_EQ(host.count["SetVideoPanelBounds"], Rounds); // ChangeDesk; LoadOK only for "bacc"
    // Must be an ASSERT, since the loop below indexes the vector up to Rounds - 1.
    ASSERT_EQ(host.channels.size(), static_cast<std::size_t>(Rounds));
    for (int i = 0; i < Rounds; ++i)
        ASSERT_EQ(host.channels[static_cast<std::size_t>(i)], i % 9);
}

TEST(DispatchFlood, TenMegabyteArgumentsToEveryCommand) {
    Saved saved;
    CountingHost host;
    std::string baseUrl = "http://127.0.0.1/", locale = "en";
    const std::size_t hugeLength = 10u << 20;
    // Ten million sevens are a well-formed number that fits no integer type, while the ampersands
    // below are no number at all and need escaping in both XML and query strings.
    const QString huge(static_cast<qsizetype>(hugeLength), QChar(u'7'));
    const QString hugeText(static_cast<qsizetype>(hugeLength), QChar(u'&'));
    // A host address made only of '<' would break the movie call's XML at once if it were put in
    // unescaped.
    GlobalUnit::HostUrl = std::string(hugeLength, '<');
    GlobalUnit::HostMsg = "msg";

    for (const char* name : Names)
        for (const QString* args : {&huge, &hugeText})
            EXPECT_NO_THROW(
                DispatchGameCommand(host, GameFields{baseUrl, locale}, QString::fromLatin1(name), *args))
                << name;

    // Kept whole where the command keeps it.
    EXPECT_EQ(GlobalUnit::UserName.size(), hugeLength);
    // Both arguments have the same length, so this holds whichever of them came last.
    EXPECT_EQ(locale.size(), hugeLength);
    // A number far out of range is still one channel, never a crash.
    EXPECT_EQ(host.count["PlayVideo"], 2);
    // The huge host address reaches the movie escaped and whole.
    const auto call = ParseInvoke(QByteArray::fromStdString(host.lastMovieCall));
    // Parsing the call back shows that the escaping gave well-formed XML; the length of the second
    // argument then shows that nothing was cut.
    ASSERT_TRUE(call.has_value());
    ASSERT_EQ(call->args.size(), 3);
    EXPECT_EQ(call->args[1].size(), static_cast<qsizetype>(hugeLength));
    // The two start out different, so equality means that a command carried the address over in
    // full.
    EXPECT_EQ(baseUrl, GlobalUnit::HostUrl);
    // The report addresses carry the huge values, query-encoded.
    EXPECT_GE(host.longestAddress, hugeLength);
}

} // namespace
} // namespace badinput
