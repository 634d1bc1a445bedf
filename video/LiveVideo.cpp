#include "video/LiveVideo.h"

#include <stdexcept>

namespace uMain {

namespace {
// The published object and the number of feeds that may be looking at it. The
// owner clears the pointer first and then waits for the count to fall to zero,
// so a feed that saw the pointer never outlives the object. The last feed out
// wakes the owner; a feed never waits itself.
std::atomic<LiveVideo*> published{nullptr};
std::atomic<int> feedsInside{0};
} // namespace

LiveVideo::LiveVideo() {
    LiveVideo* expected = nullptr;
    if (!published.compare_exchange_strong(expected, this))
        throw std::logic_error("a live video state already exists");
}

LiveVideo::~LiveVideo() {
    published.store(nullptr);
    // Feeds that come after the store find no object; only those that counted
    // themselves in before it can still be inside.
    for (int inside = feedsInside.load(); inside != 0; inside = feedsInside.load())
        feedsInside.wait(inside);
}

void LiveVideo::Feed() {
    StreamBuf.Feed(PlayPort.load());
}

} // namespace uMain

extern "C" void FeedDecoder(int, unsigned, void*, void*) {
    using namespace uMain;
    feedsInside.fetch_add(1);
    if (LiveVideo* video = published.load())
        video->Feed();
    if (feedsInside.fetch_sub(1) == 1)
        feedsInside.notify_all();
}
