/*
 * Destruction and move assignment both release through Reset; -1 marks an empty holder.
 */
#pragma once
// Owns one file descriptor and closes it exactly once.
#include <utility>

namespace uMain {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // The source is emptied before Reset runs, so two holders never keep the same descriptor.
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            Reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const noexcept { return fd_; }
    bool Valid() const noexcept { return fd_ >= 0; }
    // Must not be given the descriptor already held: it would be closed, yet kept.
    void Reset(int fd = -1) noexcept;

  private:
    int fd_ = -1;
};

} // namespace uMain
