#pragma once
// A server's /crossdomain.xml, as movies of that era had their servers write
// it: which sites may read the server's answers (allow-access-from), which
// request headers they may send (allow-http-request-headers-from), and which
// policy files the server stands behind at all (site-control). The bytes are
// a server's and hostile until read here; anything that is not a well-formed
// policy document is no policy at all.
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace crossdomain {

// A policy file larger than this is not read (policy files of that era are a
// few hundred bytes; the largest known ones list a few hundred domains).
inline constexpr qsizetype MaxPolicyBytes = 64 * 1024;
// Entries beyond these counts are ignored, so a policy cannot make every
// later decision walk a million patterns.
inline constexpr qsizetype MaxEntries = 1024;
inline constexpr qsizetype MaxHeaderNames = 64;

// site-control's permitted-cross-domain-policies. A value the player did not
// know counted as none.
enum class MetaPolicy { None, MasterOnly, ByContentType, ByFtpFilename, All };

struct AccessGrant {
    QString domain;     // "*", "*.example.com", "example.com" or an address
    bool secure = true; // of an https policy: only https sites unless "false"
};

struct HeaderGrant {
    QString domain;
    QStringList headers; // names, "*" or a prefix ending in "*"
    bool secure = true;
};

struct Policy {
    // Absent: the master policy's default, master-only.
    std::optional<MetaPolicy> siteControl;
    std::vector<AccessGrant> access;
    std::vector<HeaderGrant> headers;
};

// The policy in xml, or nothing when it is not one: not well-formed, larger
// than MaxPolicyBytes, or its root is not <cross-domain-policy>.
std::optional<Policy> ParsePolicy(QByteArrayView xml);

} // namespace crossdomain
