#pragma once
// The table's live feed as tables of that era sent it: a plain TCP port on
// which every connected client gets the round state as XML messages, each
// ended by a zero byte (the framing of an XMLSocket). A client may answer
// "<seen n="N"/>" for a round it showed, which goes to the request log.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace demosite {

class TableFeed {
  public:
    // One round: betting opens, the cards are dealt once betting closes.
    static constexpr std::chrono::seconds RoundLength{20};
    static constexpr std::chrono::seconds BettingLength{15};
    static constexpr int MaxClients = 16;
    // A client message longer than this without its zero byte ends the client.
    static constexpr std::size_t MaxMessageBytes = 4096;

    using Log = std::function<void(const std::string&)>;
    TableFeed(std::string table, Log log);
    ~TableFeed();
    TableFeed(const TableFeed&) = delete;
    TableFeed& operator=(const TableFeed&) = delete;

    // Binds; port 0 picks a free one. Returns the port, or -1.
    int Bind(const std::string& address, int port);
    // Serves on a thread of its own until the feed is destroyed.
    void Start();

    // The message for the state of round n at this point of it (for tests
    // and the first message a new client gets).
    static std::string RoundMessage(const std::string& table, unsigned n, int secondsLeft);
    static std::string ResultMessage(const std::string& table, unsigned n);

  private:
    void Serve();

    std::string table_;
    Log log_;
    int listenFd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace demosite
