#pragma once
// A one-way latch that any number of threads can wait on with poll(): once set
// it stays readable, so every waiter, present and future, sees it.
#include "UniqueFd.h"

namespace faultproxy {

class Event {
  public:
    Event();
    void set();
    bool isSet() const;
    int fd() const { return fd_.get(); }

  private:
    UniqueFd fd_;
};

} // namespace faultproxy
