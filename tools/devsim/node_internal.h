/* Helpers shared by the units of the simulated node (node.cpp, node_nmt.cpp,
 * node_sdo.cpp, node_lss.cpp, node_pdo.cpp). */
#ifndef FERRULE_TOOLS_DEVSIM_NODE_INTERNAL_H
#define FERRULE_TOOLS_DEVSIM_NODE_INTERNAL_H

#include <cstddef>
#include <cstdint>

namespace devsim {

// Stateless helpers for little-endian fields, time conversion, object index ranges and bit copies.
// None of them checks buffer bounds, so callers must supply enough bytes.
inline uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

constexpr int64_t ms(int64_t v) { return v * 1000; }

/* Dummy entries that receive PDOs may map: index -> size in bits. */
inline unsigned dummy_bits(uint16_t idx) {
    // The indexes are the CANopen codes of basic data types, such as 5 for an unsigned byte. 0
    // means the index is no dummy entry.
    switch (idx) {
        case 1: return 1;
        case 2:
        case 5: return 8;
        case 3:
        case 6: return 16;
        case 4:
        case 7: return 32;
        default: return 0;
    }
}

inline bool in(uint16_t v, uint16_t lo, uint16_t hi) { return v >= lo && v <= hi; }
inline bool is_rpdo_comm(uint16_t i) { return in(i, 0x1400, 0x15FF); }
inline bool is_rpdo_map(uint16_t i) { return in(i, 0x1600, 0x17FF); }
inline bool is_tpdo_comm(uint16_t i) { return in(i, 0x1800, 0x19FF); }
inline bool is_tpdo_map(uint16_t i) { return in(i, 0x1A00, 0x1BFF); }

// Bits count from the least significant bit of byte 0, and other destination bits are kept.
// Copying 8 bits to bit 12 fills the high half of byte 1 and the low half of byte 2.
inline void copy_bits(const uint8_t *src, size_t src_bit, uint8_t *dst, size_t dst_bit, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        size_t s = src_bit + i, d = dst_bit + i;
        uint8_t bit = (src[s / 8] >> (s % 8)) & 1;
        dst[d / 8] = uint8_t((dst[d / 8] & ~(1u << (d % 8))) | (bit << (d % 8)));
    }
}

} // namespace devsim
#endif
