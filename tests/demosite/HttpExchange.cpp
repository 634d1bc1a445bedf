/*
 * Builds a request as text, passes it to RawExchange and splits the reply into status, headers and
 * body. Fetch does all three steps; tests that need broken requests call RawExchange and
 * ParseAnswer themselves. Nothing is encoded or checked on the way out, and the body is kept as
 * received.
 */
#include "HttpExchange.h"

#include "DemoSiteProcess.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

HttpAnswer ParseAnswer(const std::string& raw) {
    HttpAnswer answer;
    if (raw.rfind("HTTP/1.", 0) != 0)
        return answer;
    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos)
        return answer;
    answer.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
    std::size_t line = raw.find("\r\n") + 2;
    // The last header's line break is the one found at end, so the next start lies past end and
    // the loop stops. A repeated header keeps its last value.
    while (line < end) {
        const std::size_t next = raw.find("\r\n", line);
        const std::string header = raw.substr(line, next - line);
        const std::size_t colon = header.find(':');
        if (colon != std::string::npos) {
            std::string name = header.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            answer.headers[name] = header.substr(header.find_first_not_of(' ', colon + 1));
        }
        line = next + 2;
    }
    answer.body = raw.substr(end + 4);
    return answer;
}

HttpAnswer Fetch(int port, const std::string& method, const std::string& target, const std::string& body,
                 const std::map<std::string, std::string>& headers) {
    std::string request = method + " " + target + " HTTP/1.1\r\nConnection: close\r\n";
    if (!headers.count("Host"))
        request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    // An empty POST still announces a length of 0.
    if (!body.empty() || method == "POST") {
        if (!headers.count("Content-Type"))
            request += "Content-Type: application/x-www-form-urlencoded\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return ParseAnswer(RawExchange(port, request + "\r\n" + body));
}
