#pragma once
// A one-way alarm that wakes every poll() of a TcpClient, so that another
// thread can cut short a connect or a read that would otherwise wait out its
// time-out. Once fired it stays fired.
#include "common/UniqueFd.h"

namespace uMain {

class AbortSignal {
  public:
    AbortSignal();
    void Fire() noexcept;
    bool Fired() const noexcept;
    // Readable once fired; for poll().
    int Fd() const noexcept { return fd_.Get(); }

  private:
    common::UniqueFd fd_;
};

} // namespace uMain
