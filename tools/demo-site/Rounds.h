#pragma once
// Made-up but consistent play records. Everything is derived from the table
// and the member name alone, so the same request always gets the same page.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace demosite {

// A stable 64-bit value for seeding; not for anything secret.
uint64_t Fingerprint(std::string_view a, std::string_view b);

// A small deterministic generator (splitmix64).
class Dealer {
  public:
    explicit Dealer(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    unsigned Below(unsigned bound) { return static_cast<unsigned>(Next() % bound); }

  private:
    uint64_t state_;
};

struct Round {
    unsigned number = 0;
    std::string time;                // hh:mm:ss
    std::vector<std::string> player; // cards such as "A♠", "10♥"
    std::vector<std::string> banker;
    int playerPoints = 0;
    int bankerPoints = 0;
    std::string winner; // "Banker", "Player" or "Tie"
};

// Round n of the table's live feed, dealt from the table and the number alone.
Round LiveRound(std::string_view table, unsigned number);

// The newest `count` rounds of a table, newest first.
std::vector<Round> RecentRounds(std::string_view table, std::string_view user, int count);

struct DaySummary {
    int daysAgo = 0;
    int rounds = 0;
    long long betCents = 0;
    long long resultCents = 0; // member's win (+) or loss (-)
};

std::vector<DaySummary> DailySummary(std::string_view user, int days);

// A money amount in cents as "1,234.56" or "-1,234.56".
std::string Money(long long cents);

} // namespace demosite
