/*
 * Sends one table's rounds to TCP clients as short XML messages, each ended by a zero byte. Bind
 * opens the listener, Start runs Serve on its own thread, and the destructor stops that thread
 * before closing the listener. Serve is a single poll loop that derives the betting or result
 * phase from the time since it began and queues a message whenever the phase changes. The client
 * list is local to the loop and so needs no lock.
 */
#include "tools/demo-site/TableFeed.h"

#include "tools/demo-site/Rounds.h"
#include "tools/demo-site/Text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace demosite {
namespace {

using Clock = std::chrono::steady_clock;

std::string CardList(const std::vector<std::string>& cards) {
    std::string out;
    for (const std::string& card : cards)
        out += (out.empty() ? "" : " ") + card;
    return out;
}

struct Client {
    int fd = -1;
    std::string in;  // a message not yet ended
    std::string out; // bytes not yet sent
};

void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The round's number from "<seen n="N"/>", digits only, or empty.
std::string SeenRound(const std::string& message) {
    constexpr std::string_view Head = "<seen n=\"";
    if (message.compare(0, Head.size(), Head) != 0)
        return {};
    // Up to eight digits are accepted; a ninth ends the loop and the result is empty. Since digits
    // alone are returned, no other client text reaches the log.
    std::string digits;
    for (std::size_t i = Head.size(); i < message.size() && digits.size() < 9; ++i) {
        if (message[i] < '0' || message[i] > '9')
            return message.compare(i, 3, "\"/>") == 0 ? digits : std::string();
        digits += message[i];
    }
    return {};
}

} // namespace

TableFeed::TableFeed(std::string table, Log log) : table_(std::move(table)), log_(std::move(log)) {}

TableFeed::~TableFeed() {
    // The loop checks stop_ on each pass and poll waits at most 200 ms, so join returns soon. The
    // listener stays open until then because the loop polls it.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

int TableFeed::Bind(const std::string& address, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        return -1;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return -1;
    const int on = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t size = sizeof addr;
    // getsockname writes the bound address back into addr, so a request for port 0 returns the
    // port actually assigned.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return -1;
    }
    // A connection can vanish between poll and accept; a blocking accept would then hold up the
    // clients already connected.
    SetNonBlocking(listenFd_);
    return ntohs(addr.sin_port);
}

void TableFeed::Start() {
    // Call once, after Bind has succeeded: assigning over a thread that is still joinable ends the
    // program.
    thread_ = std::thread([this] { Serve(); });
}

std::string TableFeed::RoundMessage(const std::string& table, unsigned n, int secondsLeft) {
    return "<round table=\"" + HtmlEscape(table) + "\" n=\"" + std::to_string(n) +
           "\" phase=\"bets\" left=\"" + std::to_string(secondsLeft) + "\"/>";
}

std::string TableFeed::ResultMessage(const std::string& table, unsigned n) {
    // Dealt again from table and number, so a client that joins late gets the same cards as the
    // others.
    const Round round = LiveRound(table, n);
    return "<result table=\"" + HtmlEscape(table) + "\" n=\"" + std::to_string(n) + "\" player=\"" +
           CardList(round.player) + "\" banker=\"" + CardList(round.banker) + "\" playerPoints=\"" +
           std::to_string(round.playerPoints) + "\" bankerPoints=\"" + std::to_string(round.bankerPoints) +
           "\" winner=\"" + round.winner + "\"/>";
}

void TableFeed::Serve() {
    const Clock::time_point start = Clock::now();
    std::vector<Client> clients;
    unsigned lastRound = 0;
    bool lastDealt = false;
    // Only queues the text; the bytes leave further down, once poll reports room in the socket.
    const auto send = [](Client& client, const std::string& message) {
        client.out += message;
        client.out += '\0';
    };
    while (!stop_) {
        const auto elapsed = Clock::now() - start;
        // If a round took 30 s with 20 s of betting, 65 s after the start would be round 3, 5 s
        // into it, with 15 s left.
        const auto round = unsigned(elapsed / RoundLength) + 1;
        const auto into = elapsed % RoundLength;
        const bool dealt = into >= BettingLength;
        const int left = int(std::chrono::duration_cast<std::chrono::seconds>(BettingLength - into).count());
        if (round != lastRound || dealt != lastDealt) {
            for (Client& client : clients)
                send(client, dealt ? ResultMessage(table_, round) : RoundMessage(table_, round, left));
            lastRound = round;
            lastDealt = dealt;
        }

        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
        // POLLOUT is requested only while bytes are waiting: an idle socket is normally writable,
        // and poll would return at once on every pass.
        for (const Client& client : clients)
            fds.push_back({client.fd, short(POLLIN | (client.out.empty() ? 0 : POLLOUT)), 0});
        if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // A surplus connection is accepted and then closed; left in the backlog, it would keep
            // waking poll.
            if (fd >= 0 && int(clients.size()) >= MaxClients) {
                ::close(fd);
            } else if (fd >= 0) {
                clients.push_back(Client{fd, {}, {}});
                // A new client sees the round as it stands at once.
                send(clients.back(),
                     dealt ? ResultMessage(table_, round) : RoundMessage(table_, round, left));
                log_("XMLSOCKET connect");
            }
        }
        // Entry i belongs to clients[i - 1]. Closed clients stay in the vector until this loop
        // ends so the indices keep matching, and a client accepted in this pass waits for the
        // next.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            Client& client = clients[i - 1];
            bool gone = (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
            if (!gone && (fds[i].revents & POLLIN)) {
                char buffer[1024];
                const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    gone = n == 0 || (errno != EAGAIN && errno != EINTR);
                } else {
                    client.in.append(buffer, std::size_t(n));
                    // TCP may split or join messages, so complete ones are taken out and an
                    // unfinished tail waits for more bytes.
                    for (std::size_t end; (end = client.in.find('\0')) != std::string::npos;) {
                        const std::string seen = SeenRound(client.in.substr(0, end));
                        if (!seen.empty())
                            log_("XMLSOCKET seen " + seen);
                        client.in.erase(0, end + 1);
                    }
                    // Checked after complete messages are removed, so the limit applies to the
                    // unfinished tail alone.
                    gone = client.in.size() > MaxMessageBytes;
                }
            }
            if (!gone && !client.out.empty() && (fds[i].revents & POLLOUT)) {
                // MSG_NOSIGNAL makes writing to a closed connection an error instead of a SIGPIPE.
                // A partial send leaves the remainder queued.
                const ssize_t n = ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
                if (n > 0)
                    client.out.erase(0, std::size_t(n));
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    gone = true;
            }
            if (gone) {
                ::close(client.fd);
                client.fd = -1;
                log_("XMLSOCKET close");
            }
        }
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    }
    for (const Client& client : clients)
        ::close(client.fd);
}

} // namespace demosite
