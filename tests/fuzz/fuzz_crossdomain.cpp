// Any bytes as a server's crossdomain.xml, served under any content type to a
// site of any address: the parser and the decision never crash, a policy
// that refuses every policy file allows nothing, and what a policy allows it
// allows the same when read again.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QUrl>

#include "contracts/CrossDomainPolicy.h"
#include "contracts/FlashAccess.h"

namespace {
void Require(bool ok) {
    if (!ok)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses how the policy was served and to whom.
    const uint8_t choice = size > 0 ? data[0] : 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                           qsizetype(size > 0 ? size - 1 : 0));
    const auto policy = crossdomain::ParsePolicy(bytes);
    if (!policy)
        return 0;
    Require(policy->access.size() <= size_t(crossdomain::MaxEntries));
    Require(policy->headers.size() <= size_t(crossdomain::MaxEntries));
    static const char* const types[] = {"text/x-cross-domain-policy", "text/xml", "application/octet-stream",
                                        ""};
    static const char* const sites[] = {"http://games.example.com/", "https://127.0.0.1:8082/",
                                        "http://[::1]/", ""};
    const flashaccess::ServedPolicy served{*policy, (choice & 0x10) != 0, types[choice & 3]};
    const std::vector<QUrl> site = {QUrl(QString::fromLatin1(sites[(choice >> 2) & 3]))};
    const QList<QByteArray> headers = (choice & 0x20) ? QList<QByteArray>{"X-Table"} : QList<QByteArray>{};
    const bool allowed = flashaccess::PolicyAllows(served, site, headers);
    if (policy->siteControl == crossdomain::MetaPolicy::None)
        Require(!allowed);
    if (allowed)
        Require(flashaccess::PolicyCounts(served));
    const auto again = crossdomain::ParsePolicy(bytes);
    Require(again &&
            flashaccess::PolicyAllows({*again, served.https, served.contentType}, site, headers) == allowed);
    return 0;
}
