#pragma once
// A movie's http request and its end, as the route takes and gives them.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <utility>

struct MovieRequest {
    QByteArray method; // GET or POST
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

struct MovieAnswer {
    // Answered: the server's answer, whatever its status. Refused: the rules
    // do not let the movie read it (nothing was sent to the server, or the
    // redirect that led there was not followed). Failed: no answer came
    // (network error, a cap, the time for an answer). Elsewhere: not the
    // client's to make; the page makes it under the engine's own rules.
    enum class Outcome { Answered, Refused, Failed, Elsewhere };
    Outcome outcome = Outcome::Failed;
    QString reason; // why not answered, for the page's console
    int status = 0;
    QByteArray statusText;
    QUrl url; // where the answer came from, after redirects
    bool redirected = false;
    QByteArray contentType;
    QByteArray body;
};
