// Fuzz target: ferrule-gateway's reading of request lines: the line
// splitter over an arbitrary byte stream, then every line through the
// request reader and the reply formatting.
#include <stddef.h>
#include <stdint.h>

#include "tools/gateway/lines.h"
#include "tools/gateway/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    gateway::LineSplitter lines;
    // Fed in two pieces, so that a line may straddle reads.
    const size_t half = size / 2;
    lines.feed(reinterpret_cast<const char *>(data), half);
    lines.feed(reinterpret_cast<const char *>(data) + half, size - half);
    lines.finish();
    while (lines.has_line()) {
        const gateway::LineSplitter::Line line = lines.take();
        if (line.text.size() > gateway::kLineMax) __builtin_trap();
        gateway::Request r;
        const int e = gateway::parse_request(line.text, r);
        if (e != 0 && e != gateway::kNotSupported && e != gateway::kSyntaxError &&
            e != gateway::kUnsupportedNet && e != gateway::kUnsupportedNode)
            __builtin_trap();
        if (e == 0 && r.command == gateway::Command::Write && r.bytes > 0 &&
            r.data.size() != size_t(r.bytes))
            __builtin_trap(); // a number is written at its type's width
        if (e == 0 && r.length > 8) __builtin_trap();
        const std::string reply =
            gateway::reply_line(r, e ? gateway::error_body(uint32_t(e), false) : "OK");
        if (reply.find('\n') != reply.size() - 1) __builtin_trap(); // one line per reply
        gateway::quoted(line.text);
    }
    return 0;
}
