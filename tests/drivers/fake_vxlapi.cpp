/*
 * Backs the XL driver entries with one process-wide record, so a test drives the glue without
 * hardware. Through xl() the test sets result codes and queues events, runs the code under test,
 * then inspects the call log and the transmitted events. Setup entries log their arguments before
 * returning a scripted or fixed result, so a scripted failure still leaves its trace. Sending and
 * receiving show up in the sent and incoming queues instead of the log. The record outlives each
 * test, so xl_reset() has to run between tests.
 */
#include "tests/drivers/fake_vxlapi.h"

#include <stdio.h>
#include <string.h>

static fake_xl state;

fake_xl &xl() { return state; }
// Assigns over the same object, so a reference taken from xl() earlier stays valid and sees the
// defaults again, such as channel index 2.
void xl_reset() { state = fake_xl(); }

xl_event fake_xl::message(uint32_t id, std::vector<uint8_t> bytes, uint16_t flags) {
    xl_event ev;
    memset(&ev, 0, sizeof ev);
    ev.tag = XL_EV_RECEIVE_MSG;
    ev.data.msg.id = id;
    ev.data.msg.flags = flags;
    ev.data.msg.dlc = static_cast<uint16_t>(bytes.size());
    // The copy stops at 8 bytes while dlc keeps the full size: 10 bytes give dlc 10 and the first
    // 8 as data.
    if (!bytes.empty()) memcpy(ev.data.msg.data, bytes.data(), bytes.size() > 8 ? 8 : bytes.size());
    return ev;
}

xl_event fake_xl::chip_state(uint8_t bus_status) {
    xl_event ev;
    memset(&ev, 0, sizeof ev);
    ev.tag = XL_EV_CHIP_STATE;
    ev.data.chip_state.bus_status = bus_status;
    return ev;
}

// Callers pass up to three numbers; those the format does not use are ignored. Signed arguments
// are converted to unsigned long, so -1 appears as a huge number.
static void log(const char *fmt, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0) {
    char text[128];
    snprintf(text, sizeof text, fmt, a, b, c);
    state.calls.push_back(text);
}

extern "C" {

XLstatus xlOpenDriver(void) {
    log("xlOpenDriver");
    return state.open_driver;
}
XLstatus xlCloseDriver(void) {
    log("xlCloseDriver");
    return XL_SUCCESS;
}
XLstatus xlGetDriverConfig(xl_driver_config *config) {
    if (state.get_config == XL_SUCCESS) *config = state.config;
    return state.get_config;
}
int xlGetChannelIndex(int hw_type, int hw_index, int hw_channel) {
    log("xlGetChannelIndex(%lu,%lu,%lu)", hw_type, hw_index, hw_channel);
    return state.channel_index;
}
XLstatus xlOpenPort(XLportHandle *port, const char *, XLaccess access_mask,
                    XLaccess *permission_mask, unsigned rx_queue_size, unsigned interface_version,
                    unsigned bus_type) {
    // Only three numbers fit a log entry, so the last one packs two: version 3 on bus type 1 reads
    // 31. The queue size is logged in hex.
    log("xlOpenPort(%lx,%lx,%lu)", access_mask, rx_queue_size, interface_version * 10 + bus_type);
    if (permission_mask) *permission_mask = access_mask;
    *port = 7;
    return state.open_port;
}
XLstatus xlClosePort(XLportHandle port) {
    state.calls.push_back("xlClosePort(" + std::to_string(port) + ")");
    return XL_SUCCESS;
}
XLstatus xlFlushReceiveQueue(XLportHandle) {
    log("xlFlushReceiveQueue");
    return XL_SUCCESS;
}
XLstatus xlCanSetReceiveMode(XLportHandle, uint8_t error_frame, uint8_t chip_state) {
    log("xlCanSetReceiveMode(%lu,%lu)", error_frame, chip_state);
    return XL_SUCCESS;
}
XLstatus xlCanSetChannelMode(XLportHandle, XLaccess access_mask, int tx, int txrq) {
    log("xlCanSetChannelMode(%lx,%lu,%lu)", access_mask, tx, txrq);
    return XL_SUCCESS;
}
XLstatus xlCanSetChannelBitrate(XLportHandle, XLaccess access_mask, unsigned long bitrate) {
    log("xlCanSetChannelBitrate(%lx,%lu)", access_mask, bitrate);
    return state.bitrate;
}
XLstatus xlCanSetChannelAcceptance(XLportHandle, XLaccess, unsigned long code, unsigned long mask,
                                   unsigned id_range) {
    log("xlCanSetChannelAcceptance(%lu,%lu,%lu)", code, mask, id_range);
    return XL_SUCCESS;
}
XLstatus xlActivateChannel(XLportHandle, XLaccess access_mask, unsigned bus_type, unsigned flags) {
    log("xlActivateChannel(%lx,%lu,%lu)", access_mask, bus_type, flags);
    return XL_SUCCESS;
}
XLstatus xlDeactivateChannel(XLportHandle, XLaccess access_mask) {
    log("xlDeactivateChannel(%lx)", access_mask);
    return XL_SUCCESS;
}
XLstatus xlCanTransmit(XLportHandle, XLaccess, unsigned *count, void *events) {
    // A scripted failure returns before anything is added to sent.
    if (state.transmit != XL_SUCCESS) return state.transmit;
    const xl_event *ev = static_cast<const xl_event *>(events);
    for (unsigned i = 0; i < *count; ++i) state.sent.push_back(ev[i]);
    return XL_SUCCESS;
}
// Hands out one event per call, however many the caller asks for, so draining the queue takes a
// loop until XL_ERR_QUEUE_IS_EMPTY.
XLstatus xlReceive(XLportHandle, unsigned *count, xl_event *events) {
    if (state.incoming.empty()) {
        *count = 0;
        return XL_ERR_QUEUE_IS_EMPTY;
    }
    events[0] = state.incoming.front();
    state.incoming.pop_front();
    *count = 1;
    return XL_SUCCESS;
}

} // extern "C"
