/* Helpers shared by the units of the simulated node (node.cpp, node_nmt.cpp,
 * node_sdo.cpp, node_lss.cpp, node_pdo.cpp). */
#ifndef FERRULE_TOOLS_DEVSIM_NODE_INTERNAL_H
#define FERRULE_TOOLS_DEVSIM_NODE_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "platform/co_proto.h"

namespace devsim {

/* Command byte of the stray answers the fault injection sends: an expedited
 * upload answer with one byte. */
constexpr uint8_t kSpuriousAnswer =
    CO_SDO_SCS_UP_INI_RES | CO_SDO_INI_SIZE_EXP | CO_SDO_INI_SIZE_IND | CO_SDO_INI_SIZE_EXP_SET(1);

constexpr int64_t ms(int64_t v) { return v * 1000; }

/* Dummy entries that receive PDOs may map: index -> size in bits. */
inline unsigned dummy_bits(uint16_t idx) {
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
inline bool in_range(uint16_t i, unsigned base) { return in(i, base, base + CO_IDX_PDO_RANGE - 1); }
inline bool is_rpdo_comm(uint16_t i) { return in_range(i, CO_IDX_RPDO_COMM); }
inline bool is_rpdo_map(uint16_t i) { return in_range(i, CO_IDX_RPDO_MAP); }
inline bool is_tpdo_comm(uint16_t i) { return in_range(i, CO_IDX_TPDO_COMM); }
inline bool is_tpdo_map(uint16_t i) { return in_range(i, CO_IDX_TPDO_MAP); }

inline void copy_bits(const uint8_t *src, size_t src_bit, uint8_t *dst, size_t dst_bit, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        size_t s = src_bit + i, d = dst_bit + i;
        uint8_t bit = (src[s / 8] >> (s % 8)) & 1;
        dst[d / 8] = uint8_t((dst[d / 8] & ~(1u << (d % 8))) | (bit << (d % 8)));
    }
}

} // namespace devsim
#endif
