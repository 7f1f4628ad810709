// can-utils log lines: any line parses without harm, and what parses is a
// frame the rest of the program can carry.
#include "app/network/candump_log.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        net::TraceRecord r;
        std::string iface, why;
        if (net::candump_parse(line.c_str(), r, &iface, why)) {
            if (r.frame.len > 8) abort();
            if (!(r.frame.flags & FCAN_FLAG_EFF) && !(r.frame.flags & FCAN_FLAG_ERR) &&
                r.frame.id > 0x7FF)
                abort();
        } else if (why.empty()) {
            abort(); // a refused line always says why
        }
        start = end + 1;
    }
    return 0;
}
