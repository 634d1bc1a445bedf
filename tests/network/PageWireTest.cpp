// The client's half of the page's request codec: what a page may send as a
// movie's http request, and the clear refusal of everything else.
#include "network/PageWire.h"
#include "network/RouteLimits.h"

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The request most tests start from: valid in every part, so that when a row changes one part and
// gets a refusal, that change is the cause. It is a POST because a GET's body is dropped, and the
// rows about bodies need theirs looked at.
QJsonObject Good() {
    return QJsonObject{{"method", "POST"},
                       {"url", "http://127.0.0.1:82/casino/bet.jsp"},
                       {"headers", QJsonArray{QJsonArray{"Content-Type", "application/x-www-form-urlencoded"},
                                              QJsonArray{"X-Table", "B1"}}},
                       {"body", "dj0x"}}; // "v=1"
}

// Builds a headers list of exactly count pairs. The number added to the name keeps the names
// distinct: Headers(2) gives X-H0 and X-H1, both with empty values. The rows for the cap on
// headers use it at the cap and one above.
QJsonArray Headers(int count, const QString& name = QStringLiteral("X-H"), const QString& value = {}) {
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(QJsonArray{name + QString::number(i), value});
    return out;
}

// One header, as a list of one pair (a braced list of one list would be a copy).
QJsonArray One(const QJsonValue& name, const QJsonValue& value) {
    // The parts come as QJsonValue, not QString, so that a row can also pass a number where a text
    // belongs.
    QJsonArray out;
    out.append(QJsonArray{name, value});
    return out;
}

// The count is of bytes before encoding, not of characters in the text: Base64Of(3) gives the four
// characters "YmJi". Rows built with it therefore test the cap on the decoded body, which is
// separate from the cap on its text.
QString Base64Of(qsizetype bytes) {
    return QString::fromLatin1(QByteArray(bytes, 'b').toBase64());
}

// One case of the table: change edits a fresh valid request in place. It is a std::function
// because some rows' lambdas capture, which a plain function pointer could not hold.
struct Row {
    const char* label;
    std::function<void(QJsonObject&)> change;
    const char* refusal; // a part of the reason given, or nullptr when taken
};

// Runs a table of single changes to a valid request through the parser. Limits are tested on both
// sides where it matters, a value at the cap taken and the next one refused, so a comparison off
// by one shows up here.
TEST(PageWireTest, RequestsOfThePageAreTakenWithinTheCapsAndRefusedOtherwise) {
    // Name and value count together towards this cap. "X-A" takes 3 bytes, so a value of longest -
    // 3 fills the cap exactly and is taken, while longest - 2 is one byte over and refused.
    const qsizetype longest = routelimits::MaxHeaderBytes;
    const Row rows[] = {
        {"a form post", [](QJsonObject&) {}, nullptr},
        {"a GET without headers or body",
         [](QJsonObject& r) {
             // Replaces the whole object, so the headers and body keys are absent rather than
             // empty: both are optional.
             r = QJsonObject{{"method", "GET"}, {"url", "https://site.example/x?y=1"}};
         },
         nullptr},
        {"the method in lower case", [](QJsonObject& r) { r["method"] = "post"; }, nullptr},
        {"PUT", [](QJsonObject& r) { r["method"] = "PUT"; }, "only GET and POST"},
        {"a method that is no string", [](QJsonObject& r) { r["method"] = 1; }, "only GET and POST"},
        {"no method", [](QJsonObject& r) { r.remove("method"); }, "only GET and POST"},
        {"a method with a line break", [](QJsonObject& r) { r["method"] = "GET\r\n"; }, "only GET and POST"},
        {"file:", [](QJsonObject& r) { r["url"] = "file:///etc/passwd"; }, "not an http address"},
        {"the movie scheme", [](QJsonObject& r) { r["url"] = "orvane://m1/movie.dll"; },
         "not an http address"},
        {"data:", [](QJsonObject& r) { r["url"] = "data:text/plain,x"; }, "not an http address"},
        {"ftp:", [](QJsonObject& r) { r["url"] = "ftp://127.0.0.1/x"; }, "not an http address"},
        {"no host", [](QJsonObject& r) { r["url"] = "http:///nohost"; }, "not an http address"},
        {"a relative address", [](QJsonObject& r) { r["url"] = "/casino/bet.jsp"; }, "not an http address"},
        {"an address with a line break", [](QJsonObject& r) { r["url"] = "http://h/x\r\nHost: evil"; },
         "not an http address"},
        {"an address that is no string", [](QJsonObject& r) { r["url"] = QJsonArray{"http://h/"}; },
         "no address"},
        {"an address over the cap",
         [](QJsonObject& r) { r["url"] = "http://h/" + QString(routelimits::MaxUrlBytes, 'a'); },
         "the address is too long"},
        {"CR LF in a header's name", [](QJsonObject& r) { r["headers"] = One("X-A\r\nX-Injected", "1"); },
         "not one line"},
        {"LF ending a header's name", [](QJsonObject& r) { r["headers"] = One("X-A\n", "1"); },
         "not one line"},
        {"CR in a header's value", [](QJsonObject& r) { r["headers"] = One("X-A", "1\r2"); }, "not one line"},
        {"CR LF in a header's value", [](QJsonObject& r) { r["headers"] = One("X-A", "1\r\nX-Injected: 2"); },
         "not one line"},
        {"LF in a header's value", [](QJsonObject& r) { r["headers"] = One("X-A", "1\n2"); }, "not one line"},
        {"NUL in a header's value", [](QJsonObject& r) { r["headers"] = One("X-A", QString(QChar(0))); },
         "not one line"},
        {"a tab in a header's value", [](QJsonObject& r) { r["headers"] = One("X-A", "1\t2"); }, nullptr},
        {"a Latin-1 letter in a header's value",
         [](QJsonObject& r) { r["headers"] = One("X-A", QString(QChar(0xe9))); }, nullptr},
        {"a character beyond Latin-1 in a header's value",
         [](QJsonObject& r) { r["headers"] = One("X-A", QString(QChar(0x20ac))); }, "not one line"},
        {"a space in a header's name", [](QJsonObject& r) { r["headers"] = One("X A", "1"); },
         "not one line"},
        {"a colon in a header's name", [](QJsonObject& r) { r["headers"] = One("X:A", "1"); },
         "not one line"},
        {"an empty header name", [](QJsonObject& r) { r["headers"] = One("", "1"); }, "not one line"},
        {"a header of one part",
         [](QJsonObject& r) {
             // The second header is well formed, which shows that one bad entry refuses the whole
             // request rather than being skipped.
             r["headers"] = QJsonArray{QJsonValue(QJsonArray{"X-A"}), QJsonValue(QJsonArray{"X-B", "1"})};
         },
         "not a name and a value"},
        {"a header of three parts",
         [](QJsonObject& r) {
             r["headers"] = QJsonArray{QJsonArray{"X-A", "1", "2"}};
         },
         "not a name and a value"},
        {"a header as a text", [](QJsonObject& r) { r["headers"] = QJsonArray{QJsonValue("X-A: 1")}; },
         "not a name and a value"},
        {"a header's value as a number", [](QJsonObject& r) { r["headers"] = One("X-A", 1); },
         "not a name and a value"},
        {"headers as an object",
         [](QJsonObject& r) {
             // The same name and value in an object are still refused: the wire's form is a list
             // of pairs.
             r["headers"] = QJsonObject{{"X-A", "1"}};
         },
         "not a list"},
        {"as many headers as the cap",
         [](QJsonObject& r) { r["headers"] = Headers(int(routelimits::MaxRequestHeaders)); }, nullptr},
        {"too many headers",
         [](QJsonObject& r) { r["headers"] = Headers(int(routelimits::MaxRequestHeaders) + 1); },
         "too many headers"},
        {"a header as long as the cap",
         [&](QJsonObject& r) { r["headers"] = One("X-A", QString(longest - 3, 'v')); }, nullptr},
        {"a header over the cap",
         [&](QJsonObject& r) { r["headers"] = One("X-A", QString(longest - 2, 'v')); }, "too long"},
        {"broken base64", [](QJsonObject& r) { r["body"] = "dj0x$$"; }, "not base64"},
        {"base64 with a line break", [](QJsonObject& r) { r["body"] = "dj0x\r\nZm9v"; }, "not base64"},
        {"base64 of characters beyond Latin-1",
         [](QJsonObject& r) { r["body"] = QString(QChar(0x20ac)) + "j0x"; }, "not base64"},
        {"a body that is no text", [](QJsonObject& r) { r["body"] = 3; }, "not base64"},
        {"a body as large as the cap",
         [](QJsonObject& r) { r["body"] = Base64Of(routelimits::MaxRequestBodyBytes); }, nullptr},
        {"a body over the cap",
         [](QJsonObject& r) { r["body"] = Base64Of(routelimits::MaxRequestBodyBytes + 1); }, "too large"},
        {"a body's text over the cap",
         [](QJsonObject& r) { r["body"] = QString(routelimits::MaxRequestBodyText + 4, 'A'); }, "too large"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Built anew for each row, so no change carries over into the next one.
        QJsonObject request = Good();
        row.change(request);
        // Also new for each row: a reason left from an earlier refusal could otherwise satisfy the
        // text check below.
        QString why;
        const auto parsed = pagewire::RequestFromPage(request, &why);
        // A row without a refusal must be taken and any other must not. The check does not stop
        // the test, so one failing row leaves the rest to run.
        EXPECT_EQ(parsed.has_value(), row.refusal == nullptr) << why.toStdString();
        // Being refused is not enough: the reason must be the expected one, or a row could pass
        // because some other rule caught it first.
        if (row.refusal != nullptr)
            EXPECT_TRUE(why.contains(QLatin1String(row.refusal))) << why.toStdString();
    }
}

// Checks what the parser hands on for a request it takes: the body decoded byte for byte, the
// page's own headers in their order, and the reserved ones left out without a refusal.
TEST(PageWireTest, ATakenRequestIsWhatThePageSent) {
    QJsonObject request = Good();
    request["headers"] =
        QJsonArray{QJsonArray{"Content-Type", "application/octet-stream"}, QJsonArray{"X-Table", "B1\t2"},
                   // The network stack's and the engine's own: dropped, not refused.
                   QJsonArray{"Cookie", "JSESSIONID=forged"}, QJsonArray{"Host", "evil.example"},
                   QJsonArray{"Content-Length", "1"}, QJsonArray{"Sec-Fetch-Site", "none"}};
    // The length is given because the data starts with a NUL, where a plain C string would end.
    // The bytes are ones that handling as text would lose or change.
    request["body"] = QString::fromLatin1(QByteArray("\x00\xff\x80\n\r", 5).toBase64());
    // The reason is optional: a caller that does not need it leaves the second argument out.
    const auto parsed = pagewire::RequestFromPage(request);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->method, "POST");
    EXPECT_EQ(parsed->url, QUrl("http://127.0.0.1:82/casino/bet.jsp"));
    EXPECT_EQ(parsed->body, QByteArray("\x00\xff\x80\n\r", 5));
    // Of the six headers sent, four are dropped and two remain. This must stop the test on
    // failure, as the lines below index into the list.
    ASSERT_EQ(parsed->headers.size(), 2);
    EXPECT_EQ(parsed->headers[0],
              std::make_pair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    EXPECT_EQ(parsed->headers[1], std::make_pair(QByteArray("X-Table"), QByteArray("B1\t2")));

    // A GET carries no body, whatever the page sent.
    request["method"] = "GET";
    // Only the method differs from the request above, so the body is still there in the JSON and
    // is dropped without a refusal.
    const auto get = pagewire::RequestFromPage(request);
    ASSERT_TRUE(get);
    EXPECT_TRUE(get->body.isEmpty());
}

// Covers the other direction, the JSON the page receives: an answer with its status and body, a
// failure with its reason only, and the limits the page is to apply itself.
TEST(PageWireTest, AnswersAndTheCapsAsThePageTakesThem) {
    MovieAnswer answer;
    answer.outcome = MovieAnswer::Outcome::Answered;
    // A redirect status still counts as answered: the outcome decides that, not the status.
    answer.status = 302;
    answer.statusText = "Found";
    answer.url = QUrl("http://127.0.0.1:82/x");
    answer.contentType = "text/plain";
    answer.body = QByteArray("\x00\x01", 2);
    const QJsonObject page = pagewire::AnswerForPage(answer);
    EXPECT_TRUE(page["answered"].toBool());
    EXPECT_EQ(page["status"].toInt(), 302);
    // The bytes 00 01 encode to "AAE=", so a leading NUL does not cut the body short.
    EXPECT_EQ(page["body"].toString(), "AAE=");
    // The key is to be absent here, not merely false.
    EXPECT_FALSE(page.contains("elsewhere"));

    for (const auto outcome :
         {MovieAnswer::Outcome::Refused, MovieAnswer::Outcome::Failed, MovieAnswer::Outcome::Elsewhere}) {
        MovieAnswer none;
        none.outcome = outcome;
        none.reason = QStringLiteral("why");
        // Set on purpose, so that the missing body below is the conversion's doing and not just an
        // empty field.
        none.body = "not sent";
        const QJsonObject out = pagewire::AnswerForPage(none);
        EXPECT_FALSE(out["answered"].toBool());
        EXPECT_EQ(out["reason"].toString(), "why");
        EXPECT_FALSE(out.contains("body"));
        // An absent key reads as false, so this holds for Refused and Failed whether the key is
        // left out or false. Only Elsewhere must set it.
        EXPECT_EQ(out["elsewhere"].toBool(), outcome == MovieAnswer::Outcome::Elsewhere);
    }

    const QJsonObject limits = pagewire::LimitsForPage();
    // toInteger gives 0 for a missing key or one that is no number, so a misspelt or dropped limit
    // fails against its non-zero cap.
    EXPECT_EQ(limits["maxBodyBytes"].toInteger(), routelimits::MaxRequestBodyBytes);
    EXPECT_EQ(limits["maxBodyText"].toInteger(), routelimits::MaxRequestBodyText);
    EXPECT_EQ(limits["maxHeaders"].toInteger(), routelimits::MaxRequestHeaders);
    EXPECT_EQ(limits["maxHeaderBytes"].toInteger(), routelimits::MaxHeaderBytes);
    EXPECT_EQ(limits["maxUrlBytes"].toInteger(), routelimits::MaxUrlBytes);
    // The page must wait longer than the client's own time for an answer. Otherwise it could give
    // up on a request just before the client reports the result or the failure.
    EXPECT_GT(limits["pageWaitMs"].toInteger(), routelimits::AnswerTimeMs);
}

} // namespace
