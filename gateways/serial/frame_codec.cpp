// DLE escapes and the table-driven CRC-16/CCITT-FALSE of converter frames.
#include "gateways/serial/frame_codec.h"

#include <array>

#include "gateways/serial/brisk_proto.h"

namespace {

// One entry per value of the register's high byte: the polynomial applied
// to it eight times.
constexpr std::array<uint16_t, 256> make_table() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            r = static_cast<uint16_t>((r & 0x8000u) ? (r << 1) ^ 0x1021u : r << 1);
        t[i] = r;
    }
    return t;
}

constexpr std::array<uint16_t, 256> kTable = make_table();

} // namespace

extern "C" {

uint16_t brisk_crc_update(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ byte) & 0xFFu]);
}

uint16_t brisk_crc(const uint8_t *data, size_t len) {
    uint16_t crc = BRISK_CRC_INIT;
    for (size_t i = 0; i < len; ++i) crc = brisk_crc_update(crc, data[i]);
    return crc;
}

size_t brisk_frame_encode(const uint8_t *payload, size_t len, uint8_t *out) {
    if (len > BRISK_PAYLOAD_MAX) return 0;
    size_t n = 0;
    out[n++] = BRISK_STX;
    for (size_t i = 0; i < len; ++i) {
        if (payload[i] == BRISK_ETX || payload[i] == BRISK_DLE) out[n++] = BRISK_DLE;
        out[n++] = payload[i];
    }
    out[n++] = BRISK_ETX;
    const uint16_t crc = brisk_crc(out, n);
    out[n++] = static_cast<uint8_t>(crc >> 8);
    out[n++] = static_cast<uint8_t>(crc);
    return n;
}

} // extern "C"
