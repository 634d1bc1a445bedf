#include "player/MovieScheme.h"

#include "contracts/MoviePath.h"
#include "contracts/SwfFile.h"
#include "player/MovieSockets.h"
#include "session/SiteSession.h"
#include "session/SiteStorage.h"
#include "settings/Deployment.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QThread>
#include <QUrlQuery>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <optional>

namespace {
struct Published {
    QString folder;
    QString movieName;
    int uses = 0;
    moviescheme::MovieKind kind = moviescheme::MovieKind::Html;
    QJsonArray sockets; // a SWF movie's proxy list; empty for HTML movies
};

QString OriginOf(const QString& host) {
    return QString::fromLatin1(moviescheme::Name) + QStringLiteral("://") + host;
}

// Main thread only: the web engine calls scheme handlers there.
QHash<QString, Published>& Roots() {
    static QHash<QString, Published> roots;
    return roots;
}

quint64 nextLoad = 1;
constexpr char LoadItem[] = "load";
// The host a name's letters make is cut to this, within a host label's 63.
constexpr qsizetype MaxHostStem = 40;
// How long the program waits at its end for the engine to write the movies'
// storage (a few milliseconds as a rule), and how often it looks.
constexpr int MaxStorageWriteMs = 5000;
constexpr int StorageWriteLookMs = 5;

const QStringList& ClosedFolders() {
    static const QStringList folders = [] {
        QStringList names;
        for (const std::string_view name : deployment::ProgramOwnFolders)
            names << QString::fromUtf8(name.data(), qsizetype(name.size()));
        return names;
    }();
    return folders;
}

constexpr char ReservedPrefix[] = "/.orvane/";
constexpr char PagePath[] = "/.orvane/swf.html";
constexpr char RuntimePrefix[] = "/.orvane/runtime/";
// The page's own scripts, compiled into the program beside it.
constexpr char PageScriptPrefix[] = "/.orvane/page/";

// One of the page's scripts by its bare file name; nothing else of the
// program's resources is reachable this way.
std::optional<QByteArray> PageScript(const QString& requested) {
    const QString name = requested.mid(qsizetype(sizeof(PageScriptPrefix)) - 1);
    static const QRegularExpression plain(QStringLiteral("^[a-z-]+\\.js$"));
    if (!plain.match(name).hasMatch())
        return std::nullopt;
    QFile file(QStringLiteral(":/orvane/player/swf/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QByteArray MimeFor(const QString& path, const QByteArray& head) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    // What a file is, is decided by its content, not its name.
    if (IsSwfSignature(head))
        return "application/x-shockwave-flash";
    // Movies are HTML whatever their name says.
    if (suffix == u"dll" || suffix == u"html" || suffix == u"htm")
        return "text/html;charset=utf-8";
    if (suffix == u"wasm")
        return "application/wasm";
    if (suffix == u"js" || suffix == u"mjs")
        return "text/javascript;charset=utf-8";
    if (suffix == u"css")
        return "text/css;charset=utf-8";
    if (suffix == u"json")
        return "application/json";
    if (suffix == u"svg")
        return "image/svg+xml";
    return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toUtf8();
}
} // namespace

namespace moviescheme {

void Register() {
    QWebEngineUrlScheme scheme(Name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QWebEngineProfile*& TheProfile() {
    static QWebEngineProfile* profile = nullptr;
    return profile;
}

QWebEngineProfile* Profile() {
    QWebEngineProfile*& profile = TheProfile();
    if (profile != nullptr)
        return profile;
    // A named profile keeps its storage on disk; the site's folder holds it,
    // so another site's movies never see it.
    profile = new QWebEngineProfile(QStringLiteral("movies"), QCoreApplication::instance());
    profile->setPersistentStoragePath(sitestorage::Folder());
    profile->setCachePath(sitestorage::Folder());
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    profile->installUrlSchemeHandler(Name, new MovieSchemeHandler(profile));
    SiteSession::Instance().Join(profile);
    return profile;
}

void Release() {
    QWebEngineProfile*& profile = TheProfile();
    SiteSession::Instance().Leave(profile);
    delete profile;
    profile = nullptr;
    // The engine writes what the movies stored last on a thread of its own
    // once the profile has gone, then closes the database; the program may
    // end only then.
    QDeadlineTimer deadline(MaxStorageWriteMs);
    QCoreApplication::processEvents();
    while (sitestorage::DatabaseOpen() && !deadline.hasExpired()) {
        QThread::msleep(StorageWriteLookMs);
        QCoreApplication::processEvents();
    }
}

QString MovieHost(const QString& fileName) {
    QString stem;
    for (const QChar c : fileName.toLower()) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (plain)
            stem += c;
        else if (!stem.endsWith(QLatin1Char('-')))
            stem += QLatin1Char('-');
        if (stem.size() >= MaxHostStem)
            break;
    }
    while (stem.startsWith(QLatin1Char('-')))
        stem.remove(0, 1);
    const QByteArray digest = QCryptographicHash::hash(fileName.toUtf8(), QCryptographicHash::Sha256).toHex();
    if (!stem.isEmpty() && !stem.endsWith(QLatin1Char('-')))
        stem += QLatin1Char('-');
    return stem + QString::fromLatin1(digest.left(8));
}

QUrl Publish(const QString& movieFile, MovieKind kind) {
    const QFileInfo info(movieFile);
    const QString folder = info.absoluteDir().absolutePath();
    const QString base = MovieHost(info.fileName());
    QString host = base;
    for (int n = 2;; ++n) {
        auto root = Roots().find(host);
        if (root == Roots().end()) {
            const QJsonArray sockets =
                kind == MovieKind::Swf ? moviesockets::Grant(OriginOf(host)) : QJsonArray();
            Roots().insert(host, Published{folder, info.fileName(), 1, kind, sockets});
            break;
        }
        if (root->folder == folder && root->movieName == info.fileName() && root->kind == kind) {
            ++root->uses;
            break;
        }
        host = base + QLatin1Char('-') + QString::number(n);
    }
    QUrl url;
    url.setScheme(Name);
    url.setHost(host);
    url.setPath(QLatin1Char('/') + info.fileName());
    QUrlQuery query;
    query.addQueryItem(QString::fromLatin1(LoadItem), QString::number(nextLoad++));
    url.setQuery(query);
    return url;
}

void Forget(const QUrl& movieUrl) {
    const auto root = Roots().find(movieUrl.host());
    if (root == Roots().end() || --root->uses > 0)
        return;
    if (root->kind == MovieKind::Swf)
        moviesockets::Revoke(OriginOf(movieUrl.host()));
    Roots().erase(root);
}

QString LoadOf(const QUrl& url) {
    return QUrlQuery(url).queryItemValue(QString::fromLatin1(LoadItem));
}

QUrl SwfPageUrl(const QUrl& movieUrl) {
    QUrl page = movieUrl;
    page.setPath(QString::fromLatin1(PagePath));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("movie"),
                       QString::fromUtf8(QUrl::toPercentEncoding(movieUrl.path().mid(1))));
    query.addQueryItem(QString::fromLatin1(LoadItem), LoadOf(movieUrl));
    page.setQuery(query);
    return page;
}

QByteArray SwfPage(const QJsonArray& sockets) {
    QFile file(QStringLiteral(":/orvane/player/swf.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray page = file.readAll();
    // The runtime hands a movie's ExternalInterface.call its function name as
    // script text to compile; with no script compiled from text, and none but
    // the page's own and its origin's, a SWF movie makes its page run nothing
    // beyond the bridge. WebAssembly (the runtime itself) is allowed.
    QByteArray policy = "script-src 'self' 'wasm-unsafe-eval'";
    static const QRegularExpression inlineScript(QStringLiteral("<script>(.*?)</script>"),
                                                 QRegularExpression::DotMatchesEverythingOption);
    for (auto it = inlineScript.globalMatch(QString::fromUtf8(page)); it.hasNext();) {
        const QByteArray body = it.next().captured(1).toUtf8();
        policy += " 'sha256-" + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toBase64() + "'";
    }
    policy += "; worker-src 'self' blob:; object-src 'none'; base-uri 'self'";
    const qsizetype head = page.indexOf("<head>");
    if (head < 0)
        return {};
    // Data, not script: "<" is escaped so that no text of the list can end the element.
    const QByteArray list = QJsonDocument(sockets).toJson(QJsonDocument::Compact).replace("<", "\\u003c");
    page.insert(head + 6, "\n<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy +
                              "\">\n<script type=\"application/json\" id=\"orvane-sockets\">" + list +
                              "</script>");
    return page;
}

QString RuntimeDir() {
    const QString program = QCoreApplication::applicationDirPath();
    const QString beside = program + QLatin1Char('/') + QString::fromUtf8(deployment::RuntimeFolder);
    if (QFileInfo(beside).isDir())
        return beside;
    return program + QStringLiteral("/../dist/") + QString::fromUtf8(deployment::RuntimeFolder);
}

} // namespace moviescheme

void MovieSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    const auto root = Roots().constFind(url.host());
    if (root == Roots().constEnd()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString requested = url.path(QUrl::FullyDecoded);
    if (requested == QLatin1String(PagePath)) {
        auto* body = new QBuffer(job);
        body->setData(moviescheme::SwfPage(root->sockets));
        job->reply("text/html;charset=utf-8", body);
        return;
    }
    if (requested.startsWith(QLatin1String(PageScriptPrefix))) {
        const auto script = PageScript(requested);
        if (!script) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* body = new QBuffer(job);
        body->setData(*script);
        job->reply("text/javascript;charset=utf-8", body);
        return;
    }
    // What a movie may read is decided in one place (contracts/MoviePath);
    // the runtime's files are reached only under their own prefix.
    const QString encoded = url.path(QUrl::FullyEncoded);
    std::optional<QString> path;
    if (requested.startsWith(QLatin1String(RuntimePrefix)))
        path = moviepath::RuntimeFile(moviescheme::RuntimeDir(),
                                      encoded.mid(qsizetype(sizeof(RuntimePrefix)) - 2));
    else if (!requested.startsWith(QLatin1String(ReservedPrefix)))
        path = moviepath::MovieFile(root->folder, root->movieName, encoded, ClosedFolders());
    if (!path) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine reads the file as it needs it: a large one is never held
    // whole, nor read at once on this thread.
    auto* file = new QFile(*path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(MimeFor(*path, file->peek(3)), file);
}
