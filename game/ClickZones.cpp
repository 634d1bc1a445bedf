/*
 * Scans the zones in table order with inclusive bounds: (710, 388) gives "1", (709, 388) nothing.
 */
#include "game/ClickZones.h"

namespace clickzones {

std::optional<std::string_view> ZoneAt(int x, int y) {
    for (const Zone& zone : Table) {
        if (zone.xFrom <= x && x <= zone.xTo && zone.yFrom <= y && y <= zone.yTo)
            return zone.text;
    }
    return std::nullopt;
}

} // namespace clickzones
