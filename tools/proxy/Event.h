#pragma once
// A one-way latch that any number of threads can wait on with poll(): once set
// it stays readable, so every waiter, present and future, sees it.
#include "common/UniqueFd.h"

namespace faultproxy {

using common::UniqueFd;

class Event {
  public:
    Event();
    void Set();
    bool IsSet() const;
    int Fd() const { return fd_.Get(); }

  private:
    UniqueFd fd_;
};

} // namespace faultproxy
