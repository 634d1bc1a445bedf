#pragma once
// The object a movie page reaches over the web channel. Its methods are called
// by the bridge's script only (player/bridge.js, in a script world of its
// own); they run on the main thread in the order the page called them.
#include <QJsonObject>
#include <QObject>
#include <QString>

class MovieBridge : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // No site's command, argument or callback name comes near this many
    // characters (the longest a movie is known to take back and forth is a
    // call's 100 kB argument, about 120 k characters as JSON); what lies
    // beyond is dropped, here and in the page's scripts, so a movie cannot
    // make the client copy megabytes per command.
    static constexpr qsizetype MaxText = 256 * 1024;

    Q_INVOKABLE void fscommand(const QString& command, const QString& args) {
        emit commandSent(command.left(MaxText), args.left(MaxText));
    }
    Q_INVOKABLE void addCallback(const QString& name) { emit callbackAdded(name.left(MaxText)); }
    // A fetch of the movie's with the site's session (see SiteRequests).
    Q_INVOKABLE void request(double id, const QString& method, const QString& url, const QString& body,
                             const QString& contentType) {
        emit requestSent(qint64(id), method.left(MaxText), url.left(MaxText), body.left(MaxText),
                         contentType.left(MaxText));
    }
    // A SWF movie's http request (player/swf/flash-network.js); the player
    // decides whether the page may ask at all (FlashNetwork performs it), and
    // the answer goes back under the same id through httpAnswered.
    Q_INVOKABLE void httpRequest(int id, const QJsonObject& request) { emit httpRequested(id, request); }
    void Answer(int id, const QJsonObject& answer) { emit httpAnswered(id, answer); }

  signals:
    void commandSent(const QString& command, const QString& args);
    void callbackAdded(const QString& name);
    void requestSent(qint64 id, const QString& method, const QString& url, const QString& body,
                     const QString& contentType);
    void httpRequested(int id, const QJsonObject& request);
    void httpAnswered(int id, const QJsonObject& answer);
};

// Script run in the movie's document before the movie's own scripts, in the
// page's world: defines fscommand and ExternalInterface, which post their
// traffic to the bridge's world. Calls into the movie go through
// window.__orvaneInvoke(name, args); answers to the session's requests
// through window.__orvaneAnswer(id, status, contentType, body). siteOrigin is
// the site's server whose credentialed fetches go through the client (empty:
// none). Its text is player/bootstrap.js.
QString MovieBootstrapScript(const QString& siteOrigin);
// Script run in the bridge's world of the same document: the web channel,
// which passes the movie's traffic on, queued until the channel is up. Its
// own part is player/bridge.js.
QString MovieBridgeScript();
