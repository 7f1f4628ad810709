// Table-driven CRC-16 with polynomial 1021h (platform/crc16.h).
#include "platform/crc16.h"

#include <array>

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

uint16_t plat_crc16_update(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ byte) & 0xFFu]);
}

uint16_t plat_crc16(uint16_t crc, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; ++i) crc = plat_crc16_update(crc, data[i]);
    return crc;
}

} // extern "C"
