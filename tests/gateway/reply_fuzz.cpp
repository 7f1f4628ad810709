// Fuzz target: the gateway client's evaluators and Base64 decoding over
// arbitrary reply lines.  The first byte chooses the buffer sizes and which
// out-value addresses are missing; the rest is the line (cut at the
// client's 1023 characters, as the transport delivers it).
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <vector>

#include "gateways/tcp/base64.h"
#include "gateways/tcp/tcp_eval.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    const size_t n = size - 1 > 1023 ? 1023 : size - 1;
    std::vector<char> line(data + 1, data + 1 + n);
    line.push_back('\0');
    const char *text = line.data();
    const bool drop = choice & 0x80; // leave out an out-value address
    const int16_t small = int16_t(choice & 0x0F);

    uint32_t abort = 0;
    tcp_eval_plain(text);
    tcp_eval_write(text, &abort);
    uint32_t value = 0;
    for (int bits : {8, 16, 32})
        for (int is_signed : {0, 1})
            tcp_eval_number(text, bits, is_signed, drop ? nullptr : &value, &abort);

    // Buffers exactly as large as the sizes given, so that the sanitizer
    // sees any byte written beyond them.
    std::vector<uint8_t> domain(static_cast<size_t>(small));
    int16_t length = 0;
    tcp_eval_domain(text, drop ? nullptr : &length, domain.data(), small, &abort);
    std::vector<char> buffer(size_t(small) + (choice & 0x40 ? 0 : 1));
    tcp_eval_text(text, buffer.empty() ? nullptr : buffer.data(), int16_t(buffer.size()), &abort);
    if (!buffer.empty() && buffer.size() > 0 &&
        std::memchr(buffer.data(), 0, buffer.size()) == nullptr)
        __builtin_trap(); // the text must always end inside the buffer

    uint16_t id = 0;
    uint8_t frame[8];
    tcp_eval_message(text, drop ? nullptr : &id, &length, frame);
    length = int16_t(choice & 0x30 ? 0 : 8);
    tcp_eval_remote(text, &length, drop ? nullptr : frame);

    size_t total = 0;
    const char *end = nullptr;
    const int stored = b64_decode(text, domain.data(), small, &total, &end);
    if (stored < 0 || stored > small || end < text || end > text + n) __builtin_trap();
    const char *p = text;
    uint64_t v;
    tcp_number(&p, 8 + (choice & 0x38), choice & 1, &v);
    tcp_scan_word(&p);
    tcp_line_sequence(text);
    return 0;
}
