/*
 * Appends lines to a file under a mutex, so lines from different threads do not mix.
 */
#include "ProxyLog.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace faultproxy {

// The "e" in the mode keeps child programs from inheriting the descriptor.
ProxyLog::ProxyLog(const std::string& path) : file_(std::fopen(path.c_str(), "ae")) {
    if (!file_)
        throw std::runtime_error("cannot open log " + path + ": " + std::strerror(errno));
}

void ProxyLog::Line(std::string_view text) {
    if (!file_)
        return;
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), file_.get());
    std::fputc('\n', file_.get());
    std::fflush(file_.get());
}

} // namespace faultproxy
