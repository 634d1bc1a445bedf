#include "state/FailureHook.h"

namespace failurehook {
namespace {
Hook& Current() {
    static Hook hook;
    return hook;
}
} // namespace

Hook Set(Hook hook) {
    Hook previous = std::move(Current());
    Current() = std::move(hook);
    return previous;
}

void Report(std::exception_ptr failure) noexcept {
    try {
        if (Current())
            Current()(failure);
    } catch (...) {
        // A hook that fails itself must not take the program down with it.
    }
}
} // namespace failurehook
