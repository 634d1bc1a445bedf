#pragma once
// One line per connection event, flushed at once so that a test reading the
// file while the proxy runs sees every line that has happened.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace faultproxy {

class ProxyLog {
  public:
    ProxyLog() = default; // logs nothing
    // Appends to the file; throws std::runtime_error when it cannot be opened.
    explicit ProxyLog(const std::string& path);

    void Line(std::string_view text);

  private:
    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::mutex mutex_; // guards the writes to file_
    std::unique_ptr<std::FILE, Close> file_;
};

} // namespace faultproxy
