// A double of PEAK's own PCAN-Basic library for Linux (libpcanbasic.so),
// written from PEAK's published interface alone, without ferrule's headers:
// the glue and the catalogue must take it ahead of the stand-in and read
// its status words with their current meanings.  One channel is there,
// 51h (PCAN_USBBUS1); it has no bus.  The test scripts the channel status
// through fake_peak_set_status.
#include <stdint.h>
#include <string.h>

namespace {

// The published message and time-stamp records.
struct TPCANMsg {
    uint32_t ID;
    uint8_t MSGTYPE;
    uint8_t LEN;
    uint8_t DATA[8];
};
struct TPCANTimestamp {
    uint32_t millis;
    uint16_t millis_overflow;
    uint16_t micros;
};
static_assert(sizeof(TPCANMsg) == 16, "published message record");

// Published status words and parameters (current values).
constexpr uint32_t kOk = 0x00000;
constexpr uint32_t kQrcvEmpty = 0x00020;
constexpr uint32_t kHwInUse = 0x00400;
constexpr uint32_t kIllHw = 0x01400;
constexpr uint32_t kIllParamType = 0x04000;
constexpr uint32_t kIllParamVal = 0x08000;
constexpr uint32_t kInitialize = 0x4000000;
constexpr uint16_t kUsbBus1 = 0x51;
constexpr uint8_t kDeviceNumber = 0x01, kApiVersion = 0x05, kChannelVersion = 0x06,
                  kChannelCondition = 0x0D;

bool initialised;
uint32_t status_word = kOk;

uint32_t check(uint16_t channel) {
    if (channel != kUsbBus1) return kIllHw;
    return initialised ? kOk : kInitialize;
}

uint32_t copy_text(const char *text, void *buffer, uint32_t size) {
    if (strlen(text) + 1 > size) return kIllParamVal;
    memcpy(buffer, text, strlen(text) + 1);
    return kOk;
}

} // namespace

extern "C" {

uint32_t CAN_Initialize(uint16_t channel, uint16_t, uint8_t, uint32_t, uint16_t) {
    if (channel != kUsbBus1) return kIllHw;
    if (initialised) return kHwInUse;
    initialised = true;
    return kOk;
}

uint32_t CAN_Uninitialize(uint16_t channel) {
    const uint32_t r = check(channel);
    if (r == kOk) initialised = false;
    return r;
}

uint32_t CAN_Reset(uint16_t channel) { return check(channel); }

uint32_t CAN_GetStatus(uint16_t channel) {
    const uint32_t r = check(channel);
    return r == kOk ? status_word : r;
}

uint32_t CAN_Read(uint16_t channel, TPCANMsg *msg, TPCANTimestamp *) {
    const uint32_t r = check(channel);
    if (r != kOk) return r;
    if (!msg) return kIllParamVal;
    return kQrcvEmpty;
}

uint32_t CAN_Write(uint16_t channel, TPCANMsg *msg) {
    const uint32_t r = check(channel);
    if (r != kOk) return r;
    return msg ? kOk : kIllParamVal;
}

uint32_t CAN_GetValue(uint16_t channel, uint8_t parameter, void *buffer, uint32_t size) {
    if (!buffer) return kIllParamVal;
    if (parameter == kApiVersion) return copy_text("4.8.0.5 (PEAK double)", buffer, size);
    if (channel != kUsbBus1 && parameter != kChannelCondition) return kIllHw;
    switch (parameter) {
        case kDeviceNumber: {
            if (size < 4) return kIllParamVal;
            const uint32_t number = 3;
            memcpy(buffer, &number, 4);
            return kOk;
        }
        case kChannelVersion: return copy_text("PCAN-USB double\nsecond line", buffer, size);
        case kChannelCondition: {
            if (size < 4) return kIllParamVal;
            const uint32_t condition = channel == kUsbBus1 ? 1 : 0; // available / not
            memcpy(buffer, &condition, 4);
            return kOk;
        }
        default: return kIllParamType;
    }
}

// Test control: the word CAN_GetStatus reports while initialised.
void fake_peak_set_status(uint32_t word) { status_word = word; }

} // extern "C"
