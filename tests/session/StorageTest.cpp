// What a movie stores lasts from one start of the program to the next: this
// program runs itself again and again (each run a real start of the web
// engine, ended the way the client ends), a movie of each kind storing in one
// run and reading in the next; another site's movies see nothing of it, and a
// corrupted or deleted storage folder leaves the movie starting.
#include "app/OrvaneApplication.h"
#include "app/PrepareProcess.h"
#include "player/MovieScheme.h"
#include "player/WebMoviePlayer.h"
#include "session/SiteSession.h"
#include "session/SiteStorage.h"
#include "tests/player/MovieTestSupport.h"
#include "tests/support/ChildProcess.h"

#include <QDirIterator>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QRandomGenerator>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

using namespace movietest;

namespace {

// An HTML movie with the SWF probe's storage callbacks, on localStorage; a
// kept value is answered as the runtime answers a flushed shared object.
constexpr char HtmlStorageMovie[] =
    "<!DOCTYPE html><html><body><script>\n"
    "ExternalInterface.addCallback('keep', function (name, value) {\n"
    "  if (value === '<huge>') value = 'x'.repeat(12 * 1024 * 1024);\n"
    "  try { localStorage.setItem(name, value); fscommand('kept', 'flushed'); }\n"
    "  catch (e) { fscommand('kept', 'refused'); }\n"
    "});\n"
    "ExternalInterface.addCallback('recall', function (name) {\n"
    "  var value = null; try { value = localStorage.getItem(name); } catch (e) {}\n"
    "  fscommand('recalled', value === null ? '<none>' : value);\n"
    "});\n"
    "fscommand('ready', '');\n"
    "</script></body></html>";

// One run: plays the movie, asks it to keep or recall, prints what it
// answered, and ends as the client ends (the movies' profile released, then
// the process gone at once).
int RunStep(int argc, char** argv) {
    QString kind, site, dir, action, name, value;
    // After "--step x": pairs of a switch and its value.
    for (int i = 3; i + 1 < argc; i += 2) {
        const QString key = QString::fromLocal8Bit(argv[i]);
        const QString arg = QString::fromLocal8Bit(argv[i + 1]);
        (key == "--kind"   ? kind
         : key == "--site" ? site
         : key == "--dir"  ? dir
         : key == "--do"   ? action
         : key == "--name" ? name
                           : value) = arg;
    }
    PrepareProcess();
    // The engine reads the program's arguments as its own switches.
    int appArgc = 1;
    OrvaneApplication app(appArgc, argv);
    sitestorage::UseSite(site);
    auto player = std::make_unique<WebMoviePlayer>();
    CommandLog log;
    log.Attach(*player);
    player->resize(300, 200);
    player->show();
    player->SetMovie(dir + (kind == "html" ? "/storage.dll" : "/storage-swf.dll"));
    if (!log.WaitFor("ready")) {
        std::puts("RESULT no-ready");
        return 3;
    }
    const QString answer = action == "keep" ? "kept" : "recalled";
    player->CallFunction(action == "keep" ? Invoke("keep", {name, value}) : Invoke("recall", {name}));
    if (!log.WaitFor(answer)) {
        std::puts("RESULT no-answer");
        return 4;
    }
    if (action == "keep") {
        // A session cookie of the run, which must not reach the disk.
        SiteSession::Instance().Jar()->setCookiesFromUrl(
            {QNetworkCookie("JSESSIONID", "secret-" + value.toUtf8())},
            QUrl(QStringLiteral("http://127.0.0.1/")));
        QTest::qWait(500);
    }
    std::printf("RESULT %s\n", log.Last(answer).toUtf8().constData());
    std::fflush(stdout);
    player.reset();
    moviescheme::Release();
    if (sitestorage::DatabaseOpen()) {
        std::puts("RESULT still-open");
        return 5;
    }
    std::_Exit(0);
}

std::string self;

class StorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        fixtures.Write(QStringLiteral("movie/storage.dll"), HtmlStorageMovie);
        fixtures.AddProbe(ProbeKind::As3, QStringLiteral("storage-swf.dll"));
    }
    // What the movie answered in a run of its own.
    std::string Run(const char* kind, const char* site, const char* action, const char* name,
                    const char* value = "") {
        const auto run = testsupport::RunToEnd(self,
                                               {"--step", "x", "--kind", kind, "--site", site, "--dir",
                                                fixtures.dir.toStdString(), "--do", action, "--name", name,
                                                "--value", value},
                                               std::chrono::seconds(180));
        EXPECT_TRUE(run.exit.exited && run.exit.status == 0) << "status " << run.exit.Code() << "\n"
                                                             << run.err;
        const auto at = run.out.find("RESULT ");
        if (at == std::string::npos)
            return "<no result>";
        return run.out.substr(at + 7, run.out.find('\n', at) - at - 7);
    }
    QString SiteFolder(const char* site) const {
        return data.path() + "/orvane/sites/" + sitestorage::SiteKey(QString::fromLatin1(site));
    }

    QTemporaryDir data;
    FixtureDir fixtures;
};

constexpr char SiteA[] = "http://127.0.0.1:8082/";
constexpr char SiteB[] = "http://127.0.0.2:8082/";

const struct {
    const char* kind;
    const char* value;
} Kinds[] = {{"html", "ann"}, {"as3", "bob"}};

TEST_F(StorageTest, WhatAMovieKeepsSurvivesARestartForItsSiteOnly) {
    for (const auto& k : Kinds) {
        SCOPED_TRACE(k.kind);
        EXPECT_EQ(Run(k.kind, SiteA, "recall", "player"), "<none>");
        EXPECT_EQ(Run(k.kind, SiteA, "keep", "player", k.value), "flushed");
        EXPECT_EQ(Run(k.kind, SiteA, "recall", "player"), k.value) << "the storage did not last";
        EXPECT_EQ(Run(k.kind, SiteB, "recall", "player"), "<none>") << "another site saw it";
    }
    EXPECT_TRUE(QFileInfo(SiteFolder(SiteA)).isDir());
    EXPECT_TRUE(QFileInfo(SiteFolder(SiteB)).isDir());
    // Nothing of the session went to disk.
    QDirIterator files(data.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        EXPECT_FALSE(file.readAll().contains("secret-")) << file.fileName().toStdString();
    }
    // Deleting the folder clears it.
    ASSERT_TRUE(QDir(SiteFolder(SiteA)).removeRecursively());
    for (const auto& k : Kinds)
        EXPECT_EQ(Run(k.kind, SiteA, "recall", "player"), "<none>") << k.kind;
}

TEST_F(StorageTest, ACorruptedStorageFolderLeavesTheMovieStarting) {
    for (const auto& k : Kinds)
        ASSERT_EQ(Run(k.kind, SiteA, "keep", "player", k.value), "flushed");
    int spoilt = 0;
    QDirIterator files(SiteFolder(SiteA), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray junk(int(4096 + QRandomGenerator::global()->bounded(4096)), '\0');
        for (char& c : junk)
            c = char(QRandomGenerator::global()->bounded(256));
        file.write(junk);
        ++spoilt;
    }
    ASSERT_GT(spoilt, 0);
    for (const auto& k : Kinds) {
        SCOPED_TRACE(k.kind);
        // The engine drops what it cannot read; the movie starts and answers.
        const std::string recalled = Run(k.kind, SiteA, "recall", "player");
        EXPECT_TRUE(recalled == "<none>" || recalled == k.value) << recalled;
        EXPECT_EQ(Run(k.kind, SiteA, "keep", "player", "again"), "flushed");
        EXPECT_EQ(Run(k.kind, SiteA, "recall", "player"), "again");
    }
}

TEST_F(StorageTest, StorageBeyondTheEnginesLimitIsRefusedAndTheMovieGoesOn) {
    // 12 M characters, beyond the engine's 10 MiB an origin: the movie's own
    // write fails, as in any browser, and the next run starts as before.
    EXPECT_EQ(Run("html", SiteA, "keep", "player", "<huge>"), "refused");
    EXPECT_EQ(Run("html", SiteA, "keep", "player", "small"), "flushed");
    EXPECT_EQ(Run("html", SiteA, "recall", "player"), "small");
}

} // namespace

int main(int argc, char** argv) {
    self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().toStdString();
    if (argc > 1 && std::strcmp(argv[1], "--step") == 0)
        return RunStep(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
