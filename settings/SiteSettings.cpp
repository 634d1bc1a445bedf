#include "settings/SiteSettings.h"

#include "settings/Code.h"
#include "settings/ServerList.h"

namespace settings {
namespace {
constexpr const char* SelectorSection = "tamberly";
constexpr const char* SelectorKey = "default";
constexpr const char* DefaultSite = "a";
} // namespace

SiteSettings SiteSettingsFrom(const IniFile& ini) {
    SiteSettings s;
    // An empty "default" names the section "", not "a": only a missing key
    // falls back.
    const std::string site = ini.Read(SelectorSection, SelectorKey, DefaultSite);
    s.BaseUrl = TranCode(ini.Read(site, "url", ""));
    s.ServerList = SplitServerList(TranCode(ini.Read(site, "line", "")));
    s.Sockets = SocketEndpointsFrom(ini, site);
    return s;
}

SiteSettings ReadSiteSettings(const std::string& exePath) {
    return SiteSettingsFrom(IniFile::Load(exePath + SettingsFileName));
}

} // namespace settings
