// ferrule's PCAN-Basic library.  Each channel handle runs over a CAN
// transport: the one a per-channel setting names, else $FERRULE_CAN_TRANSPORT
// (default vbus:default).  The receive queue of a channel is the transport's
// own; frames this participant lost on the transport come back as one status
// message (type 80h, overrun flag) and as a receive-queue overrun in the
// channel status.  The bit rate that the BTR0/BTR1 word of CAN_Initialize
// programs becomes the transport participant's bit rate, so that on the
// virtual bus the channel hears only nodes at that rate.  No threads; one
// caller at a time.
#include "platform/vendors/pcanbasic/PCANBasic.h"
#include "platform/can_transport.h"
#include "platform/vendors/common/bit_timing.h"
#include "platform/vendors/common/standin_conf.h"
#include "platform/vendors/pcanbasic/pcan_frames.h"
#include "platform/hrtime.h"
#include "platform/text.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct channel_state {
    uint16_t handle;
    const char *name; // name used in the configuration file
    const char *kind; // hardware named in the version text
    bool initialised;
    fcan_port *port;
    bool status_pending; // a status message waits to be read
    bool queue_overrun;  // frames lost since the last status query
    uint16_t btr0btr1;
    bool failed; // the transport reported a lasting failure (said once)
};

channel_state channels[] = {
    {PCB_ISABUS1, "PCAN_ISABUS1", "PCAN-ISA", false, nullptr, false, false, 0, false},
    {PCB_ISABUS2, "PCAN_ISABUS2", "PCAN-ISA", false, nullptr, false, false, 0, false},
    {PCB_DNGBUS1, "PCAN_DNGBUS1", "PCAN-Dongle", false, nullptr, false, false, 0, false},
    {PCB_PCIBUS1, "PCAN_PCIBUS1", "PCAN-PCI", false, nullptr, false, false, 0, false},
    {PCB_PCIBUS2, "PCAN_PCIBUS2", "PCAN-PCI", false, nullptr, false, false, 0, false},
    {PCB_USBBUS1, "PCAN_USBBUS1", "PCAN-USB", false, nullptr, false, false, 0, false},
    {PCB_USBBUS2, "PCAN_USBBUS2", "PCAN-USB", false, nullptr, false, false, 0, false},
    {PCB_PCCBUS1, "PCAN_PCCBUS1", "PCAN-PC Card", false, nullptr, false, false, 0, false},
    {PCB_PCCBUS2, "PCAN_PCCBUS2", "PCAN-PC Card", false, nullptr, false, false, 0, false},
};

constexpr const char *kLibraryVersion = "4.0.0 (ferrule stand-in)";
constexpr uint32_t kDefaultDeviceNumber = 0xFF;

channel_state *find(uint16_t handle) {
    for (auto &c : channels)
        if (c.handle == handle) return &c;
    return nullptr;
}

// Settings of one channel from the stand-in configuration file.
struct channel_config {
    char transport[256]; // empty: the default transport
    bool disabled;       // "none": the channel has no hardware
    uint32_t device;     // device number reported by CAN_GetValue
    int condition;       // channel condition to report, -1: from the state
};

// A channel key is its name (PCAN_USBBUS1) or its handle (0x51, 51h).
bool key_matches(const std::string &key, const channel_state &c) {
    if (plat_ascii_equal(key.c_str(), c.name)) return true;
    uint32_t handle = 0;
    return key.size() > 2 && standin::parse_number(key, handle) && handle == c.handle;
}

// Lines "KEY = transport|none", "KEY.device = number" and
// "KEY.condition = 0|1|2" (unavailable, available, occupied).
channel_config read_config(const channel_state &c) {
    channel_config cfg;
    memset(&cfg, 0, sizeof cfg);
    cfg.device = kDefaultDeviceNumber;
    cfg.condition = -1;
    std::vector<standin::conf_entry> entries;
    standin::read_conf(entries);
    for (const standin::conf_entry &e : entries) {
        const size_t dot = e.key.find('.');
        if (!key_matches(e.key.substr(0, dot), c)) continue;
        uint32_t n = 0;
        if (dot == std::string::npos) {
            if (standin::is_none(e.value)) {
                cfg.disabled = true;
                cfg.transport[0] = '\0';
            } else if (e.value.size() < sizeof cfg.transport) {
                cfg.disabled = false;
                standin::copy_text(cfg.transport, sizeof cfg.transport, e.value);
            }
        } else if (plat_ascii_equal(e.key.c_str() + dot + 1, "device")) {
            if (standin::parse_number(e.value, n)) cfg.device = n;
        } else if (plat_ascii_equal(e.key.c_str() + dot + 1, "condition")) {
            if (standin::parse_number(e.value, n) && n <= PCB_CHANNEL_OCCUPIED)
                cfg.condition = static_cast<int>(n);
        }
    }
    return cfg;
}

const char *default_transport() { return standin::default_transport(); }

// Notes frames the transport lost for this channel since the last look.
void note_overrun(channel_state &c) {
    if (c.port && fcan_overrun(c.port) > 0) {
        c.status_pending = true;
        c.queue_overrun = true;
    }
}

// A transport that fails for good (a damaged ring file) delivers nothing
// more: its reason goes to the standard error once per channel, and waits
// sleep their time out instead of returning at once into a poll loop.
void note_failure(channel_state &c, int rc) {
    if (rc != -EPROTO || c.failed) return;
    c.failed = true;
    fprintf(stderr, "ferrule PCAN-Basic: %s: %s\n", c.name,
            *fcan_last_error() ? fcan_last_error() : fcan_name(c.port));
}

uint32_t copy_text(const char *text, void *buffer, uint32_t size) {
    const size_t n = strlen(text);
    if (n + 1 > size) return PCB_ILLPARAMVAL;
    memcpy(buffer, text, n + 1);
    return PCB_OK;
}

} // namespace

extern "C" {

uint32_t CAN_Initialize(uint16_t channel, uint16_t btr0btr1, uint8_t hwtype, uint32_t ioport,
                        uint16_t interrupt) {
    (void)hwtype;
    (void)ioport;
    (void)interrupt;
    channel_state *c = find(channel);
    if (!c) return PCB_ILLHW;
    if (c->initialised) return PCB_HWINUSE;
    const channel_config cfg = read_config(*c);
    if (cfg.disabled) return PCB_REGTEST;
    int err = 0;
    c->port = fcan_open(cfg.transport[0] ? cfg.transport : nullptr, &err);
    if (!c->port) {
        // The adapter's own code says little: the transport's reason (a
        // server that cannot be reached, an interface that is missing) is
        // told once here.
        fprintf(stderr, "ferrule PCAN-Basic: %s: %s\n", c->name, fcan_last_error());
        return PCB_REGTEST;
    }
    const int rate = fcan_set_bitrate(
        c->port, standin::sja1000_bitrate(uint8_t(btr0btr1 >> 8), uint8_t(btr0btr1)));
    if (rate == -EINVAL && strncmp(fcan_name(c->port), "socketcand:", 11) == 0) {
        // A remote bus runs at its server's rate; another one is refused.
        fprintf(stderr, "ferrule PCAN-Basic: %s: %s\n", c->name, fcan_last_error());
        fcan_close(c->port);
        c->port = nullptr;
        return PCB_REGTEST;
    }
    c->initialised = true;
    c->status_pending = false;
    c->queue_overrun = false;
    c->btr0btr1 = btr0btr1;
    c->failed = false;
    fcan_overrun(c->port); // start counting losses from now
    return PCB_OK;
}

uint32_t CAN_Uninitialize(uint16_t channel) {
    channel_state *c = find(channel);
    if (!c) return PCB_ILLHW;
    if (!c->initialised) return PCB_INITIALIZE;
    fcan_close(c->port);
    c->port = nullptr;
    c->initialised = false;
    c->status_pending = false;
    c->queue_overrun = false;
    return PCB_OK;
}

uint32_t CAN_Reset(uint16_t channel) {
    channel_state *c = find(channel);
    if (!c) return PCB_ILLHW;
    if (!c->initialised) return PCB_INITIALIZE;
    fcan_frame f;
    while (fcan_recv(c->port, &f) > 0) {}
    fcan_overrun(c->port);
    c->status_pending = false;
    c->queue_overrun = false;
    return PCB_OK;
}

uint32_t CAN_GetStatus(uint16_t channel) {
    channel_state *c = find(channel);
    if (!c) return PCB_ILLHW;
    if (!c->initialised) return PCB_INITIALIZE;
    note_overrun(*c);
    if (c->queue_overrun) {
        c->queue_overrun = false;
        return PCB_QOVERRUN;
    }
    return PCB_OK;
}

uint32_t CAN_Read(uint16_t channel, pcb_msg *msg, pcb_timestamp *timestamp) {
    channel_state *c = find(channel);
    if (!c) return PCB_ILLHW;
    if (!c->initialised) return PCB_INITIALIZE;
    if (!msg) return PCB_ILLPARAMVAL;
    note_overrun(*c);
    memset(msg, 0, sizeof *msg);
    int64_t received_us = plat_now_us();
    if (c->status_pending) {
        c->status_pending = false;
        msg->msgtype = PCB_MSGTYPE_STATUS;
        msg->len = 4;
        msg->data[3] = PCB_OVERRUN;
    } else {
        fcan_frame f;
        const int r = fcan_recv_at(c->port, &f, &received_us);
        if (r == 0) return PCB_QRCVEMPTY;
        if (r < 0) {
            note_failure(*c, r);
            return PCB_UNKNOWN;
        }
        standin::pcb_from_frame(f, msg);
    }
    if (timestamp) {
        const int64_t us = received_us;
        const uint64_t ms = static_cast<uint64_t>(us) / 1000;
        timestamp->millis = static_cast<uint32_t>(ms);
        timestamp->millis_overflow = static_cast<uint16_t>(ms >> 32);
        timestamp->micros = static_cast<uint16_t>(us % 1000);
    }
    return PCB_OK;
}

uint32_t CAN_Write(uint16_t channel, pcb_msg *msg) {
    channel_state *c = find(channel);
    if (!c) return PCB_ILLHW;
    if (!c->initialised) return PCB_INITIALIZE;
    if (!msg) return PCB_ILLPARAMVAL;
    return standin::pcb_send(c->port, *msg);
}

uint32_t CAN_GetValue(uint16_t channel, uint8_t parameter, void *buffer, uint32_t size) {
    if (!buffer) return PCB_ILLPARAMVAL;
    if (parameter == PCB_API_VERSION) return copy_text(kLibraryVersion, buffer, size);
    channel_state *c = find(channel);
    if (!c) return PCB_ILLHW;
    switch (parameter) {
        case PCB_DEVICE_NUMBER: {
            if (size < sizeof(uint32_t)) return PCB_ILLPARAMVAL;
            const uint32_t n = read_config(*c).device;
            memcpy(buffer, &n, sizeof n);
            return PCB_OK;
        }
        case PCB_CHANNEL_VERSION: {
            char text[512];
            const char *transport;
            if (c->port) {
                transport = fcan_name(c->port);
            } else {
                const channel_config cfg = read_config(*c);
                transport = cfg.transport[0] ? cfg.transport : default_transport();
                snprintf(text, sizeof text, "%s", transport);
            }
            char out[768];
            snprintf(out, sizeof out, "%s stand-in on %s\nferrule PCAN-Basic %s", c->kind,
                     c->port ? transport : text, kLibraryVersion);
            return copy_text(out, buffer, size);
        }
        case PCB_CHANNEL_CONDITION: {
            if (size < sizeof(uint32_t)) return PCB_ILLPARAMVAL;
            uint32_t condition = PCB_CHANNEL_OCCUPIED;
            if (!c->initialised) {
                const channel_config cfg = read_config(*c);
                if (cfg.condition >= 0) condition = static_cast<uint32_t>(cfg.condition);
                else condition = cfg.disabled ? PCB_CHANNEL_UNAVAILABLE : PCB_CHANNEL_AVAILABLE;
            }
            memcpy(buffer, &condition, sizeof condition);
            return PCB_OK;
        }
        default: return PCB_ILLPARAMTYPE;
    }
}

uint32_t CAN_WaitForMessage(uint16_t channel, int64_t timeout_us) {
    channel_state *c = find(channel);
    if (!c) return PCB_ILLHW;
    if (!c->initialised) return PCB_INITIALIZE;
    if (c->status_pending) return PCB_OK;
    const int r = fcan_wait(c->port, timeout_us < 0 ? 0 : timeout_us);
    if (r > 0) return PCB_OK;
    if (r == 0) return PCB_QRCVEMPTY;
    note_failure(*c, r);
    if (c->failed) {
        if (timeout_us > 0) plat_sleep_ms(static_cast<uint32_t>(timeout_us / 1000));
        return PCB_QRCVEMPTY;
    }
    return PCB_UNKNOWN;
}

} // extern "C"
