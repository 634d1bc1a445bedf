#pragma once
// The endpoints a site's SWF movies may open sockets to (XMLSocket and
// flash.net.Socket), as the operator lists them in the site's section of
// s.ini, one plain "socket=HOST:PORT" line each. A host is kept exactly as
// written: a movie reaches an entry only by spelling its host the same way
// ("localhost" and "127.0.0.1" are two entries).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/IniFile.h"

namespace settings {

inline constexpr const char* SocketKey = "socket";
// More than any site lists; the lines past it are ignored.
inline constexpr std::size_t MaxSocketEndpoints = 64;
// The longest host name DNS allows.
inline constexpr std::size_t MaxSocketHostLength = 253;

struct SocketEndpoint {
    std::string host; // as the movie spells it; an IPv6 address without brackets
    std::uint16_t port = 0;
    bool operator==(const SocketEndpoint&) const = default;
};

// "HOST:PORT", "[IPV6]:PORT". Nothing else: no blanks inside, no scheme, no
// path, a port of 1 to 65535 in plain digits. A host holds letters, digits,
// ".", "-" and "_" (or, in brackets, hex digits, ":" and ".").
std::optional<SocketEndpoint> ParseSocketEndpoint(std::string_view text);
// The entry as s.ini and the settings tool write it.
std::string FormatSocketEndpoint(const SocketEndpoint& endpoint);

// The site's "socket" lines in file order, the bad ones and repeats left
// out, at most MaxSocketEndpoints.
std::vector<SocketEndpoint> SocketEndpointsFrom(const IniFile& ini, const std::string& site);

} // namespace settings
