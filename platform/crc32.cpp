/*
 * Runs a reflected CRC-32 one byte at a time through a 256-entry table built during static
 * initialization.
 */
#include "platform/crc32.h"

namespace {

struct Table {
    uint32_t v[256];
    Table() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};

const Table kTable;

} // namespace

extern "C" uint32_t plat_crc32(uint32_t crc, const uint8_t *data, size_t len) {
    // Undoes the previous call's final inversion so chunks chain; a starting 0 becomes FFFFFFFFh.
    uint32_t c = ~crc;
    for (size_t i = 0; i < len; ++i) c = kTable.v[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    return ~c;
}
