#include "video/AbortSignal.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace uMain {

AbortSignal::AbortSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_.Valid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

void AbortSignal::Fire() noexcept {
    const uint64_t one = 1;
    // The counter never saturates with the few firings a receiver sees, and a
    // failed write would leave it readable from an earlier firing anyway.
    [[maybe_unused]] ssize_t written = ::write(fd_.Get(), &one, sizeof one);
}

bool AbortSignal::Fired() const noexcept {
    pollfd p{fd_.Get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

} // namespace uMain
