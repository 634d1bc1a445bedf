#pragma once
// The one wire of the movies' http between a movie's page and the client,
// for both kinds of movie (its other half is player/http-wire.js).
//
// A request: {method, url, headers: [[name, value], ...], body: base64}.
// An answer: {answered, reason, url} and, when answered, {status,
// statusText, redirected, contentType, body: base64}; {elsewhere: true}
// when the page is to make the request itself under the engine's rules.
#include "network/MovieHttp.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace pagewire {

// The page's request as a request, or nothing (with why) when it is not one
// within the caps: only GET and POST, an http or https address, headers that
// are one line each with a name that is a token, a body in strict base64.
// Headers the network stack and the engine own are dropped, not refused.
std::optional<MovieRequest> RequestFromPage(const QJsonObject& request, QString* why = nullptr);

// An answer as the page takes it.
QJsonObject AnswerForPage(const MovieAnswer& answer);

// The caps the page's scripts keep to, handed to them with their scripts.
QJsonObject LimitsForPage();

} // namespace pagewire
