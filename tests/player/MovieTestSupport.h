#pragma once
// Shared by the player and login window tests: a record of the commands a
// movie sent, a fixture folder, and a small HTTP server on loopback.
#include "SwfWriter.h"
#include "player/WebMoviePlayer.h"
#include "tests/support/EventWait.h"
#include "tests/support/LoopbackHttp.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <utility>
#include <vector>

namespace movietest {

using Command = std::pair<QString, QString>;

inline constexpr int WaitMs = 20000;

inline QString Invoke(const QString& name, const QStringList& escapedArgs) {
    QString xml = QStringLiteral("<invoke name=\"%1\" returntype=\"xml\"><arguments>").arg(name);
    for (const QString& a : escapedArgs)
        xml += QStringLiteral("<string>") + a + QStringLiteral("</string>");
    return xml + QStringLiteral("</arguments></invoke>");
}

inline QString FixturePath(const QString& name) {
    return QString::fromLocal8Bit(qgetenv("ORVANE_SOURCE_DIR")) + QStringLiteral("/tests/player/fixtures/") +
           name;
}

// A test movie compiled in the build (from tests/player/fixtures/swf).
inline QString BuiltMoviePath(const QString& name) {
    // Beside the test program, which may run without an application object.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(QLatin1Char('/'), 0, -2) +
           QStringLiteral("/movies/") + name;
}

// The probe movie of each kind, all sending and answering alike: the HTML
// document, the ActionScript 3 movie compiled with Haxe (zlib-compressed and
// plain) and the ActionScript 2 movie of our own writer (plain and zlib).
enum class ProbeKind { Html, As3, As3Plain, As2, As2Zlib };

struct ProbeCase {
    const char* label;
    ProbeKind kind;
    // What the probe of this kind does beyond send, sendBare and echo of one
    // argument: echo of many arguments, the command burst and the tick counter.
    bool scripted;
};

inline const ProbeCase ProbeKinds[] = {
    {"html", ProbeKind::Html, true},         {"as3", ProbeKind::As3, true},
    {"as3plain", ProbeKind::As3Plain, true}, {"as2", ProbeKind::As2, false},
    {"as2zlib", ProbeKind::As2Zlib, false},
};

// Records every command; several tests wait for a particular one.
struct CommandLog {
    std::vector<Command> commands;

    void Attach(IMoviePlayer& player) {
        player.OnFSCommand = [this](const QString& c, const QString& a) { commands.emplace_back(c, a); };
    }
    bool WaitFor(const QString& command, int count = 1, int timeoutMs = WaitMs) {
        return testsupport::WaitForEvents([&] { return Count(command) >= count; }, timeoutMs);
    }
    int Count(const QString& command) const {
        int n = 0;
        for (const auto& c : commands)
            n += c.first == command;
        return n;
    }
    QString Last(const QString& command) const {
        for (auto it = commands.rbegin(); it != commands.rend(); ++it)
            if (it->first == command)
                return it->second;
        return QStringLiteral("<none>");
    }
};

// Copies fixtures into <tmp>/movie/ so a test can also put files above them.
struct FixtureDir {
    QTemporaryDir root;
    QString dir = root.path() + QStringLiteral("/movie");

    FixtureDir() { QDir().mkpath(dir); }
    QString Add(const QString& fixture, const QString& as = {}) {
        const QString target = dir + QLatin1Char('/') + (as.isEmpty() ? fixture : as);
        QFile::copy(FixturePath(fixture), target);
        return target;
    }
    // The probe movie of a kind, under a name that says nothing of its kind.
    QString AddProbe(ProbeKind kind, const QString& as) {
        const QString target = dir + QLatin1Char('/') + as;
        Add(QStringLiteral("probe-data.txt"));
        switch (kind) {
        case ProbeKind::Html:
            Add(QStringLiteral("probe-side.js"));
            QFile::copy(FixturePath(QStringLiteral("probe.html")), target);
            break;
        case ProbeKind::As3:
            QFile::copy(BuiltMoviePath(QStringLiteral("probe.swf")), target);
            break;
        case ProbeKind::As3Plain:
            QFile::copy(BuiltMoviePath(QStringLiteral("probe-plain.swf")), target);
            break;
        case ProbeKind::As2:
        case ProbeKind::As2Zlib: {
            QFile file(target);
            if (file.open(QIODevice::WriteOnly))
                file.write(swf::ProbeMovie(kind == ProbeKind::As2 ? swf::Form::Plain : swf::Form::Zlib));
            break;
        }
        }
        return target;
    }
    QString Write(const QString& relative, const QByteArray& bytes) {
        const QString target = root.path() + QLatin1Char('/') + relative;
        QFile file(target);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return target;
    }
};

using testsupport::LoopbackHttp;

// The built AS3 socket probe shown under a movie name of the fixture folder,
// as the client shows a movie: true once its "ready" came. The test then
// calls its "open".
inline bool ShowSocketProbe(const FixtureDir& fixtures, const QString& movieName, WebMoviePlayer& player,
                            CommandLog& log) {
    const QString path = fixtures.dir + QLatin1Char('/') + movieName;
    if (!QFile::copy(BuiltMoviePath(QStringLiteral("socket-probe.swf")), path))
        return false;
    player.resize(200, 100);
    player.show();
    log.Attach(player);
    player.SetMovie(path);
    return log.WaitFor("ready");
}

} // namespace movietest
