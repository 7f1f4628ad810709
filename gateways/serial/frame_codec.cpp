// DLE escapes and the CRC-16/CCITT-FALSE (platform/crc16.h) of converter frames.
#include "gateways/serial/frame_codec.h"

#include "gateways/serial/brisk_proto.h"
#include "platform/crc16.h"

extern "C" {

// Builds a frame in the caller's buffer and checksums the bytes already written there, so a
// receiver stepping the CRC byte by byte reaches the same value.
uint16_t brisk_crc_update(uint16_t crc, uint8_t byte) { return plat_crc16_update(crc, byte); }

uint16_t brisk_crc(const uint8_t *data, size_t len) {
    return plat_crc16(BRISK_CRC_INIT, data, len);
}

size_t brisk_frame_encode(const uint8_t *payload, size_t len, uint8_t *out) {
    // Zero is unambiguous: even an empty payload gives 4 bytes.
    if (len > BRISK_PAYLOAD_MAX) return 0;
    size_t n = 0;
    out[n++] = BRISK_STX;
    for (size_t i = 0; i < len; ++i) {
        // Payload 03h becomes 10h 03h; unescaped, it would end the frame early.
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
