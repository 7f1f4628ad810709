// Length of a classic CAN frame on the wire, bit by bit: the frame's bits
// from start of frame to the end of the CRC are laid out as the controller
// sends them, the CRC-15 is computed over them, and the stuff bits the
// controller inserts after five equal bits are counted.  The fixed tail
// (CRC delimiter, ACK slot and delimiter, end of frame, intermission)
// follows unstuffed.
#include "platform/can_transport.h"

namespace {

struct Bits {
    uint8_t bit[160];
    int n = 0;
    void put(uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i) bit[n++] = uint8_t((value >> i) & 1u);
    }
};

// CAN's CRC-15 (polynomial 4599h) over the bits so far.
uint32_t crc15(const Bits &b) {
    uint32_t crc = 0;
    for (int i = 0; i < b.n; ++i) {
        const uint32_t next = b.bit[i] ^ ((crc >> 14) & 1u);
        crc = (crc << 1) & 0x7FFFu;
        if (next) crc ^= 0x4599u;
    }
    return crc;
}

} // namespace

extern "C" unsigned fcan_frame_bits(const fcan_frame *f) {
    if (f == nullptr) return 0;
    const bool ext = (f->flags & FCAN_FLAG_EFF) != 0, rtr = (f->flags & FCAN_FLAG_RTR) != 0;
    const unsigned len = f->len > 8 ? 8 : f->len;
    Bits b;
    b.put(0, 1); // start of frame
    if (ext) {
        b.put((f->id >> 18) & 0x7FFu, 11);
        b.put(1, 1); // SRR
        b.put(1, 1); // IDE
        b.put(f->id & 0x3FFFFu, 18);
        b.put(rtr ? 1 : 0, 1);
        b.put(0, 2); // r1, r0
    } else {
        b.put(f->id & 0x7FFu, 11);
        b.put(rtr ? 1 : 0, 1);
        b.put(0, 2); // IDE, r0
    }
    b.put(f->len > 15 ? 15 : f->len, 4);
    if (!rtr)
        for (unsigned i = 0; i < len; ++i) b.put(f->data[i], 8);
    b.put(crc15(b), 15);

    unsigned stuffed = 0;
    int run = 1;
    uint8_t last = b.bit[0];
    for (int i = 1; i < b.n; ++i) {
        if (b.bit[i] == last) {
            if (++run == 5) {
                // The stuff bit is the complement and starts the next run.
                ++stuffed;
                last = uint8_t(!last);
                run = 1;
            }
        } else {
            last = b.bit[i];
            run = 1;
        }
    }
    // CRC delimiter, ACK slot, ACK delimiter, 7 bits end of frame, 3 bits
    // intermission.
    return unsigned(b.n) + stuffed + 13u;
}
