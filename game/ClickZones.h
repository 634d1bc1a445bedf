#pragma once
// The seven bet zones of the table picture the game movie draws, in game
// window coordinates (the movie fills the borderless window from its corner).
#include <array>
#include <optional>
#include <string_view>

namespace clickzones {

struct Zone {
    std::string_view text;      // what the clear-bet call carries
    int xFrom, xTo, yFrom, yTo; // every bound belongs to the zone
};

// In the order they are tried. They do not overlap, but the order is kept so
// that the first match wins should they ever be changed to.
inline constexpr std::array<Zone, 7> Table{{
    {"1", 710, 1006, 388, 528},
    {"2", 15, 310, 388, 528},
    {"3", 456, 564, 388, 450},
    {"6", 324, 448, 388, 450},
    {"7", 572, 696, 388, 450},
    {"4", 518, 696, 465, 528},
    {"5", 322, 502, 465, 528},
}};

// The text of the first zone containing (x, y); nothing between or outside
// the zones, negative coordinates included.
std::optional<std::string_view> ZoneAt(int x, int y);

} // namespace clickzones
