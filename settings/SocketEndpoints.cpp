/*
 * Turns a site's socket lines into a list of distinct endpoints, and an endpoint back into text.
 * The port is checked before the host, and a line that fails either check is skipped without an
 * error. Parsing strips the brackets from an IPv6 host and formatting restores them, so both rely
 * on a colon in the host to mean IPv6.
 */
#include "settings/SocketEndpoints.h"

#include <algorithm>

namespace settings {
namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

bool IsAddressChar(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    // Five digits keep the value below 100000, so it cannot overflow before the range check.
    // Leading zeros pass: "00080" gives 80.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + unsigned(c - '0');
    }
    if (value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::optional<SocketEndpoint> ParseSocketEndpoint(std::string_view text) {
    // The last colon, because an IPv6 host has its own: "[::1]:843" splits into "[::1]" and "843".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const auto port = ParsePort(text.substr(colon + 1));
    if (!port)
        return std::nullopt;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (host.find(':') == std::string_view::npos || !std::all_of(host.begin(), host.end(), IsAddressChar))
            return std::nullopt;
    } else if (!std::all_of(host.begin(), host.end(), IsNameChar)) {
        return std::nullopt;
    }
    // all_of is true for an empty range, so the empty host of ":80" is refused only here.
    if (host.empty() || host.size() > MaxSocketHostLength)
        return std::nullopt;
    return SocketEndpoint{std::string(host), *port};
}

std::string FormatSocketEndpoint(const SocketEndpoint& endpoint) {
    const bool v6 = endpoint.host.find(':') != std::string::npos;
    return (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

std::vector<SocketEndpoint> SocketEndpointsFrom(const IniFile& ini, const std::string& site) {
    std::vector<SocketEndpoint> endpoints;
    for (const std::string& line : ini.FindAll(site, SocketKey)) {
        // Counts entries kept, so bad or repeated lines use up none of the limit.
        if (endpoints.size() == MaxSocketEndpoints)
            break;
        const auto endpoint = ParseSocketEndpoint(line);
        if (endpoint && std::find(endpoints.begin(), endpoints.end(), *endpoint) == endpoints.end())
            endpoints.push_back(*endpoint);
    }
    return endpoints;
}

} // namespace settings
