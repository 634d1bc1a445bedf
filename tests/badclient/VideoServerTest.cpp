// A video server that accepts and stays silent, or floods as fast as it can:
// after "startVideo" 1 the client keeps answering, its memory stays bounded,
// and "stopVideo" and the exit work.
#include "ClientHarness.h"
#include "common/UniqueFd.h"

#include <QCoreApplication>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace badclient;

namespace {

// The program's receiver port is fixed; the address is one no other test
// or the demo uses.
constexpr const char* VideoAddress = "127.0.0.9";
// Both cases below use this one port, so each VideoPeer has to be gone before the next one can
// listen.
constexpr uint16_t VideoPort = 5050;
// With the 500 ms pause in the watch loop, ten seconds give at most about 20 pings, fewer when
// answers are slow.
constexpr int WatchMs = 10000;

using Fd = common::UniqueFd;

// The server runs on a thread of its own so that a flood is not paced by the
// test's event loop.
class VideoPeer {
  public:
    // Binding and listening finish here, on the test's thread, so Listening() is settled before
    // the server thread starts and needs no atomic. If either fails, no thread is started.
    explicit VideoPeer(bool flood) : flood_(flood) {
        listen_ = std::make_unique<Fd>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // SO_REUSEADDR lets the second case bind the fixed port while closed connections of the
        // first may still linger in TIME_WAIT.
        const int one = 1;
        ::setsockopt(listen_->Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(VideoPort);
        ::inet_pton(AF_INET, VideoAddress, &address.sin_addr);
        listening_ = ::bind(listen_->Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(listen_->Get(), 8) == 0;
        if (listening_)
            thread_ = std::thread([this] { Run(); });
    }
    // The flag must be set before the join, because Run looks at it only between turns. A
    // std::thread destroyed while still joinable would end the whole test program.
    ~VideoPeer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool Listening() const { return listening_; }
    int Connections() const { return connections_; }
    long long BytesSent() const { return sent_; }
    // Times the connection could take no more: the server was ahead of the
    // client, as a flood should be.
    long long TimesFull() const { return full_; }

  private:
    void Run() {
        // Accepted connections stay in this list until Run returns, so in the silent case the
        // client sees an open connection without data, not a hang-up.
        std::vector<std::unique_ptr<Fd>> held;
        std::vector<char> junk(64 * 1024);
        std::mt19937 random(3);
        for (char& c : junk)
            c = static_cast<char>(random());
        while (!stop_) {
            pollfd p{listen_->Get(), POLLIN, 0};
            // A flooding server with a connection must not wait here, as that would slow the
            // flood. Otherwise the 50 ms limit keeps the idle loop from spinning and lets it
            // notice stop_ soon.
            if (::poll(&p, 1, flood_ && !held.empty() ? 0 : 50) > 0) {
                held.push_back(
                    std::make_unique<Fd>(::accept4(listen_->Get(), nullptr, nullptr, SOCK_CLOEXEC)));
                ++connections_;
            }
            if (!flood_)
                continue;
            for (auto& c : held) {
                char drain[4096];
                // Takes whatever the client has sent without blocking; the loop ends as soon as
                // nothing is waiting or the client has closed.
                while (::recv(c->Get(), drain, sizeof drain, MSG_DONTWAIT) > 0) {
                }
                // Without MSG_DONTWAIT a full connection would stall the thread, and TimesFull
                // could not count it. MSG_NOSIGNAL turns writing to a closed connection into an
                // error, where SIGPIPE would kill the test.
                const ssize_t n = ::send(c->Get(), junk.data(), junk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0)
                    sent_ += n;
                else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    ++full_;
            }
            if (held.size() > 1 || sent_ == 0)
                ::usleep(1000);
        }
    }

    const bool flood_;
    std::unique_ptr<Fd> listen_;
    bool listening_ = false;
    std::thread thread_;
    // The server thread and the test's thread share this flag and the counters below while both
    // run, hence the atomics.
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<long long> sent_{0};
    std::atomic<long long> full_{0};
};

// The name becomes the test's suffix, so it must be unique and use only characters that GoogleTest
// accepts.
struct Case {
    const char* name;
    bool flood;
};

const Case Cases[] = {{"Silent", false}, {"Flood", true}};

class BadVideoServer : public ::testing::TestWithParam<Case> {};

TEST_P(BadVideoServer, ClientAnswersMemoryStaysBoundedStopAndExitWork) {
    // Declared first and therefore destroyed last: the server is listening before the client
    // starts and is still there when the client goes.
    VideoPeer video(GetParam().flood);
    ASSERT_TRUE(video.Listening()) << "cannot listen on " << VideoAddress << ":" << VideoPort;
    HttpPeer site;
    ProgramFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(folder.Write(QStringLiteral("login.dll"), LoginAtOnce(site.Url())));
    ASSERT_TRUE(folder.Write(QStringLiteral("desk.dll"), ControlMovie()));
    ASSERT_TRUE(folder.WriteSettings(site.Url(), VideoAddress));

    Client client(folder);
    ASSERT_TRUE(client.Started());
    TopWindow game;
    ASSERT_TRUE(WaitForWindow(GameSize, &game));
    ASSERT_TRUE(site.WaitForCount("/got?c=setHost", 1));

    site.Queue("playGame", "1");
    site.Queue("startVideo", "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return video.Connections() > 0; }, WaitMs))
        << "the receiver never connected";
    ASSERT_TRUE(site.Ping());
    // Settled: the decoder and the buffers are in place.
    QTest::qWait(1500);
    // Growth is measured from here, so what the client needs for its ordinary start does not count
    // against the limit.
    const long startKb = ResidentKb(client.Pid());
    long peakKb = startKb;
    int pings = 0;
    QElapsedTimer watch;
    watch.start();
    // The loop also ends early when the client dies; the check of Running() after it tells that
    // from a full watch.
    while (watch.elapsed() < WatchMs && client.Running()) {
        ASSERT_TRUE(site.Ping()) << "no answer while the server misbehaves";
        ++pings;
        peakKb = std::max(peakKb, ResidentKb(client.Pid()));
        QTest::qWait(500);
    }
    ASSERT_TRUE(client.Running());
    std::printf("%s: %d connections, %lld bytes sent; client RSS %ld -> peak %ld kB over %d pings\n",
                GetParam().name, video.Connections(), video.BytesSent(), startKb, peakKb, pings);
    if (GetParam().flood) {
        EXPECT_GT(video.BytesSent(), 1LL << 20) << "the client took nothing";
        // Without this the memory check would prove little, since a client that keeps up with the
        // server has nothing to pile up.
        EXPECT_GT(video.TimesFull(), 100) << "the server never got ahead of the client";
    }
    // Both values are in kB, so the allowed growth is 128 MiB.
    EXPECT_LT(peakKb - startKb, 128 * 1024);

    site.Queue("stopVideo", "");
    EXPECT_TRUE(site.Ping());
    const auto windows = MappedWindows();
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(SendCloseRequest(game.id));
    ASSERT_TRUE(client.WaitEnded());
    EXPECT_FALSE(client.Crashed());
    EXPECT_EQ(client.ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Server, BadVideoServer, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
