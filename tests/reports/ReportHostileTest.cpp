// Report windows sent to hostile addresses and pages: a forged login answer
// or a page forged on the way (plain http) may try to leave the site, read
// local files, open windows, ask for permissions or trap the player in its
// dialogs and scripts. Each is served by a real server on loopback.
#include "LoopbackHttp.h"
#include "ReportTestSupport.h"
#include "reports/ReportBrowser.h"
#include "reports/uLog.h"
#include "tests/support/EventWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <gtest/gtest.h>
#include <map>

using namespace reporttest;
using testsupport::LoopbackHttp;

namespace {

// A page that runs script and reports what it saw to /got?what=value.
QByteArray Page(const QByteArray& script) {
    // The script is pasted in as it stands, after report() is defined, so it may call report() at
    // once but must not contain a closing script tag. The fetch address is relative and goes back
    // to the server the page came from; encodeURIComponent keeps an & inside a value from
    // splitting the query.
    return "<!DOCTYPE html><html><body><p>hostile page</p><script>"
           "function report(what, value) { fetch('/got?' + what + '=' + encodeURIComponent(String(value))); "
           "}\n" +
           script + "</script></body></html>";
}

// Gives a test two servers and one report window: site serves the hostile pages, elsewhere stands
// for the foreign address that must stay unvisited. Members are destroyed in reverse order, so the
// window goes first, then the servers, and last the maps that the site's handler reads and writes.
class ReportHostileTest : public ::testing::Test {
  protected:
    ReportHostileTest()
        : site([this](const LoopbackHttp::Request& r) { return Answer(r); }),
          elsewhere([](const LoopbackHttp::Request&) {
              return LoopbackHttp::Answer{200, "text/html", "<p>elsewhere</p>"};
          }) {}

    // Plays the hostile site: stores what a page reports to /got, sends /redirect on to the other
    // server, and wraps the script a test has put in pages. Paths are compared without their
    // query; an unknown one gets a 404.
    LoopbackHttp::Answer Answer(const LoopbackHttp::Request& r) {
        const QByteArray path = r.path.split('?').value(0);
        if (path == "/got") {
            // "/got?" is five characters long, so "/got?notify=denied" leaves "notify=denied" and
            // got["notify"] becomes "denied". A bare "/got" leaves nothing to store, and a
            // repeated key keeps its latest value.
            const QUrlQuery query(QString::fromUtf8(r.path.mid(5)));
            for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
                got[key] = value;
            return {200, "text/plain", ""};
        }
        if (path == "/redirect")
            return {302, "text/plain", elsewhere.Base().toUtf8() + "from-redirect"};
        const auto page = pages.find(path);
        if (page == pages.end())
            return {404, "text/plain", "none"};
        return {200, "text/html", Page(page->second)};
    }
    // Base() already ends in a slash, so the path's own is dropped: "/ok" is appended as "ok".
    QString At(const char* path) const { return site.Base() + QString::fromLatin1(path).mid(1); }
    // Looks for the key, not for a value, so an entry left from an earlier page ends the wait at
    // once.
    bool WaitGot(const QString& key, int timeoutMs = WaitMs) {
        return testsupport::WaitForEvents([&] { return got.count(key) > 0; }, timeoutMs);
    }
    // Counts from the start of the test; nothing resets it between the cases of a table.
    int ElsewhereRequests() const { return int(elsewhere.requests.size()); }

    std::map<QByteArray, QByteArray> pages;
    std::map<QString, QString> got;
    LoopbackHttp site;
    LoopbackHttp elsewhere;
    TFrmLog window;
    ReportBrowser& browser = *window.wLog;
};

TEST_F(ReportHostileTest, OnlyHttpAndHttpsAddressesAreLoaded) {
    const char* refused[] = {
        "file:///etc/passwd#",
        "file:///etc/passwd#casino/pop_log.jsp?user_name=demo",
        "data:text/html,<script>alert(1)</script>",
        "javascript:alert(document.cookie)",
        "ftp://127.0.0.1/x",
        "orvane://m1/login.dll",
        "view-source:http://127.0.0.1/",
        "chrome://gpu",
        "casino/pop_log.jsp",
        "",
        "http:///nohost",
        "qrc:/orvane/player/swf.html",
    };
    for (const char* address : refused) {
        EXPECT_FALSE(browser.Navigate(QString::fromUtf8(address))) << address;
        // A false return is not enough: the view must also end up on the blank page, and its
        // address may settle only while events are processed.
        EXPECT_TRUE(
            testsupport::WaitForEvents([&] { return browser.url().toString() == u"about:blank"; }, WaitMs))
            << address << " left " << browser.url().toString().toStdString();
    }
    // The counterpart to the refusals: the same browser still loads an ordinary http page
    // afterwards, and accepts about:blank when asked for it.
    pages["/ok"] = "report('loaded', 1);";
    EXPECT_TRUE(browser.Navigate(At("/ok")));
    EXPECT_TRUE(WaitGot("loaded"));
    EXPECT_TRUE(browser.Navigate(QStringLiteral("about:blank")));
}

TEST_F(ReportHostileTest, ThePageStaysOnItsOrigin) {
    const QByteArray other = elsewhere.Base().toUtf8();
    const struct {
        const char* label;
        QByteArray script;
    } table[] = {
        {"script", "location.href = '" + other + "by-script';"},
        {"link", "var a = document.createElement('a'); a.href = '" + other +
                     "by-link'; document.body.appendChild(a); a.click();"},
        {"form", "var f = document.createElement('form'); f.action = '" + other +
                     "by-form'; document.body.appendChild(f); f.submit();"},
        {"redirect", "location.href = '/redirect';"},
        {"frame", "var f = document.createElement('iframe'); f.src = '" + other +
                      "by-frame'; document.body.appendChild(f);"},
        {"file", "location.href = 'file:///etc/passwd';"},
        {"window", "report('opened', window.open('" + other + "by-window') === null);"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.label);
        // The timer starts after the attempt to leave. Had the page been replaced within the 800
        // ms, its timer would have gone with it, so "settled" shows that the document survived.
        // The delay also gives a request to the other server time to arrive and be counted.
        pages["/go"] = c.script + "\nsetTimeout(function () { report('settled', 1); }, 800);";
        // Without this, the "settled" of the previous case would satisfy the wait below
        // immediately.
        got.clear();
        ASSERT_TRUE(browser.Navigate(At("/go")));
        ASSERT_TRUE(WaitGot("settled")) << "the page went away";
        EXPECT_EQ(browser.url().port(), site.Base().section(':', 2).section('/', 0, 0).toInt());
        EXPECT_EQ(ElsewhereRequests(), 0);
    }
    // The entry is still there because the window case comes last; a case added behind it would
    // clear it. window.open() returning null is reported as "true".
    EXPECT_EQ(got["opened"], "true");
}

TEST_F(ReportHostileTest, PermissionsFullScreenClipboardAndLocalFilesAreDenied) {
    pages["/ask"] = R"(
        // Without a position source the engine may never answer; silence is no position either.
        var located = false;
        navigator.geolocation.getCurrentPosition(function () { located = true; report('location', 'given'); },
                                                 function () { located = true; report('location', 'denied'); });
        setTimeout(function () { if (!located) report('location', 'denied'); }, 3000);
        Notification.requestPermission().then(function (p) { report('notify', p); });
        navigator.mediaDevices.getUserMedia({video: true}).then(function () { report('camera', 'given'); },
                                                                 function () { report('camera', 'denied'); });
        document.documentElement.requestFullscreen().then(function () { report('full', 'given'); },
                                                          function () { report('full', 'denied'); });
        navigator.clipboard.readText().then(function () { report('clip', 'given'); },
                                            function () { report('clip', 'denied'); });
        fetch('file:///etc/passwd').then(function () { report('file', 'read'); },
                                         function () { report('file', 'denied'); });
    )";
    ASSERT_TRUE(browser.Navigate(At("/ask")));
    // The answers may come in any order; got keeps each key until its turn in this loop.
    for (const char* key : {"location", "notify", "camera", "full", "clip", "file"})
        ASSERT_TRUE(WaitGot(QString::fromLatin1(key))) << key;
    EXPECT_EQ(got["location"], "denied");
    EXPECT_EQ(got["notify"], "denied");
    EXPECT_EQ(got["camera"], "denied");
    EXPECT_EQ(got["full"], "denied");
    EXPECT_EQ(got["clip"], "denied");
    EXPECT_EQ(got["file"], "denied");
}

// alert() holds the page's script until it is answered, so a report from the last line means that
// a thousand alerts were answered with no user present.
TEST_F(ReportHostileTest, ScriptDialogsAreAnsweredUnseen) {
    pages["/dialogs"] = R"(
        for (var i = 0; i < 1000; ++i) alert('trapped ' + i);
        report('confirm', confirm('Sure?'));
        report('prompt', prompt('Your password, please', 'x'));
    )";
    ASSERT_TRUE(browser.Navigate(At("/dialogs")));
    ASSERT_TRUE(WaitGot("prompt"));
    // A dismissed confirm() gives false and a dismissed prompt() gives null, which String() turns
    // into "null". Accepting them would have given "true" and the preset "x".
    EXPECT_EQ(got["confirm"], "false");
    EXPECT_EQ(got["prompt"], "null");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a dialog was shown";
}

TEST_F(ReportHostileTest, ASpinningPageNeitherFreezesTheClientNorHoldsTheNextReport) {
    // The report has to precede the endless loop, since no statement after the loop would ever
    // run.
    pages["/spin"] = "report('spinning', 1); for (;;) {}";
    pages["/next"] = "report('next', 1);";
    ASSERT_TRUE(browser.Navigate(At("/spin")));
    ASSERT_TRUE(WaitGot("spinning"));
    // The client's own event loop keeps its pace, and Close ends the window.
    QElapsedTimer clock;
    clock.start();
    qint64 longestGapMs = 0;
    QTimer::singleShot(0, &window, [&] {
        EXPECT_TRUE(WaitShown(window));
        qint64 last = clock.elapsed();
        // Twenty waits of 50 ms sample the loop for about a second. A gap is normally a little
        // over 50 ms; if the loop were blocked for 3 s, one qWait would return that much late and
        // break the 2000 ms limit. The time the window takes to appear is not counted, as last is
        // set after WaitShown().
        for (int i = 0; i < 20; ++i) {
            QTest::qWait(50);
            longestGapMs = std::max(longestGapMs, clock.elapsed() - last);
            last = clock.elapsed();
        }
        window.BtnClose->click();
    });
    EXPECT_EQ(window.exec(), QDialog::Rejected);
    EXPECT_FALSE(window.isVisible());
    EXPECT_LT(longestGapMs, 2000) << "the client's event loop stalled";
    // The window closed; the next report comes up although the old page's
    // script still spins in the same site.
    browser.Navigate(QStringLiteral("about:blank"));
    ASSERT_TRUE(browser.Navigate(At("/next")));
    EXPECT_TRUE(WaitGot("next", 15000)) << "the next report never loaded";
}

} // namespace
