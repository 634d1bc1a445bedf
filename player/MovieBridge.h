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
    // A movie's http request (player/route.js, in the wire form of
    // network/PageWire); the player decides whether the page may ask at all
    // and under which rule (network/MovieNetwork performs it), and the
    // answer goes back under the same id through httpAnswered.
    Q_INVOKABLE void httpRequest(int id, const QJsonObject& request) { emit httpRequested(id, request); }
    void Answer(int id, const QJsonObject& answer) { emit httpAnswered(id, answer); }
    // The page gave up on that request (its fetch was aborted).
    Q_INVOKABLE void httpCancel(int id) { emit httpCancelled(id); }

  signals:
    void commandSent(const QString& command, const QString& args);
    void callbackAdded(const QString& name);
    void httpRequested(int id, const QJsonObject& request);
    void httpAnswered(int id, const QJsonObject& answer);
    void httpCancelled(int id);
};

// Script run in the movie's document before the movie's own scripts, in the
// page's world: defines fscommand and ExternalInterface, which post their
// traffic to the bridge's world, and the page's half of the movies' http
// route (player/http-wire.js, player/route.js), which takes a SWF page's
// requests (window.__orvaneHttp) and an HTML movie's fetches with
// credentials. Calls into the movie go through window.__orvaneInvoke(name,
// args). The route's caps come with it, from the client. Its text is
// player/bootstrap.js and the route's files.
QString MovieBootstrapScript();
// Script run in the bridge's world of the same document: the web channel,
// which passes the movie's traffic on, queued until the channel is up. Its
// own part is player/bridge.js, with the wire's checks (player/http-wire.js).
QString MovieBridgeScript();
