#pragma once
// Where failures that escape a handler on the main thread go. During the login
// they reach the toolkit's standard error box; from the game window's creation
// on, the game window installs a hook that discards them silently.
#include <exception>
#include <functional>
#include <utility>

namespace failurehook {
using Hook = std::function<void(std::exception_ptr)>;

// Replaces the hook; returns the previous one.
Hook Set(Hook hook);

// Hands a caught failure to the current hook; with no hook it is dropped.
void Report(std::exception_ptr failure) noexcept;

// Runs a handler; a failure ends it at the failing step and goes to the hook.
template <class F> void Guard(F&& handler) noexcept {
    try {
        std::forward<F>(handler)();
    } catch (...) {
        Report(std::current_exception());
    }
}
} // namespace failurehook
