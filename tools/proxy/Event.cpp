#include "Event.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace faultproxy {

Event::Event() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_.Valid())
        throw std::runtime_error("eventfd failed");
}

void Event::Set() {
    const std::uint64_t one = 1;
    // The counter only grows and is never read, so a full counter (EAGAIN) is
    // as good as a successful write: the descriptor is readable either way.
    while (write(fd_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool Event::IsSet() const {
    pollfd p{fd_.Get(), POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

} // namespace faultproxy
