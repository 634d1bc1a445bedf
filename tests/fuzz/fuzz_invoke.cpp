// Any bytes as an invoke request: the parser never crashes, and what it
// accepts survives being written out again with every special character
// escaped, so the movie receives exactly the strings it was sent.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "contracts/InvokeParser.h"

namespace {
void Require(bool ok) {
    if (!ok)
        __builtin_trap();
}

QString Escaped(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else if (c == u'"')
            out += QStringLiteral("&quot;");
        else if (c == u'\'')
            out += QStringLiteral("&apos;");
        else
            out += c;
    }
    return out;
}

QString Rewritten(const InvokeCall& call) {
    QString xml = QStringLiteral("<invoke name=\"") + Escaped(call.name) +
                  QStringLiteral("\" returntype=\"xml\"><arguments>");
    for (const QString& arg : call.args)
        xml += QStringLiteral("<string>") + Escaped(arg) + QStringLiteral("</string>");
    return xml + QStringLiteral("</arguments></invoke>");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto fromBytes = ParseInvoke(bytes);
    const auto fromText = ParseInvoke(QString::fromUtf8(bytes));
    Require(fromBytes.has_value() == fromText.has_value());
    if (!fromBytes)
        return 0;
    Require(fromBytes->name == fromText->name && fromBytes->args == fromText->args);
    Require(!fromBytes->name.isEmpty());

    // Lone surrogates cannot survive the UTF-16 to UTF-8 trip, so the rewrite
    // is checked on the text itself.
    const auto again = ParseInvoke(Rewritten(*fromBytes));
    Require(again.has_value());
    Require(again->name == fromBytes->name);
    Require(again->args == fromBytes->args);
    return 0;
}
