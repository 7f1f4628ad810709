// ferrule's PCAN-Light board library, built once per board kind from this
// source: PCL_LIBRARY names the library ("pcan_usb"), PCL_KIND the hardware
// for the version text, PCL_SECOND selects the CAN2_ prefix, PCL_PNP the
// plug-and-play form of Init.  The board runs over the CAN transport its
// line of the stand-in configuration file names (KEY = the library name),
// else the default transport; "none" means no such hardware.  Receive queue,
// overrun report and status words are those of the PCAN-Basic stand-in.
// No threads; one caller at a time.
#include "platform/vendors/pcanlight/pcanlight.h"
#include "platform/text.h"
#include "platform/can_transport.h"
#include "platform/vendors/common/bit_timing.h"
#include "platform/vendors/common/standin_conf.h"
#include "platform/vendors/pcanbasic/pcan_frames.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#if PCL_SECOND
#define PCL_ENTRY(name) CAN2_##name
#else
#define PCL_ENTRY(name) CAN_##name
#endif

namespace {

struct board_config {
    bool none = false;
    std::string transport; // empty: the default transport
    std::string version;   // empty: the default version text
};

board_config read_config() {
    board_config cfg;
    std::vector<standin::conf_entry> entries;
    standin::read_conf(entries);
    const std::string version_key = std::string(PCL_LIBRARY) + ".version";
    for (const standin::conf_entry &e : entries) {
        if (plat_ascii_equal(e.key.c_str(), PCL_LIBRARY)) {
            cfg.none = standin::is_none(e.value);
            cfg.transport = cfg.none ? "" : e.value;
        } else if (plat_ascii_equal(e.key.c_str(), version_key.c_str())) {
            // "\n" in the value stands for a line feed.
            cfg.version.clear();
            for (size_t i = 0; i < e.value.size(); ++i) {
                if (e.value[i] == '\\' && i + 1 < e.value.size() && e.value[i + 1] == 'n') {
                    cfg.version.push_back('\n');
                    ++i;
                } else {
                    cfg.version.push_back(e.value[i]);
                }
            }
        }
    }
    return cfg;
}

fcan_port *port;
bool status_pending; // a status message waits to be read
bool queue_overrun;  // frames lost since the last status query
uint16_t bit_timing;

void note_overrun() {
    if (port && fcan_overrun(port) > 0) {
        status_pending = true;
        queue_overrun = true;
    }
}

void drain() {
    fcan_frame f;
    while (fcan_recv(port, &f) > 0) {}
    fcan_overrun(port);
    status_pending = false;
    queue_overrun = false;
}

// The BTR0/BTR1 word becomes the participant's bit rate on the transport.
void set_bit_timing(uint16_t btr0btr1) {
    bit_timing = btr0btr1;
    fcan_set_bitrate(port, standin::sja1000_bitrate(static_cast<uint8_t>(btr0btr1 >> 8),
                                                    static_cast<uint8_t>(btr0btr1 & 0xFF)));
}

uint32_t init(uint16_t btr0btr1, int msgtype) {
    if (msgtype != 0 && msgtype != 1) return PCB_ILLPARAMVAL;
    if (port) {
        // Initialising again resets the board on its bus.
        drain();
        set_bit_timing(btr0btr1);
        return PCB_OK;
    }
    const board_config cfg = read_config();
    if (cfg.none) return PCB_REGTEST;
    int err = 0;
    port = fcan_open(cfg.transport.empty() ? nullptr : cfg.transport.c_str(), &err);
    if (!port) return PCB_REGTEST;
    drain();
    set_bit_timing(btr0btr1);
    return PCB_OK;
}

} // namespace

extern "C" {

#if PCL_PNP
uint32_t PCL_ENTRY(Init)(uint16_t btr0btr1, int msgtype) { return init(btr0btr1, msgtype); }
#else
uint32_t PCL_ENTRY(Init)(uint16_t btr0btr1, int msgtype, int hwtype, uint32_t ioport,
                         uint16_t interrupt) {
    (void)hwtype;
    (void)ioport;
    (void)interrupt;
    return init(btr0btr1, msgtype);
}
#endif

uint32_t PCL_ENTRY(Close)(void) {
    if (!port) return PCL_INITIALIZE;
    fcan_close(port);
    port = nullptr;
    status_pending = false;
    queue_overrun = false;
    return PCB_OK;
}

uint32_t PCL_ENTRY(Status)(void) {
    if (!port) return PCL_INITIALIZE;
    note_overrun();
    if (queue_overrun) {
        queue_overrun = false;
        return PCB_QOVERRUN;
    }
    return PCB_OK;
}

uint32_t PCL_ENTRY(Write)(pcb_msg *msg) {
    if (!port) return PCL_INITIALIZE;
    if (!msg) return PCB_ILLPARAMVAL;
    return standin::pcb_send(port, *msg);
}

uint32_t PCL_ENTRY(Read)(pcb_msg *msg) {
    if (!port) return PCL_INITIALIZE;
    if (!msg) return PCB_ILLPARAMVAL;
    note_overrun();
    memset(msg, 0, sizeof *msg);
    if (status_pending) {
        status_pending = false;
        msg->msgtype = PCB_MSGTYPE_STATUS;
        msg->len = 4;
        msg->data[3] = PCB_OVERRUN;
        return PCB_OK;
    }
    fcan_frame f;
    const int r = fcan_recv(port, &f);
    if (r == 0) return PCB_QRCVEMPTY;
    if (r < 0) return PCB_UNKNOWN;
    standin::pcb_from_frame(f, msg);
    return PCB_OK;
}

uint32_t PCL_ENTRY(VersionInfo)(char *buffer) {
    if (!buffer) return PCB_ILLPARAMVAL;
    const board_config cfg = read_config();
    if (cfg.none) return PCB_REGTEST;
    std::string text = cfg.version;
    if (text.empty()) {
        const char *transport = port                    ? fcan_name(port)
                                : cfg.transport.empty() ? standin::default_transport()
                                                        : cfg.transport.c_str();
        text = std::string(PCL_KIND) + " stand-in on " + transport +
               "\nferrule PCAN-Light " PCL_LIBRARY " 1.0";
    }
    standin::copy_text(buffer, PCL_VERSION_SIZE, text);
    return PCB_OK;
}

uint32_t PCL_ENTRY(ResetClient)(void) {
    if (!port) return PCL_INITIALIZE;
    drain();
    return PCB_OK;
}

uint32_t PCL_ENTRY(WaitForMessage)(int64_t timeout_us) {
    if (!port) return PCL_INITIALIZE;
    if (status_pending) return PCB_OK;
    const int r = fcan_wait(port, timeout_us < 0 ? 0 : timeout_us);
    if (r > 0) return PCB_OK;
    if (r == 0) return PCB_QRCVEMPTY;
    return PCB_UNKNOWN;
}

} // extern "C"
