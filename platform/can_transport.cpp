// Transport text parsing and dispatch to the virtual bus or SocketCAN.
#include "platform/can_transport.h"
#include "platform/syserr.h"
#include "platform/text.h"
#include "platform/hrtime.h"
#include "platform/transport_internal.h"

#include <linux/can/error.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// One buffer per thread, so a failure noted in one thread cannot replace the text another thread
// is about to read. The address stays the same while the thread lives: a pointer got from
// fcan_last_error shows the new text after the next note.
thread_local char g_last_error[512];
} // namespace

void fcan_note_error(const std::string &text) {
    plat_copy_text(g_last_error, sizeof g_last_error, text.c_str());
}

// Both data fields hold 8 bytes, so the length check must come before the copies. The identifier
// is checked against the width its flags claim and never cut to fit: 0x800 without FCAN_FLAG_EFF
// gives -EINVAL.
extern "C" int fcan_to_can_frame(const fcan_frame *in, struct can_frame *out) {
    if (in->len > CAN_MAX_DLEN) return -EINVAL;
    memset(out, 0, sizeof *out);
    // The error flag is tested first and decides alone; FCAN_FLAG_EFF and FCAN_FLAG_RTR beside it
    // are ignored. Class bits 0x40 become can_id 0x20000040.
    if (in->flags & FCAN_FLAG_ERR) {
        if (in->id > CAN_ERR_MASK) return -EINVAL;
        out->can_id = in->id | CAN_ERR_FLAG;
        out->len = in->len;
        memcpy(out->data, in->data, in->len);
        return 0;
    }
    if (in->flags & FCAN_FLAG_EFF) {
        if (in->id > CAN_EFF_MASK) return -EINVAL;
        out->can_id = in->id | CAN_EFF_FLAG;
    } else {
        if (in->id > CAN_SFF_MASK) return -EINVAL;
        out->can_id = in->id;
    }
    out->len = in->len;
    // A remote frame keeps its requested length but carries no data; its data bytes stay zero from
    // the memset.
    if (in->flags & FCAN_FLAG_RTR) out->can_id |= CAN_RTR_FLAG;
    else memcpy(out->data, in->data, in->len);
    return 0;
}

// The reverse of fcan_to_can_frame, with the same order of tests. `out` is untouched when the
// length is refused, but already zeroed when the identifier is.
extern "C" int fcan_from_can_frame(const struct can_frame *in, fcan_frame *out) {
    if (in->len > CAN_MAX_DLEN) return -EINVAL;
    memset(out, 0, sizeof *out);
    if (in->can_id & CAN_ERR_FLAG) {
        out->id = in->can_id & CAN_ERR_MASK;
        out->flags = FCAN_FLAG_ERR;
        out->len = in->len;
        memcpy(out->data, in->data, in->len);
        return 0;
    }
    // The flag, not the value, tells the two formats apart: 0x80000123 becomes id 0x123 with
    // FCAN_FLAG_EFF, while plain 0x123 stays a standard identifier.
    if (in->can_id & CAN_EFF_FLAG) {
        out->id = in->can_id & CAN_EFF_MASK;
        out->flags |= FCAN_FLAG_EFF;
    } else {
        // A standard identifier with bits above 11 set comes from a damaged
        // or foreign writer: cutting it to 11 bits could make it anything
        // (0x800 an NMT command), so it is refused like an error frame.
        if ((in->can_id & CAN_EFF_MASK) > CAN_SFF_MASK) return -EINVAL;
        out->id = in->can_id & CAN_SFF_MASK;
    }
    out->len = in->len;
    if (in->can_id & CAN_RTR_FLAG) out->flags |= FCAN_FLAG_RTR;
    else memcpy(out->data, in->data, in->len);
    return 0;
}

// Folds one error frame into `state` and returns the result; any other frame leaves it as it was.
// Later tests win over earlier ones: with warning and passive set (0x30), a bus-off frame gives
// 0x40.
extern "C" uint8_t fcan_error_state(uint8_t state, const fcan_frame *err) {
    if (!(err->flags & FCAN_FLAG_ERR)) return state;
    constexpr uint8_t kBus = FCAN_STATE_BUSOFF | FCAN_STATE_WARNING | FCAN_STATE_PASSIVE;
    // The controller detail is byte 1, so a frame too short to have it counts as one without
    // details.
    const uint8_t ctrl = err->len > 1 ? err->data[1] : 0;
    if (err->id & CAN_ERR_CRTL) {
        // The overrun bit lies outside kBus, so the state changes below keep it. It stays until
        // fcan_bus_state clears it.
        if (ctrl & (CAN_ERR_CRTL_RX_OVERFLOW | CAN_ERR_CRTL_TX_OVERFLOW))
            state |= FCAN_STATE_OVERRUN;
        // A state change names the new state: passive lies above warning.
        if (ctrl & (CAN_ERR_CRTL_RX_PASSIVE | CAN_ERR_CRTL_TX_PASSIVE))
            state = uint8_t((state & ~kBus) | FCAN_STATE_PASSIVE | FCAN_STATE_WARNING);
        else if (ctrl & (CAN_ERR_CRTL_RX_WARNING | CAN_ERR_CRTL_TX_WARNING))
            state = uint8_t((state & ~kBus) | FCAN_STATE_WARNING);
        else if (ctrl & CAN_ERR_CRTL_ACTIVE) state = uint8_t(state & ~kBus);
    }
    // Tested before bus-off, so a frame that names both a restart and bus-off ends as bus-off.
    if (err->id & CAN_ERR_RESTARTED) state = uint8_t(state & ~kBus);
    if (err->id & CAN_ERR_BUSOFF) state = uint8_t((state & ~kBus) | FCAN_STATE_BUSOFF);
    return state;
}

extern "C" fcan_port *fcan_open(const char *spec, int *err) {
    int dummy;
    // With a local stand-by the code below can store the error number without testing for NULL
    // each time.
    if (err == nullptr) err = &dummy;
    *err = 0;
    std::string text;
    if (spec != nullptr && spec[0] != '\0') {
        text = spec;
    } else {
        // A variable that is set but empty counts as not set.
        const char *env = getenv("FERRULE_CAN_TRANSPORT");
        text = env != nullptr && env[0] != '\0' ? env : "vbus:default";
    }
    // Only the first colon splits, so "socketcand:host:29536/can0" leaves "host:29536/can0" for
    // the back end. Without a colon the whole text is a bus name: "plant" opens, and is named,
    // "vbus:plant".
    std::string kind = "vbus", arg = text;
    auto colon = text.find(':');
    if (colon != std::string::npos) {
        kind = text.substr(0, colon);
        arg = text.substr(colon + 1);
    }
    // The port starts as VBUS; the other branches set their kind before calling their back end,
    // because every later call is dispatched on it.
    auto *port = new (std::nothrow) fcan_port{fcan_port::VBUS, kind + ":" + arg, nullptr};
    if (port == nullptr) {
        *err = ENOMEM;
        fcan_note_error(text + ": out of memory");
        return nullptr;
    }
    std::string why;
    int rc;
    if (kind == "vbus") {
        rc = vbus_open(port, arg.c_str(), why);
    } else if (kind == "socketcan") {
        port->kind = fcan_port::SOCKETCAN;
        rc = socketcan_open(port, arg.c_str(), why);
    } else if (kind == "socketcand") {
        port->kind = fcan_port::SOCKETCAND;
        rc = socketcand_open(port, arg.c_str(), why);
    } else {
        rc = -EINVAL;
        why = "unknown transport \"" + kind +
              "\" (use vbus:NAME, socketcan:IFNAME or socketcand:HOST[:PORT]/BUS)";
    }
    // Only the port object is deleted here; the back end's close is not called for an open that
    // failed.
    if (rc < 0) {
        *err = -rc;
        fcan_note_error(text + ": " + why);
        delete port;
        return nullptr;
    }
    // Success also writes the buffer, so the text of an earlier failure does not linger.
    fcan_note_error(why.empty() ? why : text + ": " + why); // a warning of the back end
    return port;
}

extern "C" void fcan_close(fcan_port *port) {
    if (port == nullptr) return;
    // The back end closes first, as it still works on the port object that is then deleted.
    if (port->kind == fcan_port::VBUS) vbus_close(port);
    else if (port->kind == fcan_port::SOCKETCAND) socketcand_close(port);
    else socketcan_close(port);
    delete port;
}

extern "C" int fcan_send(fcan_port *port, const fcan_frame *frame) {
    if (port == nullptr || frame == nullptr) return -EINVAL;
    if (port->kind == fcan_port::SOCKETCAND) return socketcand_send(port, frame);
    return port->kind == fcan_port::VBUS ? vbus_send(port, frame) : socketcan_send(port, frame);
}

extern "C" int fcan_recv(fcan_port *port, fcan_frame *frame) {
    int64_t time_us;
    return fcan_recv_at(port, frame, &time_us);
}

// Error frames update the bus state on the way through. Unless the caller asked for them, the loop
// reads on, so one call may consume several error frames and still return 0.
extern "C" int fcan_recv_at(fcan_port *port, fcan_frame *frame, int64_t *time_us) {
    if (port == nullptr || frame == nullptr || time_us == nullptr) return -EINVAL;
    for (;;) {
        int r;
        if (port->kind == fcan_port::VBUS) {
            r = vbus_recv(port, frame, time_us);
        } else if (port->kind == fcan_port::SOCKETCAND) {
            // The server's own stamp, on its clock, is fcan_recv_time's.
            r = socketcand_recv(port, frame);
            *time_us = plat_now_us();
        } else {
            r = socketcan_recv(port, frame, time_us);
        }
        // The flags are looked at only after a 1, since otherwise no frame was filled in.
        if (r != 1 || !(frame->flags & FCAN_FLAG_ERR)) return r;
        port->bus_state = fcan_error_state(port->bus_state, frame);
        if (port->want_errors) return 1;
    }
}

extern "C" int fcan_wait(fcan_port *port, int64_t timeout_us) {
    if (port == nullptr) return -EINVAL;
    if (port->kind == fcan_port::SOCKETCAND) return socketcand_wait(port, timeout_us);
    return port->kind == fcan_port::VBUS ? vbus_wait(port, timeout_us)
                                         : socketcan_wait(port, timeout_us);
}

extern "C" void fcan_interrupt(fcan_port *port) {
    if (port == nullptr) return;
    // The interrupted code may be between a failed call and its look at errno, so the handler must
    // leave errno as it found it.
    const int saved = errno; // called from signal handlers
    if (port->kind == fcan_port::VBUS) vbus_interrupt(port);
    else if (port->kind == fcan_port::SOCKETCAND) socketcand_interrupt(port);
    else socketcan_interrupt(port);
    errno = saved;
}

extern "C" uint64_t fcan_overrun(fcan_port *port) {
    if (port == nullptr) return 0;
    if (port->kind == fcan_port::SOCKETCAND) return socketcand_overrun(port);
    return port->kind == fcan_port::VBUS ? vbus_overrun(port) : socketcan_overrun(port);
}

extern "C" int fcan_set_bitrate(fcan_port *port, uint32_t bitrate) {
    if (port == nullptr) return -EINVAL;
    // The rate is recorded only after the back end took it, so a refusal leaves the old value in
    // fcan_bitrate. Rate 0 skips the back ends: the wire keeps its rate and only the port's record
    // becomes 0.
    if (port->kind == fcan_port::SOCKETCAN && bitrate != 0) {
        const int r = socketcan_set_bitrate(port, bitrate);
        if (r < 0) return r;
    }
    if (port->kind == fcan_port::SOCKETCAND && bitrate != 0) {
        const int r = socketcand_set_bitrate(port, bitrate);
        if (r < 0) return r;
    }
    port->bitrate = bitrate;
    return 0;
}

extern "C" int fcan_want_errors(fcan_port *port, int on) {
    if (port == nullptr) return -EINVAL;
    port->want_errors = on != 0;
    return 0;
}

extern "C" int fcan_bus_state(fcan_port *port, uint8_t *state) {
    if (port == nullptr || state == nullptr) return -EINVAL;
    // Copied before the overrun bit is cleared, so this call still reports it: 0x22 is returned as
    // 0x22 and kept as 0x20.
    uint8_t s = port->bus_state;
    port->bus_state = uint8_t(port->bus_state & ~FCAN_STATE_OVERRUN);
    if (port->kind == fcan_port::SOCKETCAN) {
        // The back end works on the copy, so what it changes there is not stored in the port.
        const int r = socketcan_bus_state(port, &s);
        if (r < 0) return r;
    }
    *state = s;
    return 0;
}

extern "C" int fcan_restart(fcan_port *port) {
    if (port == nullptr) return -EINVAL;
    // Without a SocketCAN controller there is nothing to restart; forgetting the bits collected
    // from error frames is enough.
    if (port->kind != fcan_port::SOCKETCAN) {
        port->bus_state = 0;
        return 0;
    }
    const int r = socketcan_restart(port);
    // A failed restart keeps the bits, so a bus-off controller is still reported as such.
    if (r == 0) port->bus_state = 0;
    return r;
}

extern "C" int64_t fcan_recv_time(fcan_port *port) {
    if (port == nullptr || port->kind != fcan_port::SOCKETCAND) return -1;
    return socketcand_time(port);
}

extern "C" uint32_t fcan_bitrate(const fcan_port *port) {
    return port != nullptr ? port->bitrate : 0;
}

extern "C" const char *fcan_name(const fcan_port *port) {
    return port != nullptr ? port->name.c_str() : "";
}

extern "C" const char *fcan_last_error(void) { return g_last_error; }

extern "C" uint32_t fcan_wire_bitrate(const fcan_port *port) {
    // The cast is needed because vbus_wire_rate takes a port that is not const.
    return port != nullptr && port->kind == fcan_port::VBUS
               ? vbus_wire_rate(const_cast<fcan_port *>(port))
               : 0;
}
