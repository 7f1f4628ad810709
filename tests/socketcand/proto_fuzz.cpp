// socketcand's protocol reader: any bytes, cut anywhere, as messages and
// frames both ways; the same bytes as a beacon.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/remote_buses.h"
#include "platform/socketcand_proto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    scd::Splitter s;
    const size_t cut = size ? data[0] % (size + 1) : 0;
    s.feed(reinterpret_cast<const char *>(data), cut);
    s.feed(reinterpret_cast<const char *>(data) + cut, size - cut);
    // A beacon names at most 16 buses, each a text the list takes back.
    const auto buses =
        plat::parse_beacon(std::string_view(reinterpret_cast<const char *>(data), size));
    if (buses.size() > 16) __builtin_trap();
    for (const std::string &b : buses)
        if (plat::remote_bus_canonical(b) != b) __builtin_trap();
    std::string m;
    while (s.next(m)) {
        if (m.size() > scd::kMessageMax) __builtin_trap();
        fcan_frame f;
        int64_t t;
        if (scd::parse_frame(m, f, t) && (f.len > 8 || scd::frame_message(f, t).empty()))
            __builtin_trap();
        if (scd::parse_send(m, f) && f.len > 8) __builtin_trap();
        if (scd::parse_send(m, f)) {
            fcan_frame again;
            if (!scd::parse_send(scd::send_message(f), again) || again.id != f.id ||
                again.flags != f.flags || again.len != f.len)
                __builtin_trap();
        }
    }
    return 0;
}
