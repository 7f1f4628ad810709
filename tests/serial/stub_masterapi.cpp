// A masterapi stand-in for the converter's request fuzz target: every
// service succeeds or fails as stub_outcome says, and fills its out-values
// with a pattern, so that every reply form of the converter is reached
// without a bus.
#include <string.h>

#include "masterapi/masterapi.h"
#include "tests/serial/stub_masterapi.h"

namespace {
// Set once and then used by every service until the next stub_outcome. The remainder by 6 picks
// the result, so 0, 6 and 12 all succeed, and some services also derive lengths from the full
// value.
uint8_t outcome; // 0 success, else which failure
int32_t last_error;
// Written only by the SDO abort outcome and never reset, so it keeps its value through later
// successes and other failures.
uint32_t last_abort;

// Ends nearly every service below: it stores the error for CANopenGetLastError and returns 1 or 0.
// Success clears the previous error, so the getter always describes the latest service.
int32_t result() {
    switch (outcome % 6) {
        case 0: last_error = 0; return 1;
        case 1:
            last_error = CANOPEN_ERR_SDO_ABORT;
            last_abort = 0x06020000u;
            return 0;
        case 2: last_error = -50; return 0;
        case 3: last_error = 1 + outcome / 6; return 0; // a slave's code (may exceed 127)
        case 4: last_error = -9999; return 0;
        default: last_error = -30; return 0;
    }
}
template <typename T>
int32_t fill(T *p) {
    // Every byte becomes 0xA5, so a uint16_t reads 0xA5A5. This happens before the outcome is
    // chosen, so a failing service changes its out-value too; a null pointer is skipped.
    if (p) memset(p, 0xA5, sizeof *p);
    return result();
}
} // namespace

void stub_outcome(uint8_t value) { outcome = value; }

extern "C" {
// Only reads the stored value, so repeated calls return the same error until another service runs.
int32_t CANopenGetLastError(void) { return last_error; }
uint32_t CANopenGetLastAbort(void) { return last_abort; }
int32_t CANopenWriteSDO(uint8_t, uint16_t, uint8_t, int16_t, const uint8_t *) { return result(); }
int32_t CANopenReadSDO(uint8_t, uint16_t, uint8_t, int16_t *length, uint8_t *data,
                       int16_t maxlength) {
    // The length is twice the outcome, capped at maxlength: outcome 20 with room for 256 gives 40,
    // outcome 200 gives 256 instead of 400. The doubled value is at most 510 and fits int16_t. A
    // negative maxlength would turn into a huge size in memset, so callers must pass zero or more.
    const int16_t n = int16_t(outcome) * 2 < maxlength ? int16_t(outcome * 2) : maxlength;
    memset(data, 0x10, size_t(n));
    *length = n;
    // Data and length are already stored here, so they are set even when the read fails.
    return result();
}
int32_t CANopenWriteUnsigned8(uint8_t, uint16_t, uint8_t, uint8_t) { return result(); }
int32_t CANopenWriteUnsigned16(uint8_t, uint16_t, uint8_t, uint16_t) { return result(); }
int32_t CANopenWriteUnsigned32(uint8_t, uint16_t, uint8_t, uint32_t) { return result(); }
int32_t CANopenReadUnsigned8(uint8_t, uint16_t, uint8_t, uint8_t *v) { return fill(v); }
int32_t CANopenReadUnsigned16(uint8_t, uint16_t, uint8_t, uint16_t *v) { return fill(v); }
int32_t CANopenReadUnsigned32(uint8_t, uint16_t, uint8_t, uint32_t *v) { return fill(v); }
// No time-out is remembered: the previous value handed back is fill's pattern, whatever was set
// before.
int32_t CANopenSetSDOTimeout(uint16_t, uint16_t *p) { return fill(p); }
int32_t CANopenSetLSSTimeout(uint16_t, uint16_t *p) { return fill(p); }
int32_t CANopenSetLMTTimeout(uint16_t, uint16_t *p) { return fill(p); }
int32_t CANopenStartRemoteNode(uint8_t) { return result(); }
int32_t CANopenStopRemoteNode(uint8_t) { return result(); }
int32_t CANopenEnterPreOperationalState(uint8_t) { return result(); }
int32_t CANopenResetNode(uint8_t) { return result(); }
int32_t CANopenResetCommunication(uint8_t) { return result(); }
int32_t CANopenTransmitMessage(uint16_t, int16_t, const uint8_t *) { return result(); }
int32_t CANopenRequestMessage(uint16_t, int16_t *length, uint8_t *data) {
    // Writes all eight bytes whatever length is reported, so data must have room for eight.
    memset(data, 0x03, 8);
    *length = int16_t(outcome % 12); // also more than 8
    return result();
}
// The id may be null, but length and data are written unconditionally. Length and result come from
// the same outcome: 18 gives length 8 and success, 9 gives length 9 and a failure.
int32_t CANopenReadQueue(uint16_t *id, int16_t *length, uint8_t *data) {
    if (id) *id = 0x181;
    memset(data, 0x02, 8);
    *length = int16_t(outcome % 10);
    return result();
}
int32_t CANopenGetQueueStatus(uint8_t *s) { return fill(s); }
int32_t CANopenClearQueue(void) { return result(); }
int32_t CANopenResetCANInterface(void) { return result(); }
int32_t CANopenGetCANStatus(uint8_t *s) { return fill(s); }
int32_t CANopenGetCANNodeId(uint8_t *n) { return fill(n); }
int32_t CANopenGetCANBaudrate(uint8_t *b) {
    // Reports a fixed 3 instead of fill's 0xA5, also when the call then fails.
    if (b) *b = 3;
    return result();
}
int32_t CANopenSetCANBaudrate(uint8_t, uint8_t *p) { return fill(p); }
int32_t CANopenLSSSwitchModeGlobal(uint8_t) { return result(); }
int32_t CANopenLSSSwitchModeSelective(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t *s) {
    return fill(s);
}
int32_t CANopenLSSConfigureNodeId(uint8_t, uint8_t *c) { return fill(c); }
int32_t CANopenLSSConfigureBitTiming(uint8_t, uint8_t *c) { return fill(c); }
int32_t CANopenLSSActivateBitTiming(uint16_t, uint8_t *b) { return fill(b); }
int32_t CANopenLSSStoreConfiguration(uint8_t *c) { return fill(c); }
int32_t CANopenLSSInquireVendorId(uint32_t *v) { return fill(v); }
int32_t CANopenLSSInquireProductCode(uint32_t *v) { return fill(v); }
int32_t CANopenLSSInquireRevisionNumber(uint32_t *v) { return fill(v); }
int32_t CANopenLSSInquireSerialNumber(uint32_t *v) { return fill(v); }
int32_t CANopenLSSInquireNodeId(uint8_t *n) { return fill(n); }
int32_t CANopenLMTSwitchModeGlobal(uint8_t) { return result(); }
// The bounds make strnlen look at no more than 8, 8 and 15 bytes, so a text without a NUL there is
// caught without reading further. "FERRULE" has 7 characters and passes. The trap ends the
// process, which the fuzzer reports as a crash.
int32_t CANopenLMTSwitchModeSelective(const char *m, const char *p, const char *s) {
    // The converter hands over terminated texts of at most 7, 7 and 14
    // characters (fewer when the request carried a NUL).
    if (strnlen(m, 8) > 7 || strnlen(p, 8) > 7 || strnlen(s, 15) > 14) __builtin_trap();
    return result();
}
int32_t CANopenLMTConfigureNodeId(uint8_t, uint8_t *c) { return fill(c); }
int32_t CANopenLMTConfigureBitTiming(uint8_t, uint8_t, uint8_t *c) { return fill(c); }
int32_t CANopenLMTActivateBitTiming(uint16_t, uint8_t *b) { return fill(b); }
int32_t CANopenLMTStoreConfiguration(uint8_t *c) { return fill(c); }
int32_t CANopenLMTInquireManufacturerName(char *n) {
    // Writes exactly seven characters and no NUL, so a caller that wants a string must terminate
    // it itself.
    memset(n, 'M', 7);
    return result();
}
int32_t CANopenLMTInquireProductName(char *n) {
    memset(n, 'P', 7);
    return result();
}
int32_t CANopenLMTInquireSerialNumber(char *s) {
    // Fills all fourteen characters, again without a NUL and before the outcome is known.
    memset(s, '1', 14);
    return result();
}
} // extern "C"
