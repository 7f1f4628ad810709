#include "app/online/FrameTap.h"

#include <algorithm>
#include <deque>
#include <map>

#include "masterapi/masterapi.h"
#include "platform/hrtime.h"

namespace {

struct Reader {
    size_t capacity;
    bool everything = false;
    std::deque<CTapFrame> frames;
    uint64_t dropped = 0;
};

std::map<int, Reader> g_readers;
int g_next = 0;
int32_t g_lastError = 0;
int g_held = 0;
bool g_monitor = false; // the driver's bus monitor runs for us

constexpr int32_t kReceiverEmpty = -30;

void Put(const CTapFrame &f) {
    for (auto &[id, r] : g_readers) {
        if (f.Flags != 0 && !r.everything) continue;
        if (r.frames.size() >= r.capacity) {
            ++r.dropped;
            continue;
        }
        r.frames.push_back(f);
    }
}

// Reads the driver's bus monitor, starting it when it does not run (a
// driver loaded anew starts without).  False when the driver has none.
bool PumpMonitor(size_t &n) {
    CANopenBusFrame buf[512];
    for (int round = 0; round < 2; ++round) {
        if (!g_monitor && !CANopenMonitorBus(1)) return false;
        g_monitor = true;
        int32_t count = 0;
        uint32_t lost = 0;
        bool ok = true;
        while ((ok = CANopenReadBus(buf, 512, &count, &lost) != 0) && count > 0) {
            for (auto &[id, r] : g_readers) r.dropped += lost;
            lost = 0;
            for (int32_t i = 0; i < count; ++i) {
                CTapFrame f;
                f.TimeUs = buf[i].TimeUs;
                f.Id = buf[i].Id;
                f.Length = buf[i].Length > 8 ? 8 : buf[i].Length;
                f.Flags = buf[i].Flags;
                std::copy(buf[i].Data, buf[i].Data + 8, f.Data);
                Put(f);
                ++n;
            }
            if (count < 512) break;
        }
        if (ok) {
            for (auto &[id, r] : g_readers) r.dropped += lost;
            // The queue is nobody's now: keep it from filling up.
            if (!g_held) CANopenClearQueue();
            g_lastError = kReceiverEmpty;
            return true;
        }
        g_monitor = false; // stopped under us: start it once more
    }
    return false;
}

} // namespace

namespace FrameTap {

int Open(size_t capacity, bool everything) {
    if (g_readers.empty()) {
        CANopenClearQueue(); // an already empty queue is fine
        // From now on: the services that run before the first pump fetch
        // frames too.
        g_monitor = CANopenMonitorBus(1) != 0;
    }
    const int id = g_next++;
    Reader &r = g_readers[id];
    r.capacity = capacity ? capacity : 1;
    r.everything = everything;
    return id;
}

void Close(int reader) {
    g_readers.erase(reader);
    if (g_readers.empty() && g_monitor) {
        CANopenMonitorBus(0);
        g_monitor = false;
    }
}

void Deliver(const CTapFrame &f) {
    if (g_monitor) return;
    Put(f);
}

void Hold(bool on) { g_held += on ? 1 : (g_held > 0 ? -1 : 0); }

bool Monitoring() { return g_monitor; }

size_t Pump() {
    size_t n = 0;
    if (g_readers.empty()) return 0;
    if (PumpMonitor(n)) return n;
    if (g_held) return 0;
    CTapFrame f;
    int16_t len = 0;
    uint16_t id = 0;
    while (CANopenReadQueue(&id, &len, f.Data)) {
        f.TimeUs = plat_now_us();
        f.Id = id;
        f.Length = uint8_t(len < 0 ? 0 : len > 8 ? 8 : len);
        Put(f);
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
