#include "app/online/FrameTap.h"

#include <deque>
#include <map>

#include "masterapi/masterapi.h"
#include "platform/hrtime.h"

namespace {

struct Reader {
    size_t capacity;
    std::deque<CTapFrame> frames;
    uint64_t dropped = 0;
};

std::map<int, Reader> g_readers;
int g_next = 0;
int32_t g_lastError = 0;
int g_held = 0;

} // namespace

namespace FrameTap {

int Open(size_t capacity) {
    if (g_readers.empty()) CANopenClearQueue(); // an already empty queue is fine
    const int id = g_next++;
    g_readers[id].capacity = capacity ? capacity : 1;
    return id;
}

void Close(int reader) { g_readers.erase(reader); }

void Deliver(const CTapFrame &f) {
    for (auto &[id, r] : g_readers) {
        if (r.frames.size() >= r.capacity) {
            ++r.dropped;
            continue;
        }
        r.frames.push_back(f);
    }
}

void Hold(bool on) { g_held += on ? 1 : (g_held > 0 ? -1 : 0); }

size_t Pump() {
    if (g_held) return 0;
    size_t n = 0;
    CTapFrame f;
    int16_t len = 0;
    while (CANopenReadQueue(&f.Id, &len, f.Data)) {
        f.TimeUs = plat_now_us();
        f.Length = uint8_t(len < 0 ? 0 : len > 8 ? 8 : len);
        Deliver(f);
        ++n;
    }
    g_lastError = CANopenGetLastError();
    return n;
}

size_t Read(int reader, CTapFrame *out, size_t max) {
    auto it = g_readers.find(reader);
    if (it == g_readers.end()) return 0;
    if (it->second.frames.empty()) Pump();
    std::deque<CTapFrame> &q = it->second.frames;
    size_t n = 0;
    while (n < max && !q.empty()) {
        out[n++] = q.front();
        q.pop_front();
    }
    return n;
}

int32_t LastError() { return g_lastError; }

uint64_t Dropped(int reader) {
    auto it = g_readers.find(reader);
    return it == g_readers.end() ? 0 : it->second.dropped;
}

} // namespace FrameTap
