#include "network/PageWire.h"
#include "player/MovieBridge.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString ReadResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The caps the page's scripts keep to, as the client names them: JSON data,
// never script text of its own.
QString Limits() {
    QJsonObject limits = pagewire::LimitsForPage();
    limits.insert(QLatin1String("maxText"), double(MovieBridge::MaxText));
    return QStringLiteral("var OrvaneLimits = Object.freeze(%1);\n")
        .arg(QString::fromUtf8(QJsonDocument(limits).toJson(QJsonDocument::Compact)));
}

QString Scope(const QStringList& parts) {
    QString out = QStringLiteral("(function () {\n'use strict';\n") + Limits();
    for (const QString& part : parts)
        out += ReadResource(part) + QLatin1Char('\n');
    return out + QStringLiteral("})();\n");
}

} // namespace

// One function scope around each, so the page sees only the two globals and
// the entries for calls from the client and for the route.
QString MovieBootstrapScript() {
    return Scope({QStringLiteral(":/orvane/player/http-wire.js"),
                  QStringLiteral(":/orvane/player/bootstrap.js"),
                  QStringLiteral(":/orvane/player/route.js")});
}

QString MovieBridgeScript() {
    return Scope({QStringLiteral(":/qtwebchannel/qwebchannel.js"),
                  QStringLiteral(":/orvane/player/http-wire.js"),
                  QStringLiteral(":/orvane/player/bridge.js")});
}
