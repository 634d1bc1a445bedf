#pragma once
// The caps of the movies' http, named once: the client keeps to them, and
// the page's scripts get them from here (pagewire::LimitsForPage) instead of
// copies of their own.
#include <QtGlobal>

namespace routelimits {

// An answer the size of a large sub-movie (a few MB) is ordinary; a movie
// asking for more than this is not playing a table.
inline constexpr qsizetype MaxAnswerBytes = 32 * 1024 * 1024;
// Uploads of that era were form posts and small raw bodies.
inline constexpr qsizetype MaxRequestBodyBytes = 4 * 1024 * 1024;
// The same body as the page sends it, in base64.
inline constexpr qsizetype MaxRequestBodyText = (MaxRequestBodyBytes + 2) / 3 * 4;
inline constexpr qsizetype MaxRequestHeaders = 64;
inline constexpr qsizetype MaxHeaderBytes = 8 * 1024; // name and value of one
inline constexpr qsizetype MaxUrlBytes = 64 * 1024;
inline constexpr qsizetype MaxMethodBytes = 16;
// Requests of one movie under way at once; the next ones wait their turn.
inline constexpr int MaxConcurrentRequests = 8;
// Requests of one movie waiting for a turn; beyond, a request fails at once.
inline constexpr int MaxQueuedRequests = 256;
// From the movie's request to its answer, waiting for a turn and the
// server's policy included: however the answer comes, it is whole by then.
inline constexpr int AnswerTimeMs = 30000;
// A transfer that brings nothing for this long ends.
inline constexpr int IdleTimeMs = 10000;
// A server's policy file: fetched within this time, and when it could not be
// had (no answer, no policy, a broken one), not asked for again for this long.
inline constexpr int PolicyTimeMs = 10000;
inline constexpr int PolicyRetryMs = 10000;
// Redirects followed for one request; each hop is checked anew.
inline constexpr int MaxRedirects = 5;
// The page gives up on a request the client never took (a document the
// client no longer answers) after this long; longer than any answer takes.
inline constexpr int PageWaitMs = 2 * AnswerTimeMs;

} // namespace routelimits
