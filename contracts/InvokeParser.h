#pragma once
// Reads the XML invoke request with which the client calls a function of a
// movie: <invoke name="f" returntype="xml"><arguments><string>a</string>…
// </arguments></invoke>, attribute values in double or single quotes.
// Pure text handling, no Qt beyond QtCore, so it can be fed arbitrary bytes.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

struct InvokeCall {
    QString name;
    QStringList args;
};

// The decoded call, or nothing when the text is not an invoke request.
std::optional<InvokeCall> ParseInvoke(const QString& xml);
// The same for UTF-8 bytes (invalid sequences are replaced, never rejected).
std::optional<InvokeCall> ParseInvoke(const QByteArray& utf8);
