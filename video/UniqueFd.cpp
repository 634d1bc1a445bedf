/*
 * Closes the descriptor already held before taking over another.
 */
#include "video/UniqueFd.h"

#include <unistd.h>

namespace uMain {

void UniqueFd::Reset(int fd) noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

} // namespace uMain
