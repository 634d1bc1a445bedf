#pragma once
// The object a movie page reaches over the web channel. Its methods are called
// by the bootstrap script only; they run on the main thread in the order the
// page called them.
#include <QObject>
#include <QString>

class MovieBridge : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    Q_INVOKABLE void fscommand(const QString& command, const QString& args) {
        emit commandSent(command, args);
    }
    Q_INVOKABLE void addCallback(const QString& name) { emit callbackAdded(name); }

  signals:
    void commandSent(const QString& command, const QString& args);
    void callbackAdded(const QString& name);
};

// Script run in every movie document before the movie's own scripts: defines
// fscommand and ExternalInterface and queues their traffic until the channel
// is up. Calls into the movie go through window.__orvaneInvoke(name, args).
// The script's own part is player/bootstrap.js, compiled into the program.
QString MovieBootstrapScript();
