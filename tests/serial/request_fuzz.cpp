// Fuzz target: the converter emulator's request handling (link and command
// execution, masterapi replaced by a stub).  Byte 0: bit 0 chooses the mode,
// bits 1-7 the link's faults; byte 1: how the stub's services end.
//   raw mode:      the rest is the line from the host, byte by byte;
//   payload mode:  the rest is a sequence of [length, payload...] requests,
//                  each framed correctly and followed by ENQ and EOT, so that
//                  every command is reached.
// Every reply must be a well-formed frame of at most the longest payload.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "gateways/serial/brisk_proto.h"
#include "gateways/serial/frame_codec.h"
#include "tests/serial/stub_masterapi.h"
#include "tools/converter/commands.h"
#include "tools/converter/link.h"

namespace {

void check(bool ok) {
    if (!ok) abort();
}

// The converter's output: ACK, NAK and whole frames with a correct CRC
// (unless `corrupt` allows a wrong one) and a payload that fits.
void verify(const std::vector<uint8_t> &out, bool corrupt) {
    size_t i = 0;
    while (i < out.size()) {
        const uint8_t b = out[i++];
        if (b == BRISK_ACK || b == BRISK_NAK) continue;
        check(b == BRISK_STX);
        uint16_t crc = brisk_crc_update(BRISK_CRC_INIT, b);
        size_t payload = 0;
        for (;;) {
            check(i < out.size());
            const uint8_t c = out[i++];
            crc = brisk_crc_update(crc, c);
            if (c == BRISK_ETX) break;
            if (c == BRISK_DLE) {
                check(i < out.size());
                crc = brisk_crc_update(crc, out[i++]);
            }
            ++payload;
        }
        check(payload >= 1 && payload <= BRISK_PAYLOAD_MAX);
        check(i + 2 <= out.size());
        const uint16_t got = uint16_t(out[i] << 8 | out[i + 1]);
        i += 2;
        check(corrupt || got == crc);
    }
}

const converter::Identity kIdentity{"firmware", "hardware", "copyright"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    converter::LinkFaults faults;
    faults.hold_ns = int64_t((data[0] >> 1) & 3) * 5000000;
    faults.busy_ns = int64_t((data[0] >> 3) & 3) * 5000000;
    faults.nak_requests = (data[0] >> 5) & 1;
    faults.corrupt_replies = (data[0] >> 6) & 1;
    stub_outcome(data[1]);
    converter::Link link(faults);
    std::vector<uint8_t> out, request;
    int64_t now = 1;

    auto step = [&]() {
        if (link.take_request(request)) {
            uint8_t reply[BRISK_PAYLOAD_MAX];
            converter::Deferred later;
            const size_t n =
                converter::execute(request.data(), request.size(), reply, kIdentity, &later);
            check(n >= 1 && n <= BRISK_PAYLOAD_MAX);
            converter::run_deferred(later);
            link.complete(reply, n, now, out);
        }
        link.tick(now, out);
        verify(out, faults.corrupt_replies != 0);
        out.clear();
    };
    auto feed = [&](uint8_t b) {
        now += 100000;
        link.feed(b, now, out);
        step();
    };

    const uint8_t *p = data + 2;
    const uint8_t *end = data + size;
    if (data[0] & 1) {
        while (p < end) {
            size_t len = *p++;
            if (len > size_t(end - p)) len = size_t(end - p);
            uint8_t frame[BRISK_FRAME_MAX];
            const size_t n = brisk_frame_encode(p, len, frame);
            p += len;
            for (size_t i = 0; i < n; ++i) feed(frame[i]);
            feed(BRISK_ENQ);
            now += 50000000; // past any hold or busy time
            step();
            feed(BRISK_ENQ);
            feed(BRISK_EOT);
        }
    } else {
        while (p < end) feed(*p++);
    }
    now += 1000000000;
    step();
    return 0;
}
