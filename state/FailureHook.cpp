#include "state/FailureHook.h"

namespace FailureHook {
namespace {
Hook& current() {
    static Hook hook;
    return hook;
}
} // namespace

Hook Set(Hook hook) {
    Hook previous = std::move(current());
    current() = std::move(hook);
    return previous;
}

void Report(std::exception_ptr failure) noexcept {
    try {
        if (current())
            current()(failure);
    } catch (...) {
        // A hook that fails itself must not take the program down with it.
    }
}
} // namespace FailureHook
