#pragma once
// Waiting in window tests: the calling thread runs its event loop until the
// condition holds. QTest's own wait sleeps 10 ms after every round of events,
// so a test waiting for a thousand messages, each a round trip to the web
// engine's processes, waited ten seconds on its own sleeps, and a page that
// loads its files through the client's scheme took seconds to come up. Here
// each event is handled as it comes and the condition looked at after each
// round.
// Not for conditions that cost much (X queries, screen grabs) in a test whose
// own thread serves many events: the whole-client tests, whose site serves
// thousands of requests a second, look every 10 ms with QTest's wait.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

namespace testsupport {

template <typename Condition> [[nodiscard]] bool WaitForEvents(Condition condition, int timeoutMs = 5000) {
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    // A condition that no event of this thread announces (another thread's
    // state, the screen's pixels) is still looked at every 10 ms.
    QTimer tick;
    tick.start(10);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // As the main loop would: objects let go with deleteLater go now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace testsupport
