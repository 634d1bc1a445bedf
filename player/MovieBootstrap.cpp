#include "player/MovieBridge.h"

#include <QFile>

namespace {
QString ReadResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
} // namespace

QString MovieBootstrapScript() {
    // One function scope around the channel library and the bootstrap, so the
    // page sees only the two globals (and the entry for calls from the
    // client), none of the channel machinery.
    return QStringLiteral("(function () {\n'use strict';\n") +
           ReadResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n') +
           ReadResource(QStringLiteral(":/orvane/player/bootstrap.js")) + QStringLiteral("\n})();\n");
}
