#pragma once
// A minimal HTTP/1.1 exchange over RawExchange, so the tests control every
// byte of the request line (raw or percent-encoded values alike).
#include <map>
#include <string>

struct HttpAnswer {
    int status = 0;                             // 0: no answer or not HTTP
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    // The value of a header (name in lower case), or an empty text.
    std::string Header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string{} : it->second;
    }
};

HttpAnswer ParseAnswer(const std::string& raw);
HttpAnswer Fetch(int port, const std::string& method, const std::string& target, const std::string& body = {},
                 const std::map<std::string, std::string>& headers = {});
