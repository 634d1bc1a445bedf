// What a SWF movie's http costs through the client (the page's
// flash-network.js, the bridge, MovieNetwork, back) beside the engine's own
// fetch, on loopback: the same small answer asked for one request after the
// other from the SWF page, by the engine's fetch to a server that allows the
// page's origin (CORS) and by the page's fetch, which goes through the
// client, to servers of that era (the site's own, and a foreign one whose
// crossdomain.xml allows the site). Prints the medians and 90th percentiles
// and the difference; the target is 5 ms more at most (exit status 1 above).
// Run under a display: tools/with-xvfb build/bench/orvane_bench_flashnet [requests]
#include "app/OrvaneApplication.h"
#include "app/PrepareProcess.h"
#include "player/WebMoviePlayer.h"
#include "state/GlobalUnit.h"
#include "tests/player/SwfWriter.h"
#include "tests/support/EventWait.h"

#include <httplib.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr double TargetExtraMs = 5.0;
constexpr int DefaultRequests = 200;

// A loopback server in a thread of its own; cors adds the header the
// engine's fetch needs, policy serves a crossdomain.xml allowing every site.
class Server {
  public:
    Server(bool cors, bool policy) {
        server_.Get("/answer", [cors](const httplib::Request&, httplib::Response& res) {
            if (cors)
                res.set_header("Access-Control-Allow-Origin", "*");
            res.set_content("answer=" + std::string(200, 'x'), "text/plain");
        });
        if (policy)
            server_.Get("/crossdomain.xml", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(
                    "<cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>",
                    "text/x-cross-domain-policy");
            });
        // Headers and body go in separate writes: without this, each answer
        // waits out the peer's delayed acknowledgement (40 ms here).
        server_.set_tcp_nodelay(true);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        server_.stop();
        thread_.join();
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/answer").arg(port_); }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
};

// The page's script: times count requests of each kind, one after the other,
// after a few unmeasured ones, and leaves the results in the page's title.
QString TimingScript(const QString& engineUrl, const QString& ownUrl, const QString& foreignUrl, int count) {
    return QStringLiteral(R"((async function () {
  var frame = document.createElement('iframe');
  document.body.appendChild(frame);
  var engineFetch = frame.contentWindow.fetch.bind(frame.contentWindow);
  async function time(fetcher, url) {
    var times = [];
    for (var i = 0; i < %4 + 10; ++i) {
      var start = performance.now();
      var response = await fetcher(url, { cache: 'no-store' });
      await response.arrayBuffer();
      if (!response.ok) throw new Error('status ' + response.status);
      if (i >= 10) times.push(performance.now() - start);
    }
    times.sort(function (a, b) { return a - b; });
    return { median: times[Math.floor(times.length / 2)], p90: times[Math.floor(times.length * 0.9)] };
  }
  try {
    var result = {
      engine: await time(engineFetch, '%1'),
      own: await time(window.fetch, '%2'),
      foreign: await time(window.fetch, '%3')
    };
    document.title = 'result ' + JSON.stringify(result);
  } catch (e) {
    document.title = 'result {"error": "' + String(e).replace(/"/g, "'") + '"}';
  }
})();)")
        .arg(engineUrl, ownUrl, foreignUrl)
        .arg(count);
}

} // namespace

int main(int argc, char** argv) {
    PrepareProcess();
    OrvaneApplication app(argc, argv);
    const int requests = argc > 1 ? std::max(10, std::atoi(argv[1])) : DefaultRequests;

    Server engineSide(true, false);
    Server own(false, false);
    Server foreign(false, true);
    // The site's own server is the one the login movie reported.
    GlobalUnit::HostUrl = own.Url().toStdString();

    QTemporaryDir folder;
    const QString movie = folder.path() + QStringLiteral("/bench.dll");
    QFile file(movie);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(swf::Movie(8, 100, 100, qRgb(0, 0, 0),
                          swf::GetUrl(QStringLiteral("FSCommand:ready"), QString()), swf::Form::Plain));
    file.close();

    WebMoviePlayer player;
    bool ready = false;
    player.OnFSCommand = [&](const QString& command, const QString&) {
        ready = ready || command == u"ready";
    };
    player.resize(200, 200);
    player.show();
    player.SetMovie(movie);
    if (!testsupport::WaitForEvents([&] { return ready; }, 30000)) {
        std::fprintf(stderr, "the SWF page did not come up\n");
        return 2;
    }
    QWebEnginePage* page = player.View()->page();
    page->runJavaScript(TimingScript(engineSide.Url(), own.Url(), foreign.Url(), requests));
    if (!testsupport::WaitForEvents([&] { return page->title().startsWith(u"result "); }, 600000)) {
        std::fprintf(stderr, "no result\n");
        return 2;
    }
    const QJsonObject result = QJsonDocument::fromJson(page->title().mid(7).toUtf8()).object();
    if (result.contains(QLatin1String("error"))) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(result.value(QLatin1String("error")).toString()));
        return 2;
    }
    auto row = [&](const char* label, const char* key) {
        const QJsonObject r = result.value(QLatin1String(key)).toObject();
        const double median = r.value(QLatin1String("median")).toDouble();
        std::printf("%-44s median %7.3f ms  p90 %7.3f ms\n", label, median,
                    r.value(QLatin1String("p90")).toDouble());
        return median;
    };
    std::printf("%d loopback requests of each kind, one after the other, from the SWF page\n", requests);
    const double engine = row("engine's fetch (CORS server)", "engine");
    const double ownMs = row("through the client, the site's own server", "own");
    const double foreignMs = row("through the client, foreign with a policy", "foreign");
    const double extra = std::max(ownMs, foreignMs) - engine;
    std::printf("extra cost of the client's path (median): %.3f ms (target: at most %.1f ms) %s\n", extra,
                TargetExtraMs, extra <= TargetExtraMs ? "PASS" : "MISS");
    return extra <= TargetExtraMs ? 0 : 1;
}
