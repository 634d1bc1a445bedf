/*
 * Compares lower-cased hosts of addresses that pass IsNetworkAddress, on both sides; an empty site
 * list therefore matches nothing.
 */
#include "network/SiteHosts.h"

#include "contracts/FlashAccess.h"

namespace sitehosts {

bool IsSiteHost(const QUrl& target, const std::vector<QUrl>& siteOrigins) {
    if (!flashaccess::IsNetworkAddress(target))
        return false;
    const QString host = target.host().toLower();
    for (const QUrl& site : siteOrigins)
        if (flashaccess::IsNetworkAddress(site) && site.host().toLower() == host)
            return true;
    return false;
}

} // namespace sitehosts
