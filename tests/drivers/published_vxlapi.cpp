// A double of the XL Driver Library that lays out its records by the
// vendor's published byte offsets, written without ferrule's headers: a
// driver configuration of 14576 bytes (227 bytes per channel, packed) whose
// only usable channel is number 40, events of 48 bytes with the message
// data at offset 32 (16 into the tag data, after a reserved 64-bit word),
// and the message flags ERROR_FRAME 1, OVERRUN 2.  The glue must read and
// write exactly these bytes.
#include <stdint.h>
#include <string.h>

namespace {

constexpr size_t kChannelSize = 227, kConfigSize = 48 + 64 * kChannelSize, kEventSize = 48;
static_assert(kConfigSize == 14576, "published driver configuration");

// Offsets in one channel configuration.
constexpr size_t kName = 0, kHwType = 32, kHwIndex = 33, kHwChannel = 34, kTransceiver = 35,
                 kChannelIndex = 41, kChannelMask = 42, kBusCaps = 54, kDriverVersion = 99,
                 kSerial = 147, kTransceiverName = 155;
// Offsets in one event.
constexpr size_t kTag = 0, kEvChannel = 1, kMsgId = 16, kMsgFlags = 20, kMsgDlc = 22, kMsgData = 32,
                 kChipBusStatus = 16;

constexpr int kOpened = 40; // the channel the glue must open
constexpr int16_t kSuccess = 0, kQueueEmpty = 10, kWrongParameter = 101;

uint8_t pending[4][kEventSize];
int pending_count, pending_next;
uint8_t last_tx[kEventSize];

template <class T>
void put(uint8_t *at, T value) {
    memcpy(at, &value, sizeof value);
}

} // namespace

extern "C" {

int16_t xlOpenDriver(void) { return kSuccess; }
int16_t xlCloseDriver(void) { return kSuccess; }

int16_t xlGetDriverConfig(void *config) {
    if (!config) return kWrongParameter;
    uint8_t *c = static_cast<uint8_t *>(config);
    memset(c, 0, kConfigSize);
    put<uint32_t>(c, 0x050200F3u); // DLL 5.2.243
    put<uint32_t>(c + 4, kOpened + 1);
    for (int i = 0; i <= kOpened; ++i) {
        uint8_t *ch = c + 48 + i * kChannelSize;
        put<uint8_t>(ch + kChannelIndex, static_cast<uint8_t>(i));
        put<uint64_t>(ch + kChannelMask, uint64_t(1) << i);
        if (i != kOpened) {
            strcpy(reinterpret_cast<char *>(ch + kName), "Virtual Channel");
            continue;
        }
        strcpy(reinterpret_cast<char *>(ch + kName), "CANcardXL Channel 1");
        put<uint8_t>(ch + kHwType, 15);
        put<uint8_t>(ch + kHwIndex, 0);
        put<uint8_t>(ch + kHwChannel, 0);
        put<uint16_t>(ch + kTransceiver, 0x0107);
        put<uint32_t>(ch + kBusCaps, 0x00010001u);
        put<uint32_t>(ch + kDriverVersion, 0x0701000Au); // 7.1.10
        put<uint32_t>(ch + kSerial, 4711);
        strcpy(reinterpret_cast<char *>(ch + kTransceiverName), "published piggy");
    }
    return kSuccess;
}

int xlGetChannelIndex(int hw_type, int hw_index, int hw_channel) {
    return hw_type == 15 && hw_index == 0 && hw_channel == 0 ? kOpened : -1;
}

int16_t xlOpenPort(int32_t *port, const char *, uint64_t access_mask, uint64_t *permission,
                   unsigned, unsigned, unsigned) {
    if (!port || access_mask != uint64_t(1) << kOpened) return kWrongParameter;
    *port = 7;
    if (permission) *permission = access_mask;
    return kSuccess;
}

int16_t xlClosePort(int32_t) { return kSuccess; }
int16_t xlFlushReceiveQueue(int32_t) { return kSuccess; }
int16_t xlCanSetReceiveMode(int32_t, uint8_t, uint8_t) { return kSuccess; }
int16_t xlCanSetChannelMode(int32_t, uint64_t, int, int) { return kSuccess; }
int16_t xlCanSetChannelBitrate(int32_t, uint64_t, unsigned long) { return kSuccess; }
int16_t xlCanSetChannelAcceptance(int32_t, uint64_t, unsigned long, unsigned long, unsigned) {
    return kSuccess;
}
int16_t xlActivateChannel(int32_t, uint64_t, unsigned, unsigned) { return kSuccess; }
int16_t xlDeactivateChannel(int32_t, uint64_t) { return kSuccess; }

int16_t xlCanTransmit(int32_t, uint64_t, unsigned *count, void *events) {
    if (!count || *count != 1 || !events) return kWrongParameter;
    memcpy(last_tx, events, kEventSize);
    return kSuccess;
}

int16_t xlReceive(int32_t, unsigned *count, void *events) {
    if (!count || *count < 1 || !events) return kWrongParameter;
    if (pending_next == pending_count) {
        *count = 0;
        return kQueueEmpty;
    }
    memcpy(events, pending[pending_next++], kEventSize);
    *count = 1;
    return kSuccess;
}

// Test control: queues a data frame 181h (A1 B2 C3), a frame flagged
// OVERRUN and one flagged ERROR_FRAME (neither is data), and a chip state
// "error passive".
void fake_xl_queue_events(void) {
    memset(pending, 0, sizeof pending);
    const uint16_t flags[3] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
        uint8_t *ev = pending[i];
        put<uint8_t>(ev + kTag, 1);
        put<uint8_t>(ev + kEvChannel, kOpened);
        put<uint32_t>(ev + kMsgId, 0x181u + i);
        put<uint16_t>(ev + kMsgFlags, flags[i]);
        put<uint16_t>(ev + kMsgDlc, 3);
        const uint8_t data[3] = {0xA1, 0xB2, 0xC3};
        memcpy(ev + kMsgData, data, 3);
    }
    put<uint8_t>(pending[3] + kTag, 4);
    put<uint8_t>(pending[3] + kChipBusStatus, 0x02);
    pending_count = 4;
    pending_next = 0;
}

// Test control: the last transmit event, 48 bytes.
const uint8_t *fake_xl_last_tx(void) { return last_tx; }

} // extern "C"
