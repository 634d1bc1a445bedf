/*
 * Move-only holder in which a negative number means empty: both moves go through release(), which
 * leaves the source at -1, so two holders never keep the same descriptor.
 */
#pragma once
// Owns one file descriptor and closes it exactly once.
#include <utility>

namespace faultproxy {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    // Descriptor 0 is valid, so it counts as held.
    explicit operator bool() const { return fd_ >= 0; }
    // The caller now has to close the result; a second call returns -1.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

} // namespace faultproxy
