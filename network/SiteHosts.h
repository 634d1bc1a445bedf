#pragma once
// The site's rule for an HTML movie's fetch with credentials: a session
// follows the site as its cookies do, which belong to a host, not a port. So
// the client makes such a fetch for any port of the site's own hosts (the
// settings' base address and the server the login movie reported), over
// http or https, and for no other host.
#include <QUrl>
#include <vector>

namespace sitehosts {

bool IsSiteHost(const QUrl& target, const std::vector<QUrl>& siteOrigins);

} // namespace sitehosts
