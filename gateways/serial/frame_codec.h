/* Encoding of one converter frame: the DLE escapes and the CRC-16 of the
 * serial converter protocol (brisk_proto.h).  Pure functions, used by the
 * client library and by the converter emulator alike. */
#ifndef FERRULE_GATEWAYS_SERIAL_FRAME_CODEC_H
#define FERRULE_GATEWAYS_SERIAL_FRAME_CODEC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Initial value of the CRC register. */
#define BRISK_CRC_INIT 0xFFFFu

/* CRC-16/CCITT-FALSE (polynomial 1021h, most significant bit first, no
 * reflection, no final XOR): the register after one more byte. */
uint16_t brisk_crc_update(uint16_t crc, uint8_t byte);

/* The CRC of `len` bytes from the initial value ("123456789" gives 29B1h). */
uint16_t brisk_crc(const uint8_t *data, size_t len);

/* Writes the frame of `payload` (`len` bytes, at most BRISK_PAYLOAD_MAX) into
 * `out` (room for BRISK_FRAME_MAX bytes): STX, the escaped payload, ETX and
 * the CRC high and low bytes.  Returns the frame length, 0 when `len` is too
 * long. */
size_t brisk_frame_encode(const uint8_t *payload, size_t len, uint8_t *out);

#ifdef __cplusplus
}
#endif
#endif
