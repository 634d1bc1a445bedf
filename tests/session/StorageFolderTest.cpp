// The storage's folders on disk: "sites" and each site's folder are the
// user's alone, made so or tightened, and a link or another user's folder in
// their place is left as it is.
#include "session/SiteStorage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char Site[] = "http://192.168.1.10:82/";
constexpr char SiteKey[] = "192.168.1.10-82";

// The mode bits of path itself (a link is not followed); -1 when not there.
int ModeOf(const QString& path) {
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return S_ISLNK(info.st_mode) ? -2 : int(info.st_mode & 07777);
}

struct FolderCase {
    const char* name;
    // Lays out what is there before the client's start, under data (the
    // data folder) and other (a folder elsewhere).
    void (*before)(const QString& data, const QString& other);
    int sitesMode; // -2: still a link
    int siteMode;
    int otherMode; // of the folder elsewhere afterwards
};

class StorageFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(StorageFolder, KeepsTheSitesPrivate) {
    const FolderCase& c = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString data = root.path() + QStringLiteral("/data");
    const QString other = root.path() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/orvane")));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_EQ(chmod(QFile::encodeName(other).constData(), 0755), 0);
    c.before(data + QStringLiteral("/orvane"), other);
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    sitestorage::UseSite(QString::fromLatin1(Site));

    const QString folder = sitestorage::Folder();
    EXPECT_EQ(folder, data + QStringLiteral("/orvane/sites/") + QLatin1String(SiteKey));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(ModeOf(data + QStringLiteral("/orvane/sites")), c.sitesMode);
    EXPECT_EQ(ModeOf(folder), c.siteMode);
    EXPECT_EQ(ModeOf(other), c.otherMode);
}

void MakeFolder(const QString& path, mode_t mode) {
    QDir().mkpath(path);
    chmod(QFile::encodeName(path).constData(), mode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StorageFolder,
    ::testing::Values(
        FolderCase{"Fresh", [](const QString&, const QString&) {}, 0700, 0700, 0755},
        FolderCase{"SitesOpenToOthers",
                   [](const QString& data, const QString&) { MakeFolder(data + "/sites", 0755); }, 0700, 0700,
                   0755},
        FolderCase{"SitesWritableByAll",
                   [](const QString& data, const QString&) { MakeFolder(data + "/sites", 0777); }, 0700, 0700,
                   0755},
        FolderCase{"SiteOpenToOthers",
                   [](const QString& data, const QString&) {
                       MakeFolder(data + "/sites/" + SiteKey, 0755);
                       chmod(QFile::encodeName(data + "/sites").constData(), 0755);
                   },
                   0700, 0700, 0755},
        // A link the user put there is theirs: what it points at keeps its mode.
        FolderCase{"SitesIsALink",
                   [](const QString& data, const QString& other) { QFile::link(other, data + "/sites"); }, -2,
                   0700, 0755}),
    [](const auto& info) { return std::string(info.param.name); });

// Another user's folder in its place is not the client's to change.
TEST(StorageFolderOfAnotherUser, IsLeftAsItIs) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user takes root";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString data = root.path() + QStringLiteral("/data");
    const QString sites = data + QStringLiteral("/orvane/sites");
    MakeFolder(sites, 0755);
    ASSERT_EQ(chown(QFile::encodeName(sites).constData(), 65534, 65534), 0);
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    sitestorage::UseSite(QString::fromLatin1(Site));
    sitestorage::Folder();
    EXPECT_EQ(ModeOf(sites), 0755);
}

} // namespace
