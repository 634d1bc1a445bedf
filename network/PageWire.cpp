/*
 * Turns a page's JSON into a MovieRequest and a MovieAnswer back into JSON. RequestFromPage checks
 * field by field and stops at the first fault with a short reason, testing the length of a text
 * before converting it. Bodies travel as base64 in both directions, since JSON carries text and
 * not raw bytes. LimitsForPage gives the page the same caps that RequestFromPage applies.
 */
#include "network/PageWire.h"

#include "contracts/FlashAccess.h"
#include "network/RouteLimits.h"

#include <QJsonArray>
#include <QJsonValue>

namespace pagewire {

namespace {

bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    constexpr char Others[] = "!#$%&'*+-.^_`|~";
    // The array includes its closing NUL, which must not count as a token character.
    for (const char o : Others)
        if (o != '\0' && c == o)
            return true;
    return false;
}

bool IsAscii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0x7f)
            return false;
    return true;
}

// A header's name as HTTP spells one: a token, nothing that could end the line.
bool IsHeaderName(const QByteArray& name) {
    if (name.isEmpty())
        return false;
    for (const char c : name)
        if (!IsTokenChar(c))
            return false;
    return true;
}

// A header's value on one line: visible characters, spaces and tabs, and the
// Latin-1 bytes above them; no line break, NUL or other control character.
std::optional<QByteArray> HeaderValue(const QString& value) {
    QByteArray out;
    out.reserve(value.size());
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u > 0xff || (u < 0x20 && u != '\t') || u == 0x7f)
            return std::nullopt;
        out += char(u);
    }
    return out;
}

} // namespace

std::optional<MovieRequest> RequestFromPage(const QJsonObject& request, QString* why) {
    // Fills why only when the caller passed one, and returns the empty result so that each check
    // can end in one line.
    auto refuse = [why](const char* reason) -> std::optional<MovieRequest> {
        if (why)
            *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    const QJsonValue method = request.value(QLatin1String("method"));
    if (!method.isString() || method.toString().size() > routelimits::MaxMethodBytes)
        return refuse("only GET and POST");
    MovieRequest out;
    // Upper-cased before the comparison, so "post" is accepted and the rest of the route can
    // compare with "POST" exactly.
    out.method = method.toString().toUpper().toLatin1();
    if (out.method != "GET" && out.method != "POST")
        return refuse("only GET and POST");
    const QJsonValue url = request.value(QLatin1String("url"));
    if (!url.isString())
        return refuse("no address");
    if (url.toString().size() > routelimits::MaxUrlBytes)
        return refuse("the address is too long");
    // StrictMode leaves a malformed address invalid, where Qt's default mode would try to mend it.
    out.url = QUrl(url.toString(), QUrl::StrictMode);
    if (!flashaccess::IsNetworkAddress(out.url))
        return refuse("not an http address");
    const QJsonValue headers = request.value(QLatin1String("headers"));
    if (!headers.isUndefined() && !headers.isArray())
        return refuse("the headers are not a list");
    // A missing list converts to an empty array, so a request without headers passes.
    const QJsonArray list = headers.toArray();
    if (list.size() > routelimits::MaxRequestHeaders)
        return refuse("too many headers");
    for (const QJsonValue& header : list) {
        // An item that is not an array converts to an empty one and fails the size test.
        const QJsonArray pair = header.toArray();
        if (pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString())
            return refuse("a header is not a name and a value");
        const QString nameText = pair.at(0).toString();
        const QString valueText = pair.at(1).toString();
        if (nameText.size() + valueText.size() > routelimits::MaxHeaderBytes)
            return refuse("a header is too long");
        const QByteArray name = nameText.toLatin1();
        const auto value = HeaderValue(valueText);
        if (!IsAscii(nameText) || !IsHeaderName(name) || !value)
            return refuse("a header is not one line of a name and a value");
        // The network stack's own headers, and the engine's, are never the movie's.
        if (flashaccess::IsForbiddenHeader(name))
            continue;
        out.headers.append({name, *value});
    }
    const QJsonValue body = request.value(QLatin1String("body"));
    if (!body.isUndefined() && !body.isString())
        return refuse("the request body is not base64");
    // A missing body gives an empty text, which decodes to an empty body.
    const QString text = body.toString();
    if (text.size() > routelimits::MaxRequestBodyText)
        return refuse("the request body is too large");
    if (!IsAscii(text))
        return refuse("the request body is not base64");
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return refuse("the request body is not base64");
    // The text cap alone is not exact: it allows 5592408 characters, which without padding decode
    // to 4194306 bytes, two more than the 4194304 allowed.
    if (decoded.decoded.size() > routelimits::MaxRequestBodyBytes)
        return refuse("the request body is too large");
    // A body sent with a GET must still be valid, but is then left out.
    if (out.method == "POST")
        out.body = *decoded;
    return out;
}

QJsonObject AnswerForPage(const MovieAnswer& answer) {
    QJsonObject out;
    out.insert(QLatin1String("answered"), answer.outcome == MovieAnswer::Outcome::Answered);
    out.insert(QLatin1String("reason"), answer.reason);
    out.insert(QLatin1String("url"), answer.url.toString(QUrl::FullyEncoded));
    if (answer.outcome == MovieAnswer::Outcome::Elsewhere)
        out.insert(QLatin1String("elsewhere"), true);
    // Without an answer the page gets no status or body fields at all, so it has to look at
    // answered first.
    if (answer.outcome != MovieAnswer::Outcome::Answered)
        return out;
    out.insert(QLatin1String("status"), answer.status);
    out.insert(QLatin1String("statusText"), QString::fromLatin1(answer.statusText));
    out.insert(QLatin1String("redirected"), answer.redirected);
    out.insert(QLatin1String("contentType"), QString::fromLatin1(answer.contentType));
    out.insert(QLatin1String("body"), QString::fromLatin1(answer.body.toBase64()));
    return out;
}

// Given as doubles, the form of a JavaScript number. The largest, 5592408, is far below 2^53, so
// each arrives exact.
QJsonObject LimitsForPage() {
    return QJsonObject{
        {QLatin1String("maxBodyBytes"), double(routelimits::MaxRequestBodyBytes)},
        {QLatin1String("maxBodyText"), double(routelimits::MaxRequestBodyText)},
        {QLatin1String("maxHeaders"), double(routelimits::MaxRequestHeaders)},
        {QLatin1String("maxHeaderBytes"), double(routelimits::MaxHeaderBytes)},
        {QLatin1String("maxUrlBytes"), double(routelimits::MaxUrlBytes)},
        {QLatin1String("maxMethodBytes"), double(routelimits::MaxMethodBytes)},
        {QLatin1String("pageWaitMs"), double(routelimits::PageWaitMs)},
    };
}

} // namespace pagewire
