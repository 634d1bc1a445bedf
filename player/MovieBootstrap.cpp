#include "player/MovieBridge.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
QString ReadResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
} // namespace

// One function scope around each, so the page sees only the two globals and
// the entry for calls from the client.
QString MovieBootstrapScript(const QString& siteOrigin) {
    // The origin as JSON data, never as script text of its own.
    const QString site =
        QString::fromUtf8(QJsonDocument(QJsonArray{siteOrigin}).toJson(QJsonDocument::Compact));
    return QStringLiteral("(function () {\n'use strict';\nvar OrvaneSite = %1[0];\n").arg(site) +
           ReadResource(QStringLiteral(":/orvane/player/bootstrap.js")) + QStringLiteral("\n})();\n");
}

QString MovieBridgeScript() {
    return QStringLiteral("(function () {\n'use strict';\n") +
           ReadResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n') +
           ReadResource(QStringLiteral(":/orvane/player/bridge.js")) + QStringLiteral("\n})();\n");
}
