#pragma once
// Where the site's game web server and video servers are, as s.ini beside the
// program names them.
#include <string>
#include <vector>

#include "settings/IniFile.h"
#include "settings/SocketEndpoints.h"

namespace settings {

inline constexpr const char* SettingsFileName = "s.ini";

struct SiteSettings {
    std::string BaseUrl;                 // decoded "url"; empty when missing
    std::vector<std::string> ServerList; // item n serves channel n; item 0 none
    // Plain "socket" lines: the endpoints the site's SWF movies may reach.
    std::vector<SocketEndpoint> Sockets;
};

// exePath is the program's directory with its trailing "/". A missing file,
// section or key is no error: defaults take its place.
SiteSettings ReadSiteSettings(const std::string& exePath);
SiteSettings SiteSettingsFrom(const IniFile& ini);

} // namespace settings
