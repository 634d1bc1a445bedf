// Any bytes as s.ini, as a coded value and as a decoded server line: nothing
// may crash, and what comes out keeps the reader's and the code's promises.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/Code.h"
#include "settings/IniFile.h"
#include "settings/ServerList.h"
#include "settings/SiteSettings.h"
#include "settings/SocketEndpoints.h"

namespace {
void Require(bool ok) {
    if (!ok)
        __builtin_trap();
}

// Shortest text whose code can exceed what the decoder looks at: every token
// is at most 3 characters with its comma, and 1000 characters follow the first.
constexpr std::size_t RoundTripLength = 1 + 1000 / 3;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const settings::IniFile ini = settings::IniFile::Parse(text);
    const settings::SiteSettings site = settings::SiteSettingsFrom(ini);
    Require(site.BaseUrl.size() <= settings::IniFile::MaxValueLength);
    for (const std::string& item : site.ServerList)
        Require(!item.empty());
    // Socket lines: within the cap, each one that reads back as itself.
    Require(site.Sockets.size() <= settings::MaxSocketEndpoints);
    for (const settings::SocketEndpoint& endpoint : site.Sockets) {
        Require(!endpoint.host.empty() && endpoint.host.size() <= settings::MaxSocketHostLength &&
                endpoint.port != 0);
        Require(settings::ParseSocketEndpoint(settings::FormatSocketEndpoint(endpoint)) == endpoint);
    }
    if (auto endpoint = settings::ParseSocketEndpoint(text))
        Require(endpoint->host.size() < size);
    for (std::string_view key : {"default", "url", "line"}) {
        if (auto value = ini.Find("tamberly", key))
            Require(value->size() <= settings::IniFile::MaxValueLength);
    }

    const std::string decoded = settings::TranCode(text);
    Require(decoded.size() <= size);

    std::size_t total = 0;
    for (const std::string& item : settings::SplitServerList(text)) {
        Require(!item.empty());
        total += item.size();
    }
    Require(total <= size);

    std::size_t badPos = 0;
    if (auto coded = settings::EncodeValue(text, &badPos)) {
        if (size <= RoundTripLength)
            Require(settings::TranCode(*coded) == text);
    } else {
        Require(badPos < size);
    }
    return 0;
}
