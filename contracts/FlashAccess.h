#pragma once
// Whether a SWF movie may read an http answer, under the rules Flash applied
// to a movie of a site: its own servers without asking, any other server only
// where that server's /crossdomain.xml grants the site, and nothing else. Pure
// decisions over outside input (addresses a movie asks for, a server's policy
// and the headers it was served with); the player asks them before a request
// goes out and again at each redirect.
#include "contracts/CrossDomainPolicy.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <vector>

namespace flashaccess {

// scheme://host:port, the port spelled out; empty for anything but an http or
// https address with a host.
QString OriginOf(const QUrl& url);

// Only http and https addresses with a host go out; file:, the movie scheme,
// data: and the rest never do.
bool IsNetworkAddress(const QUrl& url);

// siteOrigins: the site's own addresses (the settings' base address, the
// address the login movie reported). Same scheme, host and port.
bool IsOwnOrigin(const QUrl& target, const std::vector<QUrl>& siteOrigins);

// "*" matches every site; "*.example.com" example.com and its sub-domains;
// anything else the site's host exactly (letter case aside). A wildcard
// elsewhere matches nothing, and an address never matches a pattern.
bool DomainMatches(const QString& pattern, const QString& host);

// "*" every name, "X-Foo-*" a prefix, anything else the name (letter case aside).
bool HeaderMatches(const QString& pattern, const QString& name);

// Headers a movie never sets, whatever a policy says: the ones the network
// stack owns (length, host, cookies, connection, encodings) and the engine's
// own (Sec-*, Proxy-*).
bool IsForbiddenHeader(const QByteArray& name);

// Headers that need allow-http-request-headers-from on a foreign server: all
// a movie sets but Content-Type, which a POST carried anyway.
bool IsCustomHeader(const QByteArray& name);

// A master policy as it was served.
struct ServedPolicy {
    crossdomain::Policy policy;
    bool https = false;     // fetched over https
    QByteArray contentType; // the answer's Content-Type, as sent
};

// Whether the policy's server stands behind it: site-control none refuses
// everything, by-content-type only a policy served as
// text/x-cross-domain-policy; and a master policy served as anything but
// text/*, application/xml or application/xhtml+xml does not count.
bool PolicyCounts(const ServedPolicy& served);

// Whether the served policy lets a movie of the site read this server's
// answers to a request carrying these headers (names as sent).
bool PolicyAllows(const ServedPolicy& served, const std::vector<QUrl>& siteOrigins,
                  const QList<QByteArray>& headerNames);

} // namespace flashaccess
