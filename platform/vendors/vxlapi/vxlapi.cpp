// ferrule's XL driver library.  The driver configuration lists the channels
// of the stand-in configuration file (one CANcardXL channel on the default
// transport when the file names none); each channel of an open port is one
// participant on its CAN transport.  Received frames come from the
// transport's own queue; frames the participant lost come back as one
// receive event with the overrun flag.  Activating a channel delivers a
// chip-state event "error active" when chip states are wanted.  The bit
// rate a channel is set to becomes its participant's rate on the transport.  No threads;
// one caller at a time.
#include "platform/vendors/vxlapi/vxlapi.h"
#include "platform/text.h"
#include "platform/can_transport.h"
#include "platform/vendors/common/standin_conf.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A port handle is an index into `ports`, so valid handles run from 0 to 15.
constexpr int kMaxPorts = 16;
// Stands in for the library's and each channel's driver version when the configuration gives none.
constexpr uint32_t kDefaultVersion = 0x01000000; // 1.0.0

struct channel {
    xl_channel_config config;
    std::string transport; // empty: the default transport
};

// What one port holds of one channel. A null `transport` means that the port did not open this
// channel. A zero bit in `mask` means that the identifier bit is not compared, so mask 0 accepts
// every standard identifier.
struct port_channel {
    fcan_port *transport = nullptr;
    bool active = false;
    bool overrun = false; // frames were lost: report before the next frame
    unsigned long bitrate = 0;
    uint32_t code = 0, mask = 0; // acceptance of standard identifiers
};

// One open port. Bit i of `access` stands for entry i of `channels`, the same index the driver
// configuration uses. There is room for one pending chip-state event per port.
struct port_state {
    bool used = false;
    XLaccess access = 0;
    bool chip_states = false;
    bool chip_event_pending = false;
    uint8_t chip_event_channel = 0;
    port_channel channels[XL_CONFIG_MAX_CHANNELS];
};

// Balances xlOpenDriver against xlCloseDriver: the first open loads the channel list, and the last
// close closes the ports still open.
int driver_opens;
uint32_t dll_version = kDefaultVersion;
std::vector<channel> channels;
port_state ports[kMaxPorts];

const char *type_name(uint32_t hw_type) {
    switch (hw_type) {
        case XL_HWTYPE_CANCARDXL: return "CANcardXL";
        case XL_HWTYPE_CANCASEXL: return "CANcaseXL";
        case XL_HWTYPE_CANBOARDXL: return "CANboardXL";
        case XL_HWTYPE_CANBOARDXL_PXI: return "CANboardXL pxi";
        default: return "XL device";
    }
}

// Gathers the lines of one channel number, wherever they stand in the file. Attributes keep the
// file's order, so a later line for the same attribute wins.
struct configured_channel {
    uint32_t number;
    bool none = false;
    std::string transport;
    std::vector<standin::conf_entry> attributes;
};

// Reads the XL lines of the configuration file into the channel list.
void load_channels() {
    channels.clear();
    dll_version = kDefaultVersion;
    std::vector<standin::conf_entry> entries;
    standin::read_conf(entries);
    bool any = false, kind_none = false;
    std::vector<configured_channel> configured;
    for (const standin::conf_entry &e : entries) {
        if (!plat_ascii_equal_n(e.key.c_str(), "XL", 2)) continue;
        const std::string rest = e.key.substr(2);
        // A bare XL line counts as configuration, so the default channel is not added. If its
        // value means none, all numbered channels are dropped further down.
        if (rest.empty()) {
            any = true;
            kind_none = standin::is_none(e.value);
            continue;
        }
        // Keys that merely begin with the same two letters are not ours.
        if (rest[0] != '.') continue;
        // Tested before the channel number is parsed, since this key has no number. It does not
        // set `any`, so a file with only a version line still gets the default channel.
        if (plat_ascii_equal(rest.c_str(), ".version")) {
            standin::parse_version(e.value, dll_version, 24, 16);
            continue;
        }
        const size_t dot = rest.find('.', 1);
        uint32_t number = 0;
        // Cuts out the text between the first dot and the second. For ".2.name" `dot` is 2 and the
        // piece is "2"; for ".2" there is no second dot and the rest of the string is taken.
        if (!standin::parse_number(rest.substr(1, dot == std::string::npos ? dot : dot - 1),
                                   number))
            continue;
        any = true;
        auto it = std::find_if(configured.begin(), configured.end(),
                               [&](const configured_channel &c) { return c.number == number; });
        if (it == configured.end()) {
            configured.push_back({number, false, {}, {}});
            it = configured.end() - 1;
        }
        // Without a second dot the value belongs to the channel itself: either none or the name of
        // its transport. With one, the text after it is an attribute name.
        if (dot == std::string::npos) {
            it->none = standin::is_none(e.value);
            it->transport = it->none ? "" : e.value;
        } else {
            it->attributes.push_back({rest.substr(dot + 1), e.value});
        }
    }
    if (!any) configured.push_back({1, false, {}, {}});
    if (kind_none) configured.clear();
    // Indexes follow the channel numbers, not the order of the lines. Channels set to none leave
    // no gap: with 1 = none, 2 and 4 configured, channel 2 gets index 0 and channel 4 index 1.
    std::sort(configured.begin(), configured.end(),
              [](const configured_channel &a, const configured_channel &b) {
                  return a.number < b.number;
              });
    for (const configured_channel &c : configured) {
        // The cap fits the 64 bits of an access mask and the per-port channel array.
        if (c.none || channels.size() >= XL_CONFIG_MAX_CHANNELS) continue;
        channel ch;
        memset(&ch.config, 0, sizeof ch.config);
        xl_channel_config &x = ch.config;
        // UINT32_MAX marks "not configured". An attribute cannot produce it, because hwchannel is
        // accepted only up to 0xFF.
        uint32_t hw_type = XL_HWTYPE_CANCARDXL, hw_index = 0, hw_channel = UINT32_MAX;
        uint32_t transceiver = 1, serial = 1, caps = XL_BUS_CAP_CAN;
        uint32_t driver_version = kDefaultVersion;
        std::string name, transceiver_name = "stand-in transceiver";
        for (const standin::conf_entry &a : c.attributes) {
            const char *k = a.key.c_str();
            uint32_t n = 0;
            // Name, transceiver name and driver version are text, so they are tested before the
            // value is parsed as a number. Numeric values too large for their record field are
            // ignored and the default stays.
            if (plat_ascii_equal(k, "name")) name = a.value;
            else if (plat_ascii_equal(k, "transceiver_name")) transceiver_name = a.value;
            else if (plat_ascii_equal(k, "driver_version"))
                standin::parse_version(a.value, driver_version, 24, 16);
            else if (!standin::parse_number(a.value, n)) continue;
            else if (plat_ascii_equal(k, "hwtype") && n <= 0xFF) hw_type = n;
            else if (plat_ascii_equal(k, "hwindex") && n <= 0xFF) hw_index = n;
            else if (plat_ascii_equal(k, "hwchannel") && n <= 0xFF) hw_channel = n;
            else if (plat_ascii_equal(k, "transceiver") && n <= 0xFFFF) transceiver = n;
            else if (plat_ascii_equal(k, "serial")) serial = n;
            else if (plat_ascii_equal(k, "buscaps")) caps = n;
        }
        if (hw_channel == UINT32_MAX) {
            // The next channel of this device.
            hw_channel = 0;
            // Counts the channels already listed for the same type and device index. Two CANcaseXL
            // channels without hwchannel lines thus become hardware channels 0 and 1.
            for (const channel &o : channels)
                if (o.config.hw_type == hw_type && o.config.hw_index == hw_index) ++hw_channel;
            if (hw_channel > 0xFF) continue;
        }
        // The generated name counts from 1, so hardware channel 0 of a CANcardXL becomes
        // "CANcardXL Channel 1".
        if (name.empty()) {
            char text[64];
            snprintf(text, sizeof text, "%s Channel %u", type_name(hw_type), hw_channel + 1);
            name = text;
        }
        // Taken before the push, so `channel_index` equals the position in `channels`.
        // xlGetDriverConfig and the per-port arrays rely on that match.
        const uint8_t index = static_cast<uint8_t>(channels.size());
        standin::copy_text(x.name, sizeof x.name, name);
        x.hw_type = static_cast<uint8_t>(hw_type);
        x.hw_index = static_cast<uint8_t>(hw_index);
        x.hw_channel = static_cast<uint8_t>(hw_channel);
        x.transceiver_type = static_cast<uint16_t>(transceiver);
        x.channel_index = index;
        // The shift must be done in 64 bits, as the index can reach 63.
        x.channel_mask = uint64_t(1) << index;
        x.channel_capabilities = 0;
        x.channel_bus_capabilities = caps;
        x.connected_bus_type = XL_BUS_TYPE_CAN;
        x.driver_version = driver_version;
        x.interface_version = XL_INTERFACE_VERSION;
        x.serial_number = serial;
        standin::copy_text(x.transceiver_name, sizeof x.transceiver_name, transceiver_name);
        ch.transport = c.transport;
        channels.push_back(ch);
    }
}

// Turns a handle into its port. Handles out of range and handles of closed ports give null, which
// the callers report as XL_ERR_INVALID_PORT.
port_state *find_port(XLportHandle port) {
    if (port < 0 || port >= kMaxPorts || !ports[port].used) return nullptr;
    return &ports[port];
}

// Closes the transports and resets the whole record, which also clears `used` and frees the slot.
// xlOpenPort calls it for a half-opened port too.
void close_port(port_state &p) {
    for (port_channel &c : p.channels) {
        fcan_close(c.transport);
        c = port_channel();
    }
    p = port_state();
}

// Throws away the queued frames. The transport's overrun result is dropped and the flag cleared as
// well, so that losses from before this point are not reported to the caller.
void drain(port_channel &c) {
    fcan_frame f;
    while (fcan_recv(c.transport, &f) > 0) {}
    fcan_overrun(c.transport);
    c.overrun = false;
}

// Calls `fn(index, channel)` for every channel of `mask` that the port holds.
template <class F>
XLstatus for_channels(port_state &p, XLaccess mask, F fn) {
    // Every requested channel must belong to the port, or nothing is done at all. With access 0x3
    // and mask 0x5 the intersection is 0x1, which differs from 0x5, so the call is refused.
    if ((mask & p.access) != mask || mask == 0) return XL_ERR_INVALID_ACCESS;
    for (int i = 0; i < XL_CONFIG_MAX_CHANNELS; ++i)
        if (mask & (uint64_t(1) << i)) {
            const XLstatus s = fn(i, p.channels[i]);
            // The first failure ends the loop; channels handled before it keep their change.
            if (s != XL_SUCCESS) return s;
        }
    return XL_SUCCESS;
}

// Reads one event of channel `i` into `ev`: 1 read, 0 nothing, -1 failure.
int receive_one(port_state &p, int i, xl_event &ev) {
    port_channel &c = p.channels[i];
    // Frames that arrive on an inactive channel are discarded here, so they do not show up after a
    // later activation.
    if (!c.active) {
        drain(c);
        return 0;
    }
    if (fcan_overrun(c.transport) > 0) c.overrun = true;
    memset(&ev, 0, sizeof ev);
    ev.channel_index = static_cast<uint8_t>(i);
    ev.tag = XL_EV_RECEIVE_MSG;
    // The overrun comes back as an event of its own with identifier and length 0. The frames still
    // queued follow on the next calls.
    if (c.overrun) {
        c.overrun = false;
        ev.data.msg.flags = XL_MSGFLAG_OVERRUN;
        return 1;
    }
    for (;;) {
        fcan_frame f;
        const int r = fcan_recv(c.transport, &f);
        if (r == 0) return 0;
        if (r < 0) return -1;
        // Standard frames must agree with `code` in every bit set in `mask`; extended frames pass
        // unchecked. With code 0x180 and mask 0x780, identifier 0x185 differs by 0x005, masked to
        // 0, and passes, while 0x205 differs by 0x385, masked to 0x380, and is dropped.
        if (!(f.flags & FCAN_FLAG_EFF) && ((f.id ^ c.code) & c.mask) != 0) continue; // filtered
        // Bit 31 tells the caller that the identifier is extended; xlCanTransmit reads the same
        // bit.
        ev.data.msg.id = f.id | ((f.flags & FCAN_FLAG_EFF) ? 0x80000000u : 0);
        ev.data.msg.dlc = f.len;
        // A remote frame reports its length but no data; the data bytes stay zero from the memset.
        if (f.flags & FCAN_FLAG_RTR) ev.data.msg.flags = XL_MSGFLAG_REMOTE;
        else memcpy(ev.data.msg.data, f.data, f.len > 8 ? 8 : f.len);
        return 1;
    }
}

} // namespace

extern "C" {

// Nested opens only count up. The configuration file is read again only when the count starts from
// 0, so changes to it take effect after a full close.
XLstatus xlOpenDriver(void) {
    if (driver_opens++ == 0) load_channels();
    return XL_SUCCESS;
}

// A close without an open succeeds and leaves the count at 0, so it cannot go negative.
XLstatus xlCloseDriver(void) {
    if (driver_opens == 0) return XL_SUCCESS;
    if (--driver_opens == 0)
        for (port_state &p : ports)
            if (p.used) close_port(p);
    return XL_SUCCESS;
}

// Copies the records built by load_channels. Only `is_on_bus` is worked out anew at each call: it
// is 1 when at least one open port has the channel active.
XLstatus xlGetDriverConfig(xl_driver_config *config) {
    if (!config) return XL_ERR_WRONG_PARAMETER;
    if (driver_opens == 0) return XL_ERR_CANNOT_OPEN_DRIVER;
    memset(config, 0, sizeof *config);
    config->dll_version = dll_version;
    config->channel_count = static_cast<uint32_t>(channels.size());
    for (size_t i = 0; i < channels.size(); ++i) {
        config->channel[i] = channels[i].config;
        config->channel[i].is_on_bus = 0;
        for (const port_state &p : ports)
            if (p.used && p.channels[i].active) config->channel[i].is_on_bus = 1;
    }
    return XL_SUCCESS;
}

int xlGetChannelIndex(int hw_type, int hw_index, int hw_channel) {
    if (driver_opens == 0) return -1;
    for (const channel &c : channels)
        if (c.config.hw_type == hw_type && c.config.hw_index == hw_index &&
            c.config.hw_channel == hw_channel)
            return c.config.channel_index;
    return -1;
}

// Opens one transport participant per requested channel, all or none. `*port` is set to the
// invalid handle first, so a failure after that point leaves no usable handle behind. The channels
// start inactive: nothing is sent or received before xlActivateChannel.
XLstatus xlOpenPort(XLportHandle *port, const char *user_name, XLaccess access_mask,
                    XLaccess *permission_mask, unsigned rx_queue_size, unsigned interface_version,
                    unsigned bus_type) {
    (void)user_name;
    if (!port) return XL_ERR_WRONG_PARAMETER;
    *port = XL_INVALID_PORTHANDLE;
    if (driver_opens == 0) return XL_ERR_CANNOT_OPEN_DRIVER;
    if (bus_type != XL_BUS_TYPE_CAN || interface_version != XL_INTERFACE_VERSION ||
        rx_queue_size == 0)
        return XL_ERR_WRONG_PARAMETER;
    // Refuses masks with bits beyond the last channel. With two channels, 0x3 >> 2 is 0 and
    // passes, while 0x4 >> 2 is 1 and is refused. The size test comes first because shifting a
    // 64-bit value by 64 is undefined.
    if (access_mask == 0 || (channels.size() < 64 && (access_mask >> channels.size()) != 0))
        return XL_ERR_INVALID_ACCESS;
    // Takes the lowest free slot; it becomes the handle.
    int slot = -1;
    for (int i = 0; i < kMaxPorts && slot < 0; ++i)
        if (!ports[i].used) slot = i;
    if (slot < 0) return XL_ERROR;
    port_state &p = ports[slot];
    p = port_state();
    p.used = true;
    p.access = access_mask;
    for (size_t i = 0; i < channels.size(); ++i) {
        if (!(access_mask & (uint64_t(1) << i))) continue;
        int err = 0;
        // A null name asks for the default transport.
        const char *t = channels[i].transport.empty() ? nullptr : channels[i].transport.c_str();
        p.channels[i].transport = fcan_open(t, &err);
        if (!p.channels[i].transport) {
            // Gives back the transports opened so far and the slot.
            close_port(p);
            return XL_ERR_HW_NOT_PRESENT;
        }
        p.channels[i].mask = 0;
    }
    // The request is granted in full or the open has already failed, so the permission always
    // equals the request.
    if (permission_mask) *permission_mask = access_mask;
    *port = slot;
    return XL_SUCCESS;
}

XLstatus xlClosePort(XLportHandle port) {
    port_state *p = find_port(port);
    if (!p) return XL_ERR_INVALID_PORT;
    close_port(*p);
    return XL_SUCCESS;
}

// Empties the channels the port holds, active or not, and also drops a chip-state event that has
// not been read.
XLstatus xlFlushReceiveQueue(XLportHandle port) {
    port_state *p = find_port(port);
    if (!p) return XL_ERR_INVALID_PORT;
    for (size_t i = 0; i < channels.size(); ++i)
        if (p->channels[i].transport) drain(p->channels[i]);
    p->chip_event_pending = false;
    return XL_SUCCESS;
}

// Decides whether later activations queue a chip-state event. A new port has them off until this
// is called with `chip_state` 0, so it belongs before xlActivateChannel.
XLstatus xlCanSetReceiveMode(XLportHandle port, uint8_t error_frame, uint8_t chip_state) {
    (void)error_frame;
    port_state *p = find_port(port);
    if (!p) return XL_ERR_INVALID_PORT;
    p->chip_states = chip_state == 0; // 1 suppresses them
    return XL_SUCCESS;
}

XLstatus xlCanSetChannelMode(XLportHandle port, XLaccess access_mask, int tx, int txrq) {
    (void)tx;
    (void)txrq;
    port_state *p = find_port(port);
    if (!p) return XL_ERR_INVALID_PORT;
    // Only the handle and the access mask are checked; the two modes have no effect here.
    return for_channels(*p, access_mask, [](int, port_channel &) { return XLstatus(0); });
}

XLstatus xlCanSetChannelBitrate(XLportHandle port, XLaccess access_mask, unsigned long bitrate) {
    port_state *p = find_port(port);
    if (!p) return XL_ERR_INVALID_PORT;
    // Both limits are themselves accepted.
    if (bitrate < 5000 || bitrate > 1000000) return XL_ERR_WRONG_PARAMETER;
    return for_channels(*p, access_mask, [&](int, port_channel &c) {
        // The participant runs at the channel's rate: on the virtual bus it
        // hears only nodes at that rate.
        c.bitrate = bitrate;
        fcan_set_bitrate(c.transport, static_cast<uint32_t>(bitrate));
        return XLstatus(XL_SUCCESS);
    });
}

XLstatus xlCanSetChannelAcceptance(XLportHandle port, XLaccess access_mask, unsigned long code,
                                   unsigned long mask, unsigned id_range) {
    port_state *p = find_port(port);
    if (!p) return XL_ERR_INVALID_PORT;
    // Only the standard range can be set, so code and mask are cut to 11 bits below.
    if (id_range != XL_CAN_STD) return XL_ERR_WRONG_PARAMETER;
    return for_channels(*p, access_mask, [&](int, port_channel &c) {
        c.code = static_cast<uint32_t>(code & 0x7FF);
        c.mask = static_cast<uint32_t>(mask & 0x7FF);
        return XLstatus(XL_SUCCESS);
    });
}

// Puts channels on the bus. Only a channel that was inactive is drained, so it starts without old
// frames; activating an active channel again keeps its queue.
XLstatus xlActivateChannel(XLportHandle port, XLaccess access_mask, unsigned bus_type,
                           unsigned flags) {
    (void)flags;
    port_state *p = find_port(port);
    if (!p) return XL_ERR_INVALID_PORT;
    if (bus_type != XL_BUS_TYPE_CAN) return XL_ERR_WRONG_PARAMETER;
    return for_channels(*p, access_mask, [&](int i, port_channel &c) {
        if (!c.active) drain(c);
        c.active = true;
        if (p->chip_states) {
            p->chip_event_pending = true;
            p->chip_event_channel = static_cast<uint8_t>(i);
        }
        return XLstatus(XL_SUCCESS);
    });
}

// The transport stays open. Frames still queued are no longer delivered: receive_one or the next
// activation discards them.
XLstatus xlDeactivateChannel(XLportHandle port, XLaccess access_mask) {
    port_state *p = find_port(port);
    if (!p) return XL_ERR_INVALID_PORT;
    return for_channels(*p, access_mask, [](int, port_channel &c) {
        c.active = false;
        return XLstatus(XL_SUCCESS);
    });
}

// Sends the events in order and stops at the first failure. An event counts only once it went out
// on every channel of the mask: if the third of five fails, `*count` is 2. With several channels,
// the failed event may already have gone out on the lower ones.
XLstatus xlCanTransmit(XLportHandle port, XLaccess access_mask, unsigned *count, void *events) {
    port_state *p = find_port(port);
    if (!p) return XL_ERR_INVALID_PORT;
    if (!count || !events) return XL_ERR_WRONG_PARAMETER;
    const unsigned wanted = *count;
    *count = 0;
    const xl_event *ev = static_cast<const xl_event *>(events);
    for (unsigned n = 0; n < wanted; ++n, ++ev) {
        // The length limit also keeps the copy below within the 8 data bytes of the event.
        if (ev->tag != XL_EV_TRANSMIT_MSG || ev->data.msg.dlc > 8) return XL_ERR_WRONG_PARAMETER;
        fcan_frame f;
        memset(&f, 0, sizeof f);
        // Keeps the 29 identifier bits; the extended mark in bit 31 moves to the frame's flags on
        // the next line.
        f.id = ev->data.msg.id & 0x1FFFFFFF;
        if (ev->data.msg.id & 0x80000000u) f.flags |= FCAN_FLAG_EFF;
        f.len = static_cast<uint8_t>(ev->data.msg.dlc);
        if (ev->data.msg.flags & XL_MSGFLAG_REMOTE) f.flags |= FCAN_FLAG_RTR;
        else memcpy(f.data, ev->data.msg.data, f.len);
        const XLstatus s = for_channels(*p, access_mask, [&](int, port_channel &c) {
            if (!c.active) return XLstatus(XL_ERR_TX_NOT_POSSIBLE);
            const int r = fcan_send(c.transport, &f);
            if (r == 0) return XLstatus(XL_SUCCESS);
            // A full queue gets its own status, so the caller can tell it from a hard failure and
            // try the remaining events again.
            if (r == -EAGAIN || r == -ENOBUFS) return XLstatus(XL_ERR_QUEUE_IS_FULL);
            if (r == -EINVAL) return XLstatus(XL_ERR_WRONG_PARAMETER);
            return XLstatus(XL_ERROR);
        });
        if (s != XL_SUCCESS) return s;
        ++*count;
    }
    return XL_SUCCESS;
}

// Hands out the pending chip-state event first, then frames channel by channel. A lower channel is
// read until empty before the next one gets a turn, so events of different channels are not in
// order of arrival.
XLstatus xlReceive(XLportHandle port, unsigned *count, xl_event *events) {
    port_state *p = find_port(port);
    if (!p) return XL_ERR_INVALID_PORT;
    if (!count || !events || *count == 0) return XL_ERR_WRONG_PARAMETER;
    const unsigned wanted = *count;
    unsigned got = 0;
    if (p->chip_event_pending) {
        p->chip_event_pending = false;
        // There is room for this event, because a count of 0 was refused above.
        xl_event &ev = events[got++];
        memset(&ev, 0, sizeof ev);
        ev.tag = XL_EV_CHIP_STATE;
        ev.channel_index = p->chip_event_channel;
        ev.data.chip_state.bus_status = XL_CHIPSTAT_ERROR_ACTIVE;
    }
    for (size_t i = 0; i < channels.size() && got < wanted; ++i) {
        if (!p->channels[i].transport) continue;
        while (got < wanted) {
            const int r = receive_one(*p, static_cast<int>(i), events[got]);
            // Events already read are not lost to a failure: the call succeeds with the shorter
            // count. Only a failure before the first event returns XL_ERROR.
            if (r < 0) {
                *count = got;
                return got ? XL_SUCCESS : XL_ERROR;
            }
            if (r == 0) break;
            ++got;
        }
    }
    *count = got;
    return got ? XL_SUCCESS : XL_ERR_QUEUE_IS_EMPTY;
}

// Success means that something is waiting, not that xlReceive will return an event: a frame
// outside the acceptance filter also ends the wait and is then dropped.
XLstatus xlWaitForEvent(XLportHandle port, int64_t timeout_us) {
    port_state *p = find_port(port);
    if (!p) return XL_ERR_INVALID_PORT;
    // The chip-state event lives in the port, not in a transport queue, so waiting on the
    // transport would miss it.
    if (p->chip_event_pending) return XL_SUCCESS;
    // Waits on the first active channel of the port (the glue opens one).
    for (size_t i = 0; i < channels.size(); ++i) {
        port_channel &c = p->channels[i];
        if (!c.transport || !c.active) continue;
        if (c.overrun) return XL_SUCCESS;
        // A negative time-out is passed on as 0.
        const int r = fcan_wait(c.transport, timeout_us < 0 ? 0 : timeout_us);
        if (r > 0) return XL_SUCCESS;
        if (r == 0) return XL_ERR_QUEUE_IS_EMPTY;
        return XL_ERROR;
    }
    // Reached when the port has no active channel; the call then returns at once without sleeping.
    return XL_ERR_QUEUE_IS_EMPTY;
}

} // extern "C"
