// Bit rate of SJA1000 bit-timing registers, for the stand-ins that are
// programmed with them (VCI BT0/BT1, PCAN-Light BTR0/BTR1) and pass the
// rate on to their transport participant.
#ifndef FERRULE_PLATFORM_VENDORS_COMMON_BIT_TIMING_H
#define FERRULE_PLATFORM_VENDORS_COMMON_BIT_TIMING_H

#include <stdint.h>

namespace standin {

// A controller clocked at 16 MHz: 8 MHz / ((BRP + 1) * (1 + TSEG1 + 1 +
// TSEG2 + 1)) bit/s, rounded.  BT0 = SJW and BRP, BT1 = SAM, TSEG2, TSEG1.
inline uint32_t sja1000_bitrate(uint8_t bt0, uint8_t bt1) {
    const uint32_t brp = (bt0 & 0x3Fu) + 1;
    const uint32_t tseg1 = (bt1 & 0x0Fu) + 1;
    const uint32_t tseg2 = ((bt1 >> 4) & 0x07u) + 1;
    const uint32_t quanta = brp * (1 + tseg1 + tseg2);
    return (8000000 + quanta / 2) / quanta;
}

} // namespace standin
#endif
