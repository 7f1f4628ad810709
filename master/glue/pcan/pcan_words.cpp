// Status words and messages of the PEAK libraries, shared by the PCAN-Basic
// and PCAN-Light glues.
#include "master/glue/pcan/pcan_words.h"
#include "master/cop_api.h"

#include <string.h>

extern "C" {

// BTR0 is the high byte and BTR1 the low one, so 011Ch at index 3 means BTR0 01h and BTR1 1Ch.
// Callers must refuse index 1 before using its 0, as can_start in the PCAN-Basic glue does. The
// extern declaration in the header gives this const array external linkage.
const uint16_t pcan_bit_timing[9] = {0x0014, 0,      0x001C, 0x011C, 0x031C,
                                     0x432F, 0x472F, 0x532F, 0x672F};

namespace {

// The bus-state bits of a status word by library kind (pcan_types.h).
struct bus_bits {
    // `state` collects the bits that may be set without the word counting as an error.
    uint32_t warning, passive, state;
};

// PCAN-Basic has its passive bit above FFh, so it must be added to `state`; otherwise a merely
// passive bus would be taken for a failed call.
bus_bits bits_of(int basic) {
    if (basic) return {PCB_BUSLIGHT | PCB_BUSWARNING, PCB_BUSPASSIVE, 0xFFu | PCB_BUSPASSIVE};
    return {PCB_BUSLIGHT, PCB_BUSHEAVY, 0xFFu};
}

} // namespace

// For 40000h the result is 0 with `basic` set, because the bit is part of `state`, and 1 for
// PCAN-Light, where only the low byte is masked out.
int pcan_word_is_error(uint32_t word, int basic) { return (word & ~bits_of(basic).state) != 0; }

// These are bit tests, so the order of the tests decides which code a word
// with several bits gives.
int16_t pcan_translate_word(uint32_t word, int basic) {
    if (word & PCB_REGTEST) return PCAN_ERR_REGTEST;
    if (word & PCB_NODRIVER) return PCAN_ERR_NODRIVER;
    // The handle field is compared as a whole value. A combination without a case of its own goes
    // on to the tests below and can still end in the catch-all.
    switch (word & PCB_HANDLE_MASK) {
        case PCB_HWINUSE: return PCAN_ERR_HWINUSE;
        case PCB_NETINUSE: return PCAN_ERR_NETINUSE;
        case PCB_ILLHW: return PCAN_ERR_ILLHW;
        case PCB_ILLNET: return PCAN_ERR_ILLNET;
        case PCB_ILLCLIENT: return PCAN_ERR_ILLCLIENT;
        default: break;
    }
    if (word & PCB_RESOURCE) return PCAN_ERR_RESOURCE;
    if (word & PCB_ILLPARAMTYPE) return PCAN_ERR_ILLPARAMTYPE;
    if (word & PCB_ILLPARAMVAL) return PCAN_ERR_ILLPARAMVAL;
    if (basic && (word & PCB_INITIALIZE)) return COP_ERR_NOT_OPEN;
    // Last, so that it catches only error bits no earlier test named. Words with nothing but bus
    // or queue states pass it and give 0.
    if (pcan_word_is_error(word, basic)) return PCAN_ERR_OTHER;
    return COP_OK;
}

uint8_t pcan_status_from_word(uint8_t old_status, uint32_t word, int basic) {
    const bus_bits bits = bits_of(basic);
    // Bus off, warning and passive are dropped here and set again only from the new word, so they
    // disappear once the bus recovers. TP and ML are taken over from the old byte below: with TP
    // set before and a word of 0, TP remains.
    uint8_t s = old_status & (COP_STATUS_CR | COP_STATUS_RE | COP_STATUS_OV);
    if (word & PCB_BUSOFF) s |= COP_STATUS_BO;
    if (word & bits.warning) s |= COP_STATUS_WL;
    if (word & bits.passive) s |= COP_STATUS_BE;
    if ((old_status & COP_STATUS_TP) || (word & (PCB_QXMTFULL | PCB_XMTFULL))) s |= COP_STATUS_TP;
    if ((old_status & COP_STATUS_ML) || (word & (PCB_QOVERRUN | PCB_OVERRUN))) s |= COP_STATUS_ML;
    return s;
}

void pcan_event_from_msg(const pcb_msg *msg, can_event *event, int basic) {
    memset(event, 0, sizeof *event);
    // Compared for equality, not as a bit test, so a type with any further bit set does not count
    // as a standard data frame.
    if (msg->msgtype == PCB_MSGTYPE_STANDARD) {
        event->kind = CAN_EVENT_DATA;
        event->identifier = static_cast<int32_t>(msg->id);
        // The message's length field could exceed the data array; a value of 15 is reported as 8.
        event->length = msg->len > 8 ? 8 : msg->len;
        memcpy(event->data, msg->data, sizeof event->data);
    } else if (msg->msgtype == PCB_MSGTYPE_STATUS) {
        // The status word, most significant byte first: byte 3 carries the
        // low flags, byte 1 the bus-passive bit of PCAN-Basic.
        const bus_bits bits = bits_of(basic);
        // Example: data bytes 00 04 00 00 give 40000h, which sets CAN_STATE_PASSIVE when `basic`
        // is set.
        const uint32_t flags = (uint32_t(msg->data[0]) << 24) | (uint32_t(msg->data[1]) << 16) |
                               (uint32_t(msg->data[2]) << 8) | msg->data[3];
        event->kind = CAN_EVENT_STATUS;
        if (flags & PCB_BUSOFF) event->state |= CAN_STATE_BUSOFF;
        if (flags & bits.warning) event->state |= CAN_STATE_WARNING;
        if (flags & bits.passive) event->state |= CAN_STATE_PASSIVE;
        if (flags & PCB_OVERRUN) event->state |= CAN_STATE_OVERRUN;
    } else {
        event->kind = CAN_EVENT_OTHER;
        // Any type bit besides RTR and EXTENDED fails this test, and the event then carries its
        // kind alone, with `frame` left at 0.
        if (!(msg->msgtype & ~(PCB_MSGTYPE_RTR | PCB_MSGTYPE_EXTENDED))) {
            // A remote or 29-bit frame: for the bus monitor.
            event->frame = 1;
            event->identifier = static_cast<int32_t>(msg->id);
            event->length = msg->len > 8 ? 8 : msg->len;
            // A remote frame carries no data, so its bytes stay zero while the requested length is
            // kept. A 29-bit remote frame gets both flags.
            if (msg->msgtype & PCB_MSGTYPE_RTR) event->flags |= COP_FRAME_RTR;
            else memcpy(event->data, msg->data, sizeof event->data);
            if (msg->msgtype & PCB_MSGTYPE_EXTENDED) event->flags |= COP_FRAME_EXT;
        }
    }
}

void pcan_msg_from_frame(pcb_msg *msg, int32_t identifier, int16_t length, const uint8_t *data,
                         int remote) {
    // Clearing the record first keeps bytes beyond the length at zero, and also the whole data
    // field for a remote frame or null `data`.
    memset(msg, 0, sizeof *msg);
    msg->id = static_cast<uint32_t>(identifier);
    msg->msgtype = remote ? PCB_MSGTYPE_RTR : PCB_MSGTYPE_STANDARD;
    // Clamped before the copy, which relies on it as its bound: -1 becomes 0 and 12 becomes 8.
    msg->len = static_cast<uint8_t>(length < 0 ? 0 : (length > 8 ? 8 : length));
    if (data && !remote) memcpy(msg->data, data, msg->len);
}

int16_t pcan_send_result(uint32_t word, int basic) {
    if (word == PCB_OK) return 0;
    // Tested before the error check, so a word with a full queue and an error bit together gives
    // CAN_SEND_FULL.
    if (word & (PCB_QXMTFULL | PCB_XMTFULL)) return CAN_SEND_FULL;
    if (pcan_word_is_error(word, basic)) return pcan_translate_word(word, basic);
    return 0; // bus states and overruns do not refuse the frame
}

int16_t pcan_status_result(uint32_t word, int basic, uint8_t *load, uint8_t *status) {
    // Leaves before the status byte and the outputs are touched, because pcan_status_from_word
    // expects a word without error.
    if (pcan_word_is_error(word, basic)) return pcan_translate_word(word, basic);
    // The old byte goes in and the new one replaces it, which is how the TP and ML bits last from
    // one query to the next.
    can_status_byte = pcan_status_from_word(can_status_byte, word, basic);
    if (load) *load = can_load_figure;
    if (status) *status = can_status_byte;
    return COP_OK;
}

int16_t pcan_fetch_result(uint32_t word, const pcb_msg *msg, can_event *event, int basic) {
    if (word != PCB_OK) {
        const int16_t r = pcan_translate_word(word, basic);
        // A word other than PCB_OK brings no event, even without an error: an empty receive queue
        // translates to 0 and is returned as nothing fetched. `msg` is not looked at in that case.
        return r < 0 ? r : 0;
    }
    pcan_event_from_msg(msg, event, basic);
    return 1;
}

} // extern "C"
