// Hardware access of the CAN controller interface for Vector interfaces
// through the XL driver library: one CAN channel chosen by hardware type,
// hardware index and channel, bit rates in bit/s, frames as XL events, the
// bus state from chip-state events, XL status translation.
#include "master/glue/vector/vxl_ctrl.h"
#include "master/can_ctrl.h"
#include "master/cop_api.h"
#include "platform/co_proto.h"
#include "platform/vendors/vxlapi/vxlapi.h"

#include <stdio.h>
#include <string.h>

// The waiting entry exists only in ferrule's own library; elsewhere the
// reference stays null and waits fall back to short sleeps.
#pragma weak xlWaitForEvent

namespace {

// Bit rate in bit/s by CiA index; all nine are offered.
constexpr unsigned long kBitRate[9] = {1000000, 800000, 500000, 250000, 125000,
                                       100000,  50000,  20000,  10000};

constexpr const char *kApplicationName = "ferrule";
constexpr unsigned kReceiveQueueSize = 0x8000;
// The value vxl_translate would give for this status: 129 becomes -429. can_open needs it because
// a failed channel search yields an index and no status.
constexpr int16_t kHardwareNotPresent = -(300 + XL_ERR_HW_NOT_PRESENT); // -429

XLportHandle port = XL_INVALID_PORTHANDLE;
// Position of the channel in the driver's configuration, -1 while closed. access_mask is the same
// channel as a single bit.
int channel_index = -1;
XLaccess access_mask;
// Both are zero whenever the port is closed, since can_close and the failing paths of can_open
// reset them. An open without a record therefore means index 0, channel 0.
uint32_t hw_index;
uint32_t hw_channel;

xl_driver_config config; // large: static, filled for the version texts
char hardware_text[256];
char software_text[256];

bool started() { return can_open_flag && !(can_status_byte & COP_STATUS_CR); }

// The opened channel's entry of a fresh driver configuration, or null.
const xl_channel_config *opened_channel() {
    if (!can_open_flag || channel_index < 0) return nullptr;
    if (xlGetDriverConfig(&config) != XL_SUCCESS) return nullptr;
    // The index must lie within both the count the driver reports and the fixed size of the array.
    if (static_cast<uint32_t>(channel_index) >= config.channel_count ||
        channel_index >= XL_CONFIG_MAX_CHANNELS)
        return nullptr;
    return &config.channel[channel_index];
}

// Copies a fixed-size name field that may lack its terminator.
template <size_t N>
void field_text(char (&out)[N + 1], const char (&field)[N]) {
    memcpy(out, field, N);
    out[N] = '\0';
}

} // namespace

extern "C" {

const vxl_board_entry vxl_board[VXL_BOARD_COUNT] = {
    {XL_HWTYPE_CANCARDXL, "CANcardXL"},
    {XL_HWTYPE_CANCASEXL, "CANcaseXL"},
    {XL_HWTYPE_CANBOARDXL, "CANboardXL"},
    {XL_HWTYPE_CANBOARDXL_PXI, "CANboardXL/PXI"},
};

uint8_t vxl_baudrate = 0xFF;

// Maps 0 to 255 onto -300 to -555, so 7 becomes -307; values outside share -555 with 255. Status 0
// would give -300 and not success, so callers test for XL_SUCCESS first.
int16_t vxl_translate(int32_t status) {
    if (status < 0 || status > 255) return -555;
    return static_cast<int16_t>(-(300 + status));
}

// Opens the driver, finds the channel, then opens the port; each failing step undoes the earlier
// ones. The channel is not activated here, so nothing is on the bus until can_start.
int16_t can_open(int32_t board, const void *param) {
    if (can_open_flag) return COP_ERR_OPEN;
    if (param) {
        // The record is two 32-bit values, hardware index then channel: 0 and 1 select the second
        // channel of the first device. It is copied because param need not be aligned.
        uint32_t values[2];
        memcpy(values, param, sizeof values);
        hw_index = values[0];
        hw_channel = values[1];
    }
    const XLstatus opened = xlOpenDriver();
    if (opened != XL_SUCCESS) {
        hw_index = hw_channel = 0;
        return vxl_translate(opened);
    }
    channel_index =
        xlGetChannelIndex(board, static_cast<int>(hw_index), static_cast<int>(hw_channel));
    // -1 means that no such channel exists. The upper limit keeps the shift below within the 64
    // bits of the mask.
    if (channel_index < 0 || channel_index >= 64) {
        xlCloseDriver();
        channel_index = -1;
        hw_index = hw_channel = 0;
        return kHardwareNotPresent;
    }
    // Channel index 3 gives mask 8. The cast comes first so that the shift is done in the width of
    // XLaccess and not of int.
    access_mask = XLaccess(1) << channel_index;
    // A separate copy, because xlOpenPort writes the granted rights back through the pointer while
    // access_mask must keep naming the channel.
    XLaccess permission = access_mask;
    const XLstatus s = xlOpenPort(&port, kApplicationName, access_mask, &permission,
                                  kReceiveQueueSize, XL_INTERFACE_VERSION, XL_BUS_TYPE_CAN);
    if (s != XL_SUCCESS) {
        xlCloseDriver();
        port = XL_INVALID_PORTHANDLE;
        channel_index = -1;
        hw_index = hw_channel = 0;
        return vxl_translate(s);
    }
    // Events queued before this point are dropped, so the first poll does not see them.
    xlFlushReceiveQueue(port);
    msg_reset_all();
    can_status_byte = COP_STATUS_CR;
    can_open_flag = 1;
    return COP_OK;
}

int16_t can_close(void) {
    // Also when nothing is open: the port handle is then -1.
    xlClosePort(port);
    xlCloseDriver();
    port = XL_INVALID_PORTHANDLE;
    can_status_byte |= COP_STATUS_CR;
    hw_index = hw_channel = 0;
    can_open_flag = 0;
    channel_index = -1;
    return COP_OK;
}

// Each step runs only if the one before succeeded, and s holds the first failure. After a failure
// COP_STATUS_CR stays set and vxl_baudrate is unchanged, so the call can be repeated.
int16_t can_start(uint8_t baudrate) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    if (started()) return COP_ERR_STARTED;
    if (baudrate > CO_BAUD_INDEX_MAX) return COP_ERR_BAUDRATE;
    XLstatus s = xlCanSetReceiveMode(port, 1, 0); // no error frames, chip states
    if (s == XL_SUCCESS) s = xlCanSetChannelMode(port, access_mask, 1, 0);
    if (s == XL_SUCCESS) s = xlCanSetChannelBitrate(port, access_mask, kBitRate[baudrate]);
    // With code 0 and mask 0 no identifier bit is compared, so all standard identifiers pass.
    if (s == XL_SUCCESS) s = xlCanSetChannelAcceptance(port, access_mask, 0, 0, XL_CAN_STD);
    // Activation comes last, so the channel joins the bus with its modes, bit rate and filter
    // already set.
    if (s == XL_SUCCESS) s = xlActivateChannel(port, access_mask, XL_BUS_TYPE_CAN, 0);
    if (s != XL_SUCCESS) return vxl_translate(s);
    vxl_baudrate = baudrate;
    can_status_byte &= static_cast<uint8_t>(~COP_STATUS_CR);
    return COP_OK;
}

int16_t can_stop(void) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    // Deactivates only a running channel. The port stays open, so can_start can activate it again.
    if (started()) xlDeactivateChannel(port, access_mask);
    can_status_byte |= COP_STATUS_CR;
    return COP_OK;
}

int16_t can_status(uint8_t *load, uint8_t *status) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    // Bits 6 to 4 come from the chip-state events this poll sees.
    msg_poll();
    if (load) *load = can_load_figure;
    if (status) *status = can_status_byte;
    return COP_OK;
}

int16_t can_send(int32_t identifier, int16_t length, const uint8_t *data, int remote) {
    xl_event ev;
    memset(&ev, 0, sizeof ev);
    ev.tag = XL_EV_TRANSMIT_MSG;
    ev.data.msg.id = static_cast<uint32_t>(identifier);
    // Clamped to a classic CAN frame: 12 becomes 8 and -1 becomes 0. The copy below uses this
    // clamped value and so cannot overrun the data field.
    ev.data.msg.dlc = static_cast<uint16_t>(length < 0 ? 0 : (length > 8 ? 8 : length));
    ev.data.msg.flags = remote ? XL_MSGFLAG_REMOTE : 0;
    // A remote frame keeps its length code but carries no data.
    if (data && !remote) memcpy(ev.data.msg.data, data, ev.data.msg.dlc);
    unsigned count = 1;
    const XLstatus s = xlCanTransmit(port, access_mask, &count, &ev);
    if (s == XL_SUCCESS) return 0;
    // Both mean that the frame cannot be taken just now, so they are reported as a full queue and
    // not as an error code.
    if (s == XL_ERR_QUEUE_IS_FULL || s == XL_ERR_TX_NOT_POSSIBLE) return CAN_SEND_FULL;
    return vxl_translate(s);
}

// Returns 0 when the queue is empty, 1 for each event taken from it, and a negative code on
// failure.
int16_t can_fetch(can_event *event) {
    xl_event ev;
    memset(&ev, 0, sizeof ev);
    unsigned count = 1;
    const XLstatus s = xlReceive(port, &count, &ev);
    // An empty queue shows either as its own status or as success with a count of 0.
    if (s == XL_ERR_QUEUE_IS_EMPTY || (s == XL_SUCCESS && count == 0)) return 0;
    if (s != XL_SUCCESS) return vxl_translate(s);
    // Clearing first matters for chip states, whose bits are only added below, and leaves unused
    // fields at 0.
    memset(event, 0, sizeof *event);
    // The default for events that neither branch below turns into data or status.
    event->kind = CAN_EVENT_OTHER;
    if (ev.tag == XL_EV_RECEIVE_MSG) {
        // Flagged messages (remote, error, overrun ...) and extended
        // identifiers (bit 31) are counted, not dispatched.
        if (ev.data.msg.flags == 0 && !(ev.data.msg.id & 0x80000000u)) {
            event->kind = CAN_EVENT_DATA;
            event->identifier = static_cast<int32_t>(ev.data.msg.id);
            // A length code above 8 still means eight data bytes, so 15 is reported as 8.
            event->length = static_cast<int16_t>(ev.data.msg.dlc > 8 ? 8 : ev.data.msg.dlc);
            memcpy(event->data, ev.data.msg.data, sizeof event->data);
        }
    } else if (ev.tag == XL_EV_CHIP_STATE) {
        // Several bits may be set together. If none of the three is, state stays 0, which reports
        // a bus without these conditions.
        const uint8_t bus = ev.data.chip_state.bus_status;
        event->kind = CAN_EVENT_STATUS;
        if (bus & XL_CHIPSTAT_BUSOFF) event->state |= CAN_STATE_BUSOFF;
        if (bus & XL_CHIPSTAT_ERROR_PASSIVE) event->state |= CAN_STATE_PASSIVE;
        if (bus & XL_CHIPSTAT_ERROR_WARNING) event->state |= CAN_STATE_WARNING;
    }
    return 1;
}

void can_wait(int64_t deadline) {
    const int64_t remaining_us = can_wait_remaining_us(deadline);
    if (remaining_us == 0) return;
    // The address of the weak function is tested first, since calling it unresolved would jump to
    // null.
    if (xlWaitForEvent && can_open_flag && port != XL_INVALID_PORTHANDLE) {
        const XLstatus s = xlWaitForEvent(port, remaining_us);
        // An empty queue after the wait is a normal timeout; other failures pass the time in the
        // fallback instead of returning at once.
        if (s == XL_SUCCESS || s == XL_ERR_QUEUE_IS_EMPTY) return;
    }
    can_wait_fallback(remaining_us);
}

const char *can_hardware(void) {
    const xl_channel_config *ch = opened_channel();
    if (!ch) return nullptr;
    char name[sizeof ch->name + 1], transceiver[sizeof ch->transceiver_name + 1];
    field_text(name, ch->name);
    field_text(transceiver, ch->transceiver_name);
    // The serial number is padded to six digits: 1234 is shown as 001234.
    snprintf(hardware_text, sizeof hardware_text, "%s (%s), S/N=%06lu", name, transceiver,
             static_cast<unsigned long>(ch->serial_number));
    return hardware_text;
}

const char *can_software(void) {
    const xl_channel_config *ch = opened_channel();
    if (!ch) return nullptr;
    const uint32_t dll = config.dll_version, drv = ch->driver_version;
    // Versions are packed as major in the top byte, minor in the next and build in the low 16
    // bits: 0x14030007 is shown as 20.3.7.
    snprintf(software_text, sizeof software_text, "XL API, DLL=%li.%li.%li, DRV=%li.%li.%li",
             long(dll >> 24), long((dll >> 16) & 0xFF), long(dll & 0xFFFF), long(drv >> 24),
             long((drv >> 16) & 0xFF), long(drv & 0xFFFF));
    return software_text;
}

} // extern "C"
