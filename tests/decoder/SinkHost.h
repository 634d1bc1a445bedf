#pragma once
// A host's thread as the decoder library expects one, with no window: it
// shows a picture when the library says one is due (PictureDue) or when the
// last showing said to come back, as a window's event loop does with its
// timer.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace testsupport {

class SinkHost {
  public:
    // `showDue(&drawn)` shows what is due and returns in how many
    // microseconds to call again, or -1.
    explicit SinkHost(std::function<int64_t(int*)> showDue)
        : showDue_(std::move(showDue)), thread_([this] { Run(); }) {}
    ~SinkHost() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    SinkHost(const SinkHost&) = delete;
    SinkHost& operator=(const SinkHost&) = delete;

    // The sink's PictureDue: any thread.
    void Due(int64_t delayUs) {
        {
            std::lock_guard lock(mutex_);
            Plan(Clock::now() + std::chrono::microseconds(delayUs));
        }
        changed_.notify_all();
    }

  private:
    using Clock = std::chrono::steady_clock;

    // Under mutex_: the earlier of the planned call and `at`.
    void Plan(Clock::time_point at) {
        if (!planned_ || at < next_)
            next_ = at;
        planned_ = true;
    }

    void Run() {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            if (!planned_) {
                changed_.wait(lock);
                continue;
            }
            if (Clock::now() < next_) {
                changed_.wait_until(lock, next_);
                continue;
            }
            planned_ = false;
            lock.unlock();
            int drawn = 0;
            const int64_t nextUs = showDue_(&drawn);
            lock.lock();
            if (nextUs >= 0)
                Plan(Clock::now() + std::chrono::microseconds(nextUs));
        }
    }

    std::function<int64_t(int*)> showDue_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool quit_ = false;    // guarded by mutex_
    bool planned_ = false; // guarded by mutex_
    Clock::time_point next_;
    std::thread thread_; // last: started once everything above is made
};

} // namespace testsupport
