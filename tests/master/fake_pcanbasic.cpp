/*
 * Implements the PCAN-Basic entry points on top of one process-wide record instead of hardware. A
 * test sets results and incoming messages through fake(), runs the code that calls the CAN_
 * functions, then inspects what was logged. Reads, value queries and waits leave no entry in the
 * call log. Nothing is locked, so the record and its callers belong on one thread.
 */
#include "tests/master/fake_pcanbasic.h"

#include <string.h>
#include <time.h>

static fake_pcb state;

fake_pcb &fake() { return state; }
// Assigns over the same object, so references from fake() stay valid while scripts, logs and the
// on_write hook are cleared.
void fake_reset() { state = fake_pcb(); }

pcb_msg fake_pcb::data(uint32_t id, std::vector<uint8_t> bytes, uint8_t type) {
    pcb_msg m;
    memset(&m, 0, sizeof m);
    m.id = id;
    m.msgtype = type;
    m.len = static_cast<uint8_t>(bytes.size());
    // The copy stops at eight bytes but len keeps the full size: ten bytes give len 10 with eight
    // stored.
    if (!bytes.empty()) memcpy(m.data, bytes.data(), bytes.size() > 8 ? 8 : bytes.size());
    return m;
}

pcb_msg fake_pcb::status(uint32_t word) {
    pcb_msg m;
    memset(&m, 0, sizeof m);
    m.msgtype = PCB_MSGTYPE_STATUS;
    m.len = 4;
    // Shifts run 24, 16, 8, 0, so 0x01020304 is stored as 1, 2, 3, 4.
    for (int i = 0; i < 4; ++i) m.data[i] = static_cast<uint8_t>(word >> (24 - 8 * i));
    return m;
}

extern "C" {

uint32_t CAN_Initialize(uint16_t channel, uint16_t btr, uint8_t hwtype, uint32_t ioport,
                        uint16_t interrupt) {
    state.calls.push_back("init");
    state.inits.push_back({channel, btr, hwtype, ioport, interrupt});
    return state.init_word;
}

uint32_t CAN_Uninitialize(uint16_t) {
    state.calls.push_back("uninit");
    return PCB_OK;
}

uint32_t CAN_Reset(uint16_t) {
    state.calls.push_back("reset");
    return state.reset_word;
}

uint32_t CAN_GetStatus(uint16_t) {
    state.calls.push_back("status");
    return state.status_word;
}

uint32_t CAN_Read(uint16_t, pcb_msg *msg, pcb_timestamp *ts) {
    if (ts) return PCB_ILLPARAMVAL; // the glue never asks for time stamps
    // Takes precedence over queued messages and repeats until the test clears it; the queue is
    // left alone.
    if (state.read_error) return state.read_error;
    if (state.incoming.empty()) return PCB_QRCVEMPTY;
    *msg = state.incoming.front();
    state.incoming.pop_front();
    return PCB_OK;
}

uint32_t CAN_Write(uint16_t, pcb_msg *msg) {
    state.calls.push_back("write");
    uint32_t word = PCB_OK;
    if (!state.write_words.empty()) {
        word = state.write_words.front();
        state.write_words.pop_front();
    }
    // Logged even when the scripted result is a failure. The hook runs afterwards and may push an
    // answer into incoming for the next CAN_Read.
    state.written.push_back(*msg);
    if (state.on_write) state.on_write(*msg);
    return word;
}

uint32_t CAN_GetValue(uint16_t, uint8_t parameter, void *buffer, uint32_t size) {
    if (state.getvalue_word) return state.getvalue_word;
    const std::string *text = nullptr;
    if (parameter == PCB_CHANNEL_VERSION) text = &state.channel_version;
    if (parameter == PCB_API_VERSION) text = &state.api_version;
    if (text) {
        // The terminator counts: "4.9.9" needs six bytes.
        if (text->size() + 1 > size) return PCB_ILLPARAMVAL;
        memcpy(buffer, text->c_str(), text->size() + 1);
        return PCB_OK;
    }
    if (parameter == PCB_DEVICE_NUMBER && size == 4) {
        memcpy(buffer, &state.device_number, 4);
        return PCB_OK;
    }
    return PCB_ILLPARAMTYPE;
}

uint32_t CAN_WaitForMessage(uint16_t, int64_t timeout_us) {
    ++state.waits;
    if (!state.incoming.empty()) return PCB_OK;
    // Nothing cuts this sleep short, so an empty queue costs the full timeout. 1500000 becomes 1 s
    // and 500000000 ns.
    struct timespec ts = {static_cast<time_t>(timeout_us / 1000000),
                          static_cast<long>(timeout_us % 1000000) * 1000};
    nanosleep(&ts, nullptr);
    return PCB_QRCVEMPTY;
}

} // extern "C"
