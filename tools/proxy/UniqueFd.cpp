/*
 * Closes the descriptor held, if any, before taking the new one.
 */
#include "UniqueFd.h"

#include <unistd.h>

namespace faultproxy {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

} // namespace faultproxy
