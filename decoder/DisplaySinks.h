#pragma once
// The display sinks hosts register for their windows, found by the window's
// handle. A handle is only a key here: nothing is ever drawn into a window
// whose host did not hand us a sink for it.
#include "contracts/HikPlayMpeg4.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace hikplay {

// What shows pictures through a sink: the renderer of the port playing into
// the window. Called with the slot held, on the host's thread.
class PictureSource {
  public:
    virtual ~PictureSource() = default;
    // Shows the picture due now, if any; returns in how many microseconds
    // the host should call again, or -1 to wait to be told.
    virtual int64_t ShowDue(const HikDisplaySink& sink, bool* drawn) = 0;
};

// One registered sink. A picture is shown with the slot's lock held (begin,
// convert, end), so unregistering waits for a picture under way and no
// callback reaches a host that has gone; a source detaching waits the same
// way.
class SinkSlot {
  public:
    explicit SinkSlot(const HikDisplaySink& sink) : sink_(sink) {}

    // Runs `body(sink)` with the slot held, unless the host has gone.
    template <typename F> bool With(F&& body) {
        std::lock_guard lock(mutex_);
        if (!alive_)
            return false;
        body(sink_);
        return true;
    }
    void Retire() {
        std::lock_guard lock(mutex_);
        alive_ = false;
    }
    // The source whose pictures the host's ShowDue calls show from now on.
    void Attach(PictureSource* source) {
        std::lock_guard lock(mutex_);
        source_ = source;
    }
    // Lets go of `source` unless another has taken its place; returns once
    // no picture of it is under way.
    void Detach(PictureSource* source) {
        std::lock_guard lock(mutex_);
        if (source_ == source)
            source_ = nullptr;
    }
    int64_t ShowDue(bool* drawn) {
        std::lock_guard lock(mutex_);
        *drawn = false;
        return alive_ && source_ != nullptr ? source_->ShowDue(sink_, drawn) : -1;
    }

  private:
    std::mutex mutex_;
    HikDisplaySink sink_;             // guarded by mutex_
    bool alive_ = true;               // guarded by mutex_
    PictureSource* source_ = nullptr; // guarded by mutex_
};

// Replaces the sink of `window`; a null sink removes it. Returns once no
// callback of the earlier sink is running.
bool RegisterSink(unsigned long window, const HikDisplaySink* sink);
// The sink of `window`, or null.
std::shared_ptr<SinkSlot> FindSink(unsigned long window);
// The host's call: shows what is due in `window` (see Hik_PlayM4_ShowDue).
int64_t ShowDue(unsigned long window, bool* drawn);

} // namespace hikplay
