/*
 * Makes up baccarat rounds, daily totals and money strings from the names and numbers passed in.
 * Each record builder seeds its own Dealer through Fingerprint and takes numbers from it in a
 * fixed order; Deal spends them on cards and fills in hands, points and winner. Adding, removing
 * or reordering a draw therefore shifts everything drawn after it.
 */
#include "tools/demo-site/Rounds.h"

#include <array>
#include <cstdio>

namespace demosite {
namespace {

struct Card {
    int rank; // 1..13
    int suit; // 0..3
};

// Index 0 is a filler, so a rank of 1 to 13 indexes the table directly.
constexpr std::array<const char*, 14> RankNames = {"",  "A", "2", "3",  "4", "5", "6",
                                                   "7", "8", "9", "10", "J", "Q", "K"};
constexpr std::array<const char*, 4> SuitNames = {"\u2660", "\u2665", "\u2666", "\u2663"};

int Points(int rank) {
    return rank >= 10 ? 0 : rank;
}

std::string CardName(const Card& c) {
    return std::string(RankNames[c.rank]) + SuitNames[c.suit];
}

Card Draw(Dealer& dealer) {
    // Braces evaluate left to right, so the rank takes the first number and the suit the second;
    // ordinary function arguments would leave that order open.
    return Card{static_cast<int>(dealer.Below(13)) + 1, static_cast<int>(dealer.Below(4))};
}

// The usual drawing rules of baccarat.
bool BankerDraws(int bankerTotal, bool playerDrew, int playerThird) {
    // If the player stood, playerThird is -1 and plays no part.
    if (!playerDrew)
        return bankerTotal <= 5;
    switch (bankerTotal) {
    case 0:
    case 1:
    case 2:
        return true;
    // playerThird is in points, not rank: after a king it is 0, so a banker on 3 draws and a
    // banker on 4 stands.
    case 3:
        return playerThird != 8;
    case 4:
        return playerThird >= 2 && playerThird <= 7;
    case 5:
        return playerThird >= 4 && playerThird <= 7;
    case 6:
        return playerThird == 6 || playerThird == 7;
    default:
        return false;
    }
}

void Deal(Dealer& dealer, Round& round) {
    std::vector<Card> player{Draw(dealer), Draw(dealer)};
    std::vector<Card> banker{Draw(dealer), Draw(dealer)};
    const auto total = [](const std::vector<Card>& hand) {
        int sum = 0;
        for (const Card& c : hand)
            sum += Points(c.rank);
        // Only the last digit counts: 7 and 8 make 15, worth 5.
        return sum % 10;
    };
    const bool natural = total(player) >= 8 || total(banker) >= 8;
    if (!natural) {
        bool playerDrew = false;
        int playerThird = -1;
        if (total(player) <= 5) {
            player.push_back(Draw(dealer));
            playerDrew = true;
            playerThird = Points(player.back().rank);
        }
        // The banker must come second, as the rule depends on the player's third card.
        if (BankerDraws(total(banker), playerDrew, playerThird))
            banker.push_back(Draw(dealer));
    }
    for (const Card& c : player)
        round.player.push_back(CardName(c));
    for (const Card& c : banker)
        round.banker.push_back(CardName(c));
    round.playerPoints = total(player);
    round.bankerPoints = total(banker);
    round.winner = round.bankerPoints > round.playerPoints   ? "Banker"
                   : round.playerPoints > round.bankerPoints ? "Player"
                                                             : "Tie";
}

} // namespace

uint64_t Fingerprint(std::string_view a, std::string_view b) {
    uint64_t hash = 1469598103934665603ull;
    const auto mix = [&](std::string_view text) {
        for (const char c : text) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
    };
    mix(a);
    // The separator keeps the pairs "ab", "c" and "a", "bc" from hashing the same bytes.
    mix(std::string_view("\n", 1));
    mix(b);
    return hash;
}

uint64_t Dealer::Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Round LiveRound(std::string_view table, unsigned number) {
    Dealer dealer(Fingerprint(table, "live " + std::to_string(number)));
    Round round;
    round.number = number;
    Deal(dealer, round);
    return round;
}

std::vector<Round> RecentRounds(std::string_view table, std::string_view user, int count) {
    Dealer dealer(Fingerprint(table, user));
    // Adding count keeps the oldest number at 101 or more: a draw of 0 with count 20 runs from 120
    // down to 101.
    const unsigned newest = 100 + dealer.Below(800) + static_cast<unsigned>(count);
    int secondsOfDay = 13 * 3600 + static_cast<int>(dealer.Below(8 * 3600));
    std::vector<Round> rounds;
    for (int i = 0; i < count; ++i) {
        Round round;
        round.number = newest - static_cast<unsigned>(i);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", secondsOfDay / 3600, secondsOfDay / 60 % 60,
                      secondsOfDay % 60);
        round.time = buffer;
        secondsOfDay -= 38 + static_cast<int>(dealer.Below(30));
        Deal(dealer, round);
        rounds.push_back(std::move(round));
    }
    return rounds;
}

std::vector<DaySummary> DailySummary(std::string_view user, int days) {
    Dealer dealer(Fingerprint("summary", user));
    std::vector<DaySummary> summary;
    for (int i = 0; i < days; ++i) {
        DaySummary day;
        day.daysAgo = i;
        day.rounds = static_cast<int>(dealer.Below(60));
        day.betCents = static_cast<long long>(day.rounds) * 100 * (10 + dealer.Below(90));
        // The 1 keeps the bound passed to Below above zero when nothing was bet, since Below
        // divides by it. A bet of 50000 cents gives a swing of 12501 and a result from -12501 to
        // 12500.
        const long long swing = day.betCents / 4 + 1;
        day.resultCents = static_cast<long long>(dealer.Below(static_cast<unsigned>(2 * swing))) - swing;
        // With no rounds the result could still be -1 cent. Clearing it after the draw, not
        // skipping the draw, keeps later days unchanged.
        if (day.rounds == 0)
            day.betCents = day.resultCents = 0;
        summary.push_back(day);
    }
    return summary;
}

std::string Money(long long cents) {
    const bool negative = cents < 0;
    // Unsigned subtraction also copes with the most negative value, whose negation does not fit a
    // long long.
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(cents) : cents;
    // Built forwards: GCC's optimiser takes inserts into the middle of a
    // string for overlapping copies and warns.
    const std::string digits = std::to_string(magnitude / 100);
    std::string whole;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where a multiple of three digits remains: in "1234", before the 2.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            whole += ',';
        whole += digits[i];
    }
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%02llu", magnitude % 100);
    return (negative ? "-" : "") + whole + fraction;
}

} // namespace demosite
