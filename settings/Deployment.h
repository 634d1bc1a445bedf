#pragma once
// Deployment constants of a site: the values with which the site's settings
// files were written and its video servers expect to be addressed. They live
// here and nowhere else.
#include <array>
#include <cstdint>
#include <string_view>

namespace deployment {

// Base address of the game web server until s.ini or the login movie replaces
// it: an http URL of a host on the local network, port 82, ending in "/".
inline constexpr std::string_view DefaultBaseUrl = "http://192.168.1.10:82/";

// Video server used for a channel that the server list does not cover.
inline constexpr std::string_view FallbackVideoHost = "192.168.1.10";

// Folder beside the program that holds the runtime playing SWF movies.
inline constexpr std::string_view RuntimeFolder = "ruffle";

// Folder under the user's data folder where the client keeps, for each site,
// what its movies store (never cookies: the session lives in memory only).
inline constexpr std::string_view DataFolder = "orvane";

// Folders beside the program that are the program's own, not a movie's: the
// runtime (reached by movies only under its own prefix) and the data of the
// development tools that a build's program folder holds. A movie lying in the
// program folder is never served a file from them.
inline constexpr std::array<std::string_view, 2> ProgramOwnFolders = {RuntimeFolder, "demo-site"};

// The code in which s.ini stores its values: entry i stands for CodeChars[i],
// written in the file as CodeTokens[i] followed by a comma.
inline constexpr std::size_t CodeTableSize = 17;
inline constexpr std::array<std::string_view, CodeTableSize> CodeTokens = {
    "q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "as", "df", "gh", "jk", "zx", "cv", "bn"};
inline constexpr std::array<char, CodeTableSize> CodeChars = {'0', '1', '2', '3', '4', '5', '6', '7', '8',
                                                              '9', '.', ':', '/', ';', 'h', 't', 'p'};

// The 105 bytes that follow the 8-byte head of every video request: a zero
// byte, an IPv4 address in network byte order, then the same 3-character text
// twice, each NUL-terminated and padded (50 and 42 filler bytes).
inline constexpr std::size_t RequestBodySize = 105;
extern const std::array<uint8_t, RequestBodySize> RequestBody;

} // namespace deployment
