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
#include "platform/hrtime.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
};

channel_state channels[] = {
    {PCB_ISABUS1, "PCAN_ISABUS1", "PCAN-ISA", false, nullptr, false, false, 0},
    {PCB_ISABUS2, "PCAN_ISABUS2", "PCAN-ISA", false, nullptr, false, false, 0},
    {PCB_DNGBUS1, "PCAN_DNGBUS1", "PCAN-Dongle", false, nullptr, false, false, 0},
    {PCB_PCIBUS1, "PCAN_PCIBUS1", "PCAN-PCI", false, nullptr, false, false, 0},
    {PCB_PCIBUS2, "PCAN_PCIBUS2", "PCAN-PCI", false, nullptr, false, false, 0},
    {PCB_USBBUS1, "PCAN_USBBUS1", "PCAN-USB", false, nullptr, false, false, 0},
    {PCB_USBBUS2, "PCAN_USBBUS2", "PCAN-USB", false, nullptr, false, false, 0},
    {PCB_PCCBUS1, "PCAN_PCCBUS1", "PCAN-PC Card", false, nullptr, false, false, 0},
    {PCB_PCCBUS2, "PCAN_PCCBUS2", "PCAN-PC Card", false, nullptr, false, false, 0},
};

constexpr const char *kLibraryVersion = "4.0.0 (ferrule stand-in)";
constexpr uint32_t kDefaultDeviceNumber = 0xFF;

channel_state *find(uint16_t handle) {
    for (auto &c : channels)
        if (c.handle == handle) return &c;
    return nullptr;
}

// Settings of one channel from the configuration file.
struct channel_config {
    char transport[256]; // empty: the default transport
    bool disabled;       // "none": the channel has no hardware
    uint32_t device;     // device number reported by CAN_GetValue
};

bool config_path(char *buf, size_t size) {
    const char *explicit_path = getenv("FERRULE_PCANBASIC_CONF");
    if (explicit_path) {
        if (!*explicit_path) return false;
        return snprintf(buf, size, "%s", explicit_path) < static_cast<int>(size);
    }
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg)
        return snprintf(buf, size, "%s/ferrule/pcanbasic.conf", xdg) < static_cast<int>(size);
    const char *home = getenv("HOME");
    if (home && *home)
        return snprintf(buf, size, "%s/.config/ferrule/pcanbasic.conf", home) <
               static_cast<int>(size);
    return false;
}

char *trim(char *s) {
    while (*s && isspace(static_cast<unsigned char>(*s))) ++s;
    char *end = s + strlen(s);
    while (end > s && isspace(static_cast<unsigned char>(end[-1]))) *--end = '\0';
    return s;
}

// A channel key is its name (PCAN_USBBUS1) or its handle (0x51, 51h).
bool key_matches(const char *key, const channel_state &c) {
    if (strcasecmp(key, c.name) == 0) return true;
    char hex[8];
    snprintf(hex, sizeof hex, "0x%02X", c.handle);
    if (strcasecmp(key, hex) == 0) return true;
    snprintf(hex, sizeof hex, "%02Xh", c.handle);
    return strcasecmp(key, hex) == 0;
}

// Reads the settings of channel `c`.  Lines: "KEY = transport" or
// "KEY.device = number"; '#' starts a comment; unknown lines are ignored.
channel_config read_config(const channel_state &c) {
    channel_config cfg;
    memset(&cfg, 0, sizeof cfg);
    cfg.device = kDefaultDeviceNumber;
    char path[4096];
    if (!config_path(path, sizeof path)) return cfg;
    FILE *f = fopen(path, "r");
    if (!f) return cfg;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        if (!strchr(line, '\n') && !feof(f)) {
            // Overlong line: skip the rest of it.
            int ch;
            while ((ch = fgetc(f)) != EOF && ch != '\n') {}
            continue;
        }
        if (char *hash = strchr(line, '#')) *hash = '\0';
        char *eq = strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        char *key = trim(line);
        char *value = trim(eq + 1);
        char *dot = strchr(key, '.');
        if (dot) {
            *dot = '\0';
            if (!key_matches(key, c) || strcasecmp(dot + 1, "device") != 0) continue;
            char *end = nullptr;
            errno = 0;
            unsigned long n = strtoul(value, &end, 0);
            if (end != value && !*end && errno == 0 && n <= 0xFFFFFFFFul)
                cfg.device = static_cast<uint32_t>(n);
            continue;
        }
        if (!key_matches(key, c)) continue;
        if (strcasecmp(value, "none") == 0 || strcasecmp(value, "off") == 0) {
            cfg.disabled = true;
            cfg.transport[0] = '\0';
        } else if (strlen(value) < sizeof cfg.transport) {
            cfg.disabled = false;
            snprintf(cfg.transport, sizeof cfg.transport, "%s", value);
        }
    }
    fclose(f);
    return cfg;
}

const char *default_transport() {
    const char *t = getenv("FERRULE_CAN_TRANSPORT");
    return (t && *t) ? t : "vbus:default";
}

// Notes frames the transport lost for this channel since the last look.
void note_overrun(channel_state &c) {
    if (c.port && fcan_overrun(c.port) > 0) {
        c.status_pending = true;
        c.queue_overrun = true;
    }
}

// Bit rate in bit/s that a BTR0/BTR1 word programs into an SJA1000 clocked
// at 16 MHz: 8 MHz / ((BRP + 1) * (1 + TSEG1 + 1 + TSEG2 + 1)), rounded.
uint32_t btr_bitrate(uint16_t btr0btr1) {
    const uint32_t brp = ((btr0btr1 >> 8) & 0x3F) + 1;
    const uint32_t tseg1 = (btr0btr1 & 0x0F) + 1;
    const uint32_t tseg2 = ((btr0btr1 >> 4) & 0x07) + 1;
    const uint32_t quanta = brp * (1 + tseg1 + tseg2);
    return (8000000 + quanta / 2) / quanta;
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
    if (!c->port) return PCB_REGTEST;
    fcan_set_bitrate(c->port, btr_bitrate(btr0btr1));
    c->initialised = true;
    c->status_pending = false;
    c->queue_overrun = false;
    c->btr0btr1 = btr0btr1;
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
    if (c->status_pending) {
        c->status_pending = false;
        msg->msgtype = PCB_MSGTYPE_STATUS;
        msg->len = 4;
        msg->data[3] = PCB_OVERRUN;
    } else {
        fcan_frame f;
        const int r = fcan_recv(c->port, &f);
        if (r == 0) return PCB_QRCVEMPTY;
        if (r < 0) return PCB_UNKNOWN;
        msg->id = f.id;
        msg->len = f.len > 8 ? 8 : f.len;
        if (f.flags & FCAN_FLAG_RTR) msg->msgtype |= PCB_MSGTYPE_RTR;
        if (f.flags & FCAN_FLAG_EFF) msg->msgtype |= PCB_MSGTYPE_EXTENDED;
        if (!(f.flags & FCAN_FLAG_RTR)) memcpy(msg->data, f.data, msg->len);
    }
    if (timestamp) {
        const int64_t freq = plat_counter_frequency();
        const int64_t us =
            freq > 0 ? plat_counter() / (freq / 1000000 > 0 ? freq / 1000000 : 1) : 0;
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
    if (msg->len > 8 || (msg->msgtype & ~(PCB_MSGTYPE_RTR | PCB_MSGTYPE_EXTENDED)))
        return PCB_ILLDATA;
    const bool extended = msg->msgtype & PCB_MSGTYPE_EXTENDED;
    if (msg->id > (extended ? 0x1FFFFFFFu : 0x7FFu)) return PCB_ILLDATA;
    fcan_frame f;
    memset(&f, 0, sizeof f);
    f.id = msg->id;
    f.len = msg->len;
    if (extended) f.flags |= FCAN_FLAG_EFF;
    if (msg->msgtype & PCB_MSGTYPE_RTR) f.flags |= FCAN_FLAG_RTR;
    else memcpy(f.data, msg->data, msg->len);
    const int r = fcan_send(c->port, &f);
    if (r == 0) return PCB_OK;
    if (r == -EAGAIN || r == -ENOBUFS) return PCB_QXMTFULL;
    if (r == -EINVAL) return PCB_ILLDATA;
    return PCB_UNKNOWN;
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
            if (!c->initialised)
                condition =
                    read_config(*c).disabled ? PCB_CHANNEL_UNAVAILABLE : PCB_CHANNEL_AVAILABLE;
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
    return PCB_UNKNOWN;
}

} // extern "C"
