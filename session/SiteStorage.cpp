#include "session/SiteStorage.h"

#include "settings/Deployment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
QString& ChosenSite() {
    static QString site;
    return site;
}

// Makes folder the user's alone (0700) when it is a folder of the user's
// own. It is opened without following a link, so the check and the change
// apply to the folder itself: a link, or a folder of another user, is left
// as it is.
void MakePrivate(const QString& folder) {
#if defined(Q_OS_UNIX)
    const int fd =
        open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
        (info.st_mode & 07777) != 0700)
        (void)fchmod(fd, 0700);
    close(fd);
#else
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#endif
}
} // namespace

namespace sitestorage {

QString SiteKey(const QString& baseUrl) {
    const QUrl url(baseUrl.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    // Host names and addresses spell themselves with these; anything else
    // would make a folder name of the settings' choosing.
    static const QRegularExpression plainHost(QStringLiteral("^[a-z0-9.-]{1,253}$"));
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || !plainHost.match(host).hasMatch() ||
        host.startsWith(QLatin1Char('.')))
        return QStringLiteral("local");
    const int port = url.port(scheme == u"https" ? 443 : 80);
    return QStringLiteral("%1-%2").arg(host).arg(port);
}

void UseSite(const QString& baseUrl) {
    ChosenSite() = baseUrl;
}

QString SiteOrigin() {
    const QString& site = ChosenSite();
    if (SiteKey(site) == u"local")
        return {};
    return OriginOf(QUrl(site.trimmed(), QUrl::StrictMode));
}

QString OriginOf(const QUrl& url) {
    QUrl origin;
    origin.setScheme(url.scheme().toLower());
    origin.setHost(url.host().toLower());
    // The origin's own spelling leaves out the scheme's default port.
    const int port = url.port();
    origin.setPort(port == (origin.scheme() == u"https" ? 443 : 80) ? -1 : port);
    return origin.toString(QUrl::FullyEncoded);
}

QString Folder() {
    const QString sites = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          QLatin1Char('/') + QString::fromUtf8(deployment::DataFolder) +
                          QStringLiteral("/sites");
    const QString folder = sites + QLatin1Char('/') + SiteKey(ChosenSite());
    if (QDir().mkpath(folder)) {
        // The list of sites is the user's as much as each site's storage,
        // also when an earlier version made it open to others.
        MakePrivate(sites);
        MakePrivate(folder);
    }
    return folder;
}

bool DatabaseOpen() {
#if defined(Q_OS_LINUX)
    const QString lock =
        QFileInfo(Folder() + QStringLiteral("/Local Storage/leveldb/LOCK")).canonicalFilePath();
    if (lock.isEmpty())
        return false;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds.filePath(fd)) == lock)
            return true;
#endif
    return false;
}

} // namespace sitestorage
