#pragma once
// Waiting in tests that have no event loop to run: the condition is looked at
// every 10 ms from the calling thread.
#include <chrono>
#include <thread>

namespace testsupport {

// Polls until the condition holds or the time is up; the final result.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace testsupport
