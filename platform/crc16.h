/* CRC-16 with the CCITT polynomial 1021h, most significant bit first, no
 * reflection and no final XOR, table driven.  The initial value tells the
 * variants apart: FFFFh is CRC-16/CCITT-FALSE (the serial converter's
 * frames), 0 is CRC-16/XMODEM (SDO block transfers).  Pure functions. */
#ifndef FERRULE_PLATFORM_CRC16_H
#define FERRULE_PLATFORM_CRC16_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The register after one more byte. */
uint16_t plat_crc16_update(uint16_t crc, uint8_t byte);

/* The register after `len` more bytes ("123456789" from FFFFh gives 29B1h,
 * from 0 gives 31C3h). */
uint16_t plat_crc16(uint16_t crc, const uint8_t *data, size_t len);

#ifdef __cplusplus
}
#endif
#endif
