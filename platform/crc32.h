/* CRC-32 as zlib and Ethernet compute it (polynomial 04C11DB7h reflected,
 * initial value and final XOR FFFFFFFFh): the identification of a program
 * image.  Pure function. */
#ifndef FERRULE_PLATFORM_CRC32_H
#define FERRULE_PLATFORM_CRC32_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The CRC of `len` bytes ("123456789" gives CBF43926h); `crc` is the
 * result over the bytes before them (0 to start). */
uint32_t plat_crc32(uint32_t crc, const uint8_t *data, size_t len);

#ifdef __cplusplus
}
#endif
#endif
