#include "decoder/DisplaySinks.h"

#include <unordered_map>

namespace hikplay {
namespace {

struct SinkTable {
    std::mutex mutex;
    std::unordered_map<unsigned long, std::shared_ptr<SinkSlot>> byWindow; // guarded by mutex
};

// Never destroyed, like the port table: a host's thread may still look a sink
// up while static destructors run at exit.
SinkTable& Sinks() {
    static auto* table = new SinkTable;
    return *table;
}

} // namespace

bool RegisterSink(unsigned long window, const HikDisplaySink* sink) {
    if (window == 0)
        return false;
    if (sink != nullptr &&
        (sink->BeginPicture == nullptr || sink->EndPicture == nullptr || sink->PictureDue == nullptr))
        return false;
    std::shared_ptr<SinkSlot> earlier;
    {
        SinkTable& table = Sinks();
        std::lock_guard lock(table.mutex);
        auto it = table.byWindow.find(window);
        if (it != table.byWindow.end()) {
            earlier = std::move(it->second);
            table.byWindow.erase(it);
        }
        if (sink != nullptr)
            table.byWindow.emplace(window, std::make_shared<SinkSlot>(*sink));
    }
    // Outside the table's lock: a picture under way may take a while, and
    // other windows' lookups need not wait for it.
    if (earlier)
        earlier->Retire();
    return true;
}

std::shared_ptr<SinkSlot> FindSink(unsigned long window) {
    SinkTable& table = Sinks();
    std::lock_guard lock(table.mutex);
    auto it = table.byWindow.find(window);
    return it == table.byWindow.end() ? nullptr : it->second;
}

int64_t ShowDue(unsigned long window, bool* drawn) {
    *drawn = false;
    const std::shared_ptr<SinkSlot> slot = FindSink(window);
    return slot ? slot->ShowDue(drawn) : -1;
}

} // namespace hikplay
