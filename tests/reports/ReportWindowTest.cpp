// The report windows, shown for real on this test's own X display and pointed
// at the demo site on loopback.
#include "DemoSiteProcess.h"
#include "ReportTestSupport.h"
#include "reports/BevelPanel.h"
#include "reports/ReportBrowser.h"
#include "reports/uHistory.h"
#include "reports/uLog.h"
#include "tests/support/EventWait.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

using namespace reporttest;

namespace {

// One site, one owner window and one window of each kind for the whole run,
// reused from test to test the way the program reuses them.
struct Shared {
    // Members are destroyed from last to first, so both report windows go before the owner, which
    // is their parent. In the other order the owner would delete them as its children and the
    // unique_ptrs would delete them a second time.
    std::unique_ptr<DemoSiteProcess> site;
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<TFrmLog> log;
    std::unique_ptr<TFrmHistory> history;
};
// Filled in SetUpTestSuite() and not during static initialization, because widgets can be created
// only after main() has made the QApplication.
Shared* shared = nullptr;

// Its centre is (539, 479): QRect takes the middle of the first and last pixel, (40 + 1039) / 2
// and (30 + 929) / 2, rounded down.
const QRect OwnerGeometry(40, 30, 1000, 900);

// The windows keep their page and state from one test to the next, so a test that looks at a page
// loads its own first.
class ReportWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        shared = new Shared;
        shared->site = std::make_unique<DemoSiteProcess>();
        // The owner has to exist before the two windows, which take it as their parent. Being
        // frameless, it covers exactly OwnerGeometry, which the centring test counts on.
        shared->owner = std::make_unique<QWidget>();
        shared->owner->setWindowFlag(Qt::FramelessWindowHint);
        shared->owner->setGeometry(OwnerGeometry);
        shared->owner->show();
        shared->log = std::make_unique<TFrmLog>(shared->owner.get());
        shared->history = std::make_unique<TFrmHistory>(shared->owner.get());
    }
    // Runs inside RUN_ALL_TESTS(), so the widgets are gone before main() destroys the
    // QApplication. The printer setup is static in ReportBrowser and is not cleared by deleting
    // the windows.
    static void TearDownTestSuite() {
        ReportBrowser::SetPrinterSetupForTesting({});
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        // A failed assertion here skips the test body, so a site that did not start shows up with
        // its own error output and not as a row of time-outs.
        ASSERT_TRUE(shared->site->Started()) << shared->site->Errors();
        ASSERT_TRUE(WaitShown(*shared->owner));
    }
    // A test's setup function may hold references to that test's locals, so it must not stay
    // installed for the next one.
    void TearDown() override { ReportBrowser::SetPrinterSetupForTesting({}); }

    static QString Base() { return QString::fromStdString(shared->site->BaseUrl()); }
    // The parts are joined without any encoding; a caller that needs percent-encoding passes the
    // value already encoded.
    static QString LogAddress(const QString& user, const QString& table) {
        return Base() + "casino/pop_log.jsp?user_name=" + user + "&id=0&fTable=" + table + "&rnd=10:11:12";
    }
    static QString MemberAddress(const QString& page, const QString& user) {
        return Base() + "casino/member/" + page + "?user_name=" + user + "&sid=&locale=en_GB&rnd=10:11:12";
    }

    // Shows the window modally, runs the step inside the modal display and
    // returns what exec() returned. The step must end the display.
    static int RunModal(ReportWindow& window, const std::function<void()>& step) {
        // exec() blocks, so the step is queued beforehand and runs once the modal loop is turning.
        // The captured references stay valid because this function does not return before exec()
        // does. Calls may be nested: a step can itself run another window modally.
        QTimer::singleShot(0, &window, [&] {
            EXPECT_TRUE(WaitShown(window));
            step();
            // A step that forgets to close, or leaves early through a failed ASSERT, would
            // otherwise keep exec() from returning and hang the whole run.
            if (window.isVisible()) {
                ADD_FAILURE() << "the step left the window open";
                window.BtnCloseClick();
            }
        });
        return window.exec();
    }
};

// What differs between the two windows, for tests that treat both alike. The window and its
// browser are given as functions because the table is built before shared is filled; they look it
// up when called.
struct WindowCase {
    const char* name;
    ReportWindow* (*window)();
    ReportBrowser* (*browser)();
    QSize size;
    QString title;
};

// A lambda converts to a function pointer only if its return type matches exactly, hence the casts
// to ReportWindow*.
const WindowCase Windows[] = {
    {"log", [] { return static_cast<ReportWindow*>(shared->log.get()); }, [] { return shared->log->wLog; },
     QSize(405, 435), "FrmLog"},
    {"history", [] { return static_cast<ReportWindow*>(shared->history.get()); },
     [] { return shared->history->wLog; }, QSize(921, 647), "FrmHistory"},
};

// Positions are relative to the parent widget. The two panels fill the window's height, 399 + 36 =
// 435, and the browser leaves one pixel free on each side for the bevel: 405 - 2 = 403 wide, 399 -
// 2 = 397 high.
TEST_F(ReportWindowTest, LogWindowLayout) {
    TFrmLog& w = *shared->log;
    const struct {
        QWidget* widget;
        QWidget* parent;
        QRect geometry;
    } parts[] = {
        {w.Panel1, &w, QRect(0, 0, 405, 399)},         {w.wLog, w.Panel1, QRect(1, 1, 403, 397)},
        {w.Panel2, &w, QRect(0, 399, 405, 36)},        {w.BtnClose, w.Panel2, QRect(328, 6, 75, 25)},
        {w.BtnPrint, w.Panel2, QRect(248, 6, 75, 25)},
    };
    for (const auto& part : parts) {
        EXPECT_EQ(part.widget->parentWidget(), part.parent);
        EXPECT_EQ(part.widget->geometry(), part.geometry);
    }
    EXPECT_EQ(w.BtnClose->text(), "Close");
    EXPECT_EQ(w.BtnPrint->text(), "Print");
    EXPECT_EQ(w.Panel1->BevelWidth(), 1);
    EXPECT_EQ(w.Panel2->BevelWidth(), 0);
    // Tab order: the browser, then Close, then Print.
    EXPECT_EQ(w.wLog->nextInFocusChain()->window(), &w);
    // The browser may have inner widgets of its own in the focus chain, so its direct neighbour
    // need not be a button. The walk goes on to whichever button comes first.
    QWidget* afterBrowser = w.wLog;
    while (afterBrowser && afterBrowser != w.BtnClose && afterBrowser != w.BtnPrint)
        afterBrowser = afterBrowser->nextInFocusChain();
    EXPECT_EQ(afterBrowser, w.BtnClose);
    EXPECT_EQ(w.BtnClose->nextInFocusChain(), w.BtnPrint);
}

// Unlike in the log window, the buttons sit directly on the window, and Print comes before Close
// in the tab order. The bevel is two pixels wide, so the browser starts at (2, 2) and measures 900
// - 4 = 896 by 591 - 4 = 587.
TEST_F(ReportWindowTest, HistoryWindowLayout) {
    TFrmHistory& w = *shared->history;
    const struct {
        QWidget* widget;
        QWidget* parent;
        QRect geometry;
    } parts[] = {
        {w.Panel1, &w, QRect(12, 12, 900, 591)},
        {w.BtnPrint, &w, QRect(744, 614, 75, 25)},
        {w.BtnClose, &w, QRect(824, 614, 75, 25)},
        {w.wLog, w.Panel1, QRect(2, 2, 896, 587)},
    };
    for (const auto& part : parts) {
        EXPECT_EQ(part.widget->parentWidget(), part.parent);
        EXPECT_EQ(part.widget->geometry(), part.geometry);
    }
    EXPECT_EQ(w.Panel1->BevelWidth(), 2);
    QWidget* afterBrowser = w.wLog;
    while (afterBrowser && afterBrowser != w.BtnClose && afterBrowser != w.BtnPrint)
        afterBrowser = afterBrowser->nextInFocusChain();
    EXPECT_EQ(afterBrowser, w.BtnPrint);
    EXPECT_EQ(w.BtnPrint->nextInFocusChain(), w.BtnClose);
}

TEST_F(ReportWindowTest, WindowsAreBorderlessModalAndCentredOverTheGameWindow) {
    for (const WindowCase& c : Windows) {
        SCOPED_TRACE(c.name);
        ReportWindow& w = *c.window();
        EXPECT_EQ(w.windowTitle(), c.title);
        EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(w.font().pointSize(), 8);
        // Buttons inside a QDialog are auto-default unless told otherwise, and Enter would then
        // press one of them.
        for (QPushButton* button : w.findChildren<QPushButton*>()) {
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
        }
        const int result = RunModal(w, [&] {
            EXPECT_TRUE(w.isModal() || QApplication::activeModalWidget() == &w);
            EXPECT_EQ(QApplication::activeModalWidget(), &w);
            EXPECT_EQ(w.size(), c.size);
            // Equal frame and window sizes show that no title bar or border was added.
            EXPECT_EQ(w.frameGeometry().size(), c.size);
            // Both sizes are odd, so a centre pixel exists and the match can be exact: the log
            // window, 405 wide, has to start at x = 337 and end at 741, whose middle is 539.
            EXPECT_EQ(w.geometry().center(), OwnerGeometry.center());
            w.BtnCloseClick();
        });
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_FALSE(w.isVisible());
    }
}

// A window made without a parent has no owner to centre over. On a free screen area of 1280 by
// 1024 at (0, 0) the expected corner is (437, 294), both halves rounded down.
TEST_F(ReportWindowTest, WithoutAGameWindowTheScreenCentreIsUsed) {
    TFrmLog lonely;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    RunModal(lonely, [&] {
        EXPECT_EQ(lonely.pos(),
                  QPoint(screen.x() + (screen.width() - 405) / 2, screen.y() + (screen.height() - 435) / 2));
        lonely.BtnClose->click();
    });
    EXPECT_FALSE(lonely.isVisible());
}

TEST_F(ReportWindowTest, ColoursOnScreen) {
    TFrmLog& log = *shared->log;
    TFrmHistory& history = *shared->history;
    const QPalette colours = log.palette();
    const QString face = Rgb(colours.color(QPalette::Button));
    const QString shadow = Rgb(colours.color(QPalette::Dark));
    const QString light = Rgb(colours.color(QPalette::Light));
    // If both colours were the same, the probes could not tell a sunken bevel from a raised one.
    ASSERT_NE(shadow, light);
    // Points are in window coordinates. The history panel starts at (12, 12) and is 900 by 591, so
    // its last pixel is (12 + 899, 12 + 590) = (911, 602); the inner line of its bevel lies one
    // pixel further in, at (13, 13) and (910, 601).
    const struct {
        ReportWindow* window;
        QPoint at;
        QString expected;
        const char* what;
    } probes[] = {
        {&log, QPoint(0, 0), shadow, "log bevel, top left"},
        {&log, QPoint(200, 0), shadow, "log bevel, top"},
        {&log, QPoint(404, 398), light, "log bevel, bottom right"},
        {&log, QPoint(200, 398), light, "log bevel, bottom"},
        {&log, QPoint(5, 420), face, "log button strip"},
        {&log, QPoint(404, 434), face, "log bottom right corner"},
        {&history, QPoint(0, 0), "#684a26", "history background, top left"},
        {&history, QPoint(5, 630), "#684a26", "history background, bottom left"},
        {&history, QPoint(915, 300), "#684a26", "history background, right"},
        {&history, QPoint(12, 12), shadow, "history outer bevel"},
        {&history, QPoint(13, 13), shadow, "history inner bevel"},
        {&history, QPoint(911, 602), light, "history outer bevel, bottom right"},
        {&history, QPoint(910, 601), light, "history inner bevel, bottom right"},
    };
    for (ReportWindow* w : {static_cast<ReportWindow*>(&log), static_cast<ReportWindow*>(&history)}) {
        ReportBrowser& browser = *w->findChild<ReportBrowser*>();
        const bool isLog = w == &log;
        // The page is loaded before the window is shown, so the grab is not taken halfway through
        // a load.
        browser.Navigate(isLog ? LogAddress("erin", "B1") : MemberAddress("sumCasino.jsp", "erin"));
        ASSERT_TRUE(WaitForText(browser, isLog ? "Recent rounds" : "Daily summary"));
        RunModal(*w, [&] {
            // Grabs the screen and not the widget, so the probes see what was really displayed.
            // The windows have no frame, so a pixel of the image has the same coordinates in the
            // window.
            const QImage screen = ScreenOf(*w);
            for (const auto& probe : probes) {
                if (probe.window != w)
                    continue;
                SCOPED_TRACE(probe.what);
                EXPECT_EQ(Rgb(screen.pixelColor(probe.at)), probe.expected);
            }
            // Pictures are kept only on request, in the directory the variable names.
            if (qEnvironmentVariableIsSet("ORVANE_REPORTS_SHOTS"))
                screen.save(qEnvironmentVariable("ORVANE_REPORTS_SHOTS") + "/" + w->windowTitle() + ".png");
            w->BtnCloseClick();
        });
    }
}

// Either window's browser can show either kind of page, so both get the same sequence. The check
// that "Recent rounds" is gone proves that the second page replaced the first and was not added to
// it.
TEST_F(ReportWindowTest, NavigationShowsThePageAndTheNextOneReplacesIt) {
    for (const WindowCase& c : Windows) {
        SCOPED_TRACE(c.name);
        ReportBrowser& browser = *c.browser();
        browser.Navigate(LogAddress("alice", "B7"));
        ASSERT_TRUE(WaitForText(browser, "Recent rounds of table B7"));
        EXPECT_TRUE(PageText(browser).contains("alice"));

        browser.Navigate("about:blank");
        browser.Navigate(MemberAddress("casino.jsp", "bob"));
        ASSERT_TRUE(WaitForText(browser, "Account summary"));
        const QString text = PageText(browser);
        EXPECT_TRUE(text.contains("bob"));
        EXPECT_TRUE(text.contains("en_GB"));
        EXPECT_FALSE(text.contains("Recent rounds"));

        browser.Navigate("about:blank");
        // PageText() also returns an empty string when the engine does not answer in time, so the
        // address is checked along with the text.
        ASSERT_TRUE(testsupport::WaitForEvents(
            [&] { return browser.url() == QUrl("about:blank") && PageText(browser).isEmpty(); }, WaitMs));
    }
}

TEST_F(ReportWindowTest, AddressGoesToTheServerAsGiven) {
    // Values the game window puts in unencoded: the browser sends them on as
    // any browser would, and the page shows them back decoded.
    ReportBrowser& browser = *shared->history->wLog;
    // The tags must come back as visible text. Had the page taken them as markup, its plain text
    // would hold just the x.
    browser.Navigate(MemberAddress("sumCasino.jsp", "<b>x</b>"));
    ASSERT_TRUE(WaitForText(browser, "Daily summary"));
    EXPECT_TRUE(PageText(browser).contains("<b>x</b>"));
    // This value is already encoded. If the browser encoded the percent signs once more, the page
    // would show "Zo%C3%AB" and not the decoded name.
    browser.Navigate(MemberAddress("ch_pws.jsp", "Zo%C3%AB"));
    ASSERT_TRUE(WaitForText(browser, "Change password"));
    EXPECT_TRUE(PageText(browser).contains(QString::fromUtf8("Zo\xC3\xAB")));
}

TEST_F(ReportWindowTest, CloseEndsTheModalDisplayAndTheWindowIsReused) {
    for (const WindowCase& c : Windows) {
        SCOPED_TRACE(c.name);
        ReportWindow& w = *c.window();
        // The second round shows that closing leaves the window fit to be opened again.
        for (int opening = 0; opening < 2; ++opening) {
            const int result = RunModal(w, [&] {
                QPushButton* close = w.findChild<QPushButton*>(QString(), Qt::FindChildrenRecursively);
                // Finds the button by its caption and clicks it, so the connection from button to
                // handler is tested as well, which a direct call of BtnCloseClick() would bypass.
                for (QPushButton* b : w.findChildren<QPushButton*>())
                    if (b->text() == "Close")
                        close = b;
                close->click();
            });
            EXPECT_EQ(result, QDialog::Rejected);
            EXPECT_FALSE(w.isVisible());
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        }
    }
}

// A plain QDialog closes on Escape and presses its default button on Enter; neither may happen
// here, whichever part of the window has the focus.
TEST_F(ReportWindowTest, EnterAndEscapeNeitherCloseNorPress) {
    for (const WindowCase& c : Windows) {
        SCOPED_TRACE(c.name);
        ReportWindow& w = *c.window();
        c.browser()->Navigate(LogAddress("carol", "R2"));
        ASSERT_TRUE(WaitForText(*c.browser(), "carol"));
        // QSignalSpy can be neither copied nor moved, so the vector holds pointers.
        std::vector<std::unique_ptr<QSignalSpy>> presses;
        for (QPushButton* b : w.findChildren<QPushButton*>())
            presses.push_back(std::make_unique<QSignalSpy>(b, &QPushButton::clicked));
        RunModal(w, [&] {
            // Where a focus proxy is set, it is the widget that takes the browser's key input, so
            // the keys are sent there.
            const QList<QWidget*> targets{&w,
                                          c.browser()->focusProxy() ? c.browser()->focusProxy() : c.browser(),
                                          w.findChildren<QPushButton*>().first()};
            for (QWidget* target : targets) {
                target->setFocus();
                for (const int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
                    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
                    QApplication::sendEvent(target, &press);
                    QApplication::sendEvent(target, &release);
                    // sendEvent() delivers at once, but a close or click could still be queued;
                    // the pause lets it happen before the check.
                    QTest::qWait(100);
                    EXPECT_TRUE(w.isVisible()) << "key " << key;
                }
            }
            // Counted before the window is closed, and the closing itself calls the handler
            // without a click.
            for (const auto& spy : presses)
                EXPECT_EQ(spy->count(), 0);
            w.BtnCloseClick();
        });
        EXPECT_FALSE(w.isVisible());
    }
}

TEST_F(ReportWindowTest, ARequestWhileShownOpensNoSecondDisplay) {
    ReportWindow& w = *shared->log;
    RunModal(w, [&] {
        // The inner exec() has to return by itself, since no step is queued that would end a
        // second loop. Its Rejected must not hide the window that is already on display.
        EXPECT_EQ(w.exec(), QDialog::Rejected);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), &w);
        w.BtnCloseClick();
    });
    EXPECT_FALSE(w.isVisible());
}

// Two nested modal loops: closing the history window ends the inner one and makes the log window
// the active modal widget again, still open.
TEST_F(ReportWindowTest, HistoryOpensOverAShownLogWindow) {
    TFrmLog& log = *shared->log;
    TFrmHistory& history = *shared->history;
    RunModal(log, [&] {
        const int inner = RunModal(history, [&] {
            EXPECT_EQ(QApplication::activeModalWidget(), &history);
            history.BtnCloseClick();
        });
        EXPECT_EQ(inner, QDialog::Rejected);
        EXPECT_TRUE(log.isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), &log);
        log.BtnCloseClick();
    });
    EXPECT_FALSE(log.isVisible());
}

// Extracts the text of a PDF with the external program pdftotext; "-" sends it to standard output.
// If the program cannot be started or takes over 30 s the result is empty, and the caller's checks
// for text fail.
QString PdfText(const QString& file) {
    QProcess tool;
    tool.start("pdftotext", {"-layout", file, "-"});
    if (!tool.waitForFinished(30000))
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput());
}

TEST_F(ReportWindowTest, PrintToFileKeepsThePageText) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const WindowCase& c : Windows) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString(c.name) + ".pdf");
        // Takes the place of the print dialog: it receives the printer and returns true for
        // "print". The path is captured by value because the function stays installed after this
        // pass of the loop.
        ReportBrowser::SetPrinterSetupForTesting([file](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
            return true;
        });
        ReportBrowser& browser = *c.browser();
        browser.Navigate(LogAddress("dave", "D9"));
        ASSERT_TRUE(WaitForText(browser, "Recent rounds of table D9"));
        // Connected before the click, so that the signal cannot be missed.
        QSignalSpy finished(&browser, &ReportBrowser::PrintFinished);
        RunModal(*c.window(), [&] {
            for (QPushButton* b : c.window()->findChildren<QPushButton*>())
                if (b->text() == "Print")
                    b->click();
            // The click only starts the printing, which ends later with PrintFinished. The step
            // therefore waits for the signal before it closes the window.
            EXPECT_TRUE(browser.Printing());
            EXPECT_TRUE(testsupport::WaitForEvents([&] { return finished.count() > 0; }, WaitMs));
            c.window()->BtnCloseClick();
        });
        ASSERT_EQ(finished.count(), 1);
        EXPECT_TRUE(finished.first().first().toBool());
        EXPECT_FALSE(browser.Printing());
        if (qEnvironmentVariableIsSet("ORVANE_REPORTS_SHOTS"))
            QFile::copy(file, qEnvironmentVariable("ORVANE_REPORTS_SHOTS") + "/" + c.name + ".pdf");
        // pdftotext finds characters, not pictures of them, so a page printed as an image would
        // fail here.
        const QString text = PdfText(file);
        EXPECT_TRUE(text.contains("Recent rounds of table D9")) << text.left(300).toStdString();
        EXPECT_TRUE(text.contains("dave"));
        EXPECT_TRUE(text.contains("Winner"));
    }
}

TEST_F(ReportWindowTest, CancelledPrintDialogPrintsNothing) {
    QTemporaryDir dir;
    const QString file = dir.filePath("never.pdf");
    int asked = 0;
    // Sets up a real output file and then declines, so printing that ignored the false return
    // would leave never.pdf behind.
    ReportBrowser::SetPrinterSetupForTesting([&](QPrinter& printer) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return false;
    });
    ReportBrowser& browser = *shared->log->wLog;
    QSignalSpy finished(&browser, &ReportBrowser::PrintFinished);
    shared->log->BtnPrintClick();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(browser.Printing());
    // Leaves time for a print job started by mistake to finish or to write its file.
    QTest::qWait(500);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace
