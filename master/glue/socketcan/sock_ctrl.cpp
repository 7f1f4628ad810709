// Hardware access of the CAN controller interface over Linux SocketCAN
// through the CAN transport: the board type names a network interface by
// its kernel index, the CiA baud-rate index becomes the interface's bit
// rate (set through netlink when the process may, else checked), error
// frames and the kernel's controller state become the status byte.
#include "master/glue/socketcan/sock_ctrl.h"
#include "master/can_ctrl.h"
#include "master/cop_api.h"
#include "platform/can_transport.h"
#include "platform/co_proto.h"
#include "platform/remote_buses.h"
#include "platform/syserr.h"

#include <net/if.h>
#include <sys/utsname.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Indexed by the CiA baud-rate index; can_start checks the range before reading it.
constexpr uint32_t kBitRate[CO_BAUD_INDEX_MAX + 1] = CO_BAUD_BITRATES;
constexpr const char *kSocketCanPrefix = "socketcan:";

// The open transport, null while closed; can_wait tests it directly instead of the open flag.
fcan_port *port;

// The code and text of the latest failure form a pair: fail writes both, and drv_error_detail
// hands out the text only for the matching code.
int32_t detail_code;
char detail[512];
char hardware_text[256];
char software_text[256];

bool started() { return can_open_flag && !(can_status_byte & COP_STATUS_CR); }

// Records the account of a failure and returns its code.
int16_t fail(int16_t code, const char *text) {
    detail_code = code;
    snprintf(detail, sizeof detail, "%s", text ? text : "");
    return code;
}

// A transport failure (negative system error number) as a glue code, with
// the transport's own text, or the system's when it has none.
int16_t transport_failure(int r, int16_t fallback) {
    const int err = -r;
    int16_t code = fallback;
    switch (err) {
        case ENODEV:
        case ENXIO: code = SOCK_ERR_NO_INTERFACE; break;
        case EMEDIUMTYPE: code = SOCK_ERR_NOT_CAN; break;
        case ENETDOWN: code = SOCK_ERR_DOWN; break;
        case EPERM:
        case EACCES: code = SOCK_ERR_DENIED; break;
        case EAFNOSUPPORT:
        case EPROTONOSUPPORT: code = SOCK_ERR_NO_SOCKETCAN; break;
        default: break;
    }
    const char *text = fcan_last_error();
    char buf[128];
    // A text that starts with "warning:" does not describe this failure, so the system's message
    // for err replaces it.
    if (text == nullptr || *text == '\0' || strncmp(text, "warning:", 8) == 0)
        text = plat_strerror(err, buf, sizeof buf);
    return fail(code, text);
}

// Needs an open port. "socketcan:can0" gives "can0"; "socketcand:" names do not match, as their
// tenth character is d and not the colon, so remote and virtual buses give null. The result points
// into the transport's own name string.
const char *interface_name() {
    const char *name = fcan_name(port);
    return strncmp(name, kSocketCanPrefix, strlen(kSocketCanPrefix)) == 0
               ? name + strlen(kSocketCanPrefix)
               : nullptr;
}

} // namespace

extern "C" {

uint8_t socketcan_baudrate = 0xFF;

// Code 0 is success and never has a detail, even though detail_code also starts at 0.
const char *drv_error_detail(int32_t code) {
    return code != 0 && code == detail_code && detail[0] ? detail : nullptr;
}

// Turns the board number into a transport spec and opens it. Failures return before can_open_flag
// is set, so the glue stays closed and the call can be repeated.
int16_t can_open(int32_t board, const void *) {
    if (can_open_flag) return COP_ERR_OPEN;
    char spec[512] = "";
    // Tested before the plain positive case, so a number in this range is never taken for a kernel
    // index.
    if (board >= plat::kRemoteBoardBase &&
        board < plat::kRemoteBoardBase + int32_t(plat::kRemoteBusMax)) {
        // A remote bus: the k-th entry of the user's list.
        const size_t k = size_t(board - plat::kRemoteBoardBase);
        std::vector<plat::RemoteBus> list;
        std::string why;
        if (!plat::read_remote_buses(list, &why)) return fail(SOCK_ERR_NO_INTERFACE, why.c_str());
        if (k >= list.size()) {
            char text[480];
            snprintf(text, sizeof text,
                     "remote bus %zu is not in %s any more; choose the bus again in the "
                     "interface dialog",
                     k, plat::remote_buses_path().c_str());
            return fail(SOCK_ERR_NO_INTERFACE, text);
        }
        snprintf(spec, sizeof spec, "%s", list[k].transport.c_str());
    } else if (board < 0) {
        char text[128];
        snprintf(text, sizeof text, "board type %ld names no network interface",
                 static_cast<long>(board));
        return fail(SOCK_ERR_BOARD, text);
    } else if (board > 0) {
        char name[IF_NAMESIZE];
        // The kernel index is resolved to a name only now, so an interface that has gone since it
        // was chosen is noticed here.
        if (if_indextoname(static_cast<unsigned>(board), name) == nullptr) {
            char text[200];
            snprintf(text, sizeof text,
                     "there is no network interface with index %ld any more (adapter "
                     "unplugged?); choose the interface again in the interface dialog",
                     static_cast<long>(board));
            return fail(SOCK_ERR_NO_INTERFACE, text);
        }
        snprintf(spec, sizeof spec, "%s%s", kSocketCanPrefix, name);
    }
    int err = 0;
    // Board 0 leaves spec empty, and null then asks for the default transport.
    port = fcan_open(spec[0] ? spec : nullptr, &err);
    // fcan_open reports a positive error number while transport_failure expects a negative one. If
    // none was given, EIO stands in and ends as SOCK_ERR_OTHER.
    if (port == nullptr) return transport_failure(-(err ? err : EIO), SOCK_ERR_OTHER);
    // can_fetch relies on these error frames to raise status events.
    fcan_want_errors(port, 1);
    msg_reset_all();
    can_status_byte = COP_STATUS_CR;
    can_open_flag = 1;
    return COP_OK;
}

int16_t can_close(void) {
    fcan_close(port);
    port = nullptr;
    can_open_flag = 0;
    can_status_byte |= COP_STATUS_CR;
    return COP_OK;
}

// On failure COP_STATUS_CR stays set and socketcan_baudrate keeps its old index, so another rate
// can be tried without reopening.
int16_t can_start(uint8_t baudrate) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    if (started()) return COP_ERR_STARTED;
    if (baudrate > CO_BAUD_INDEX_MAX) return COP_ERR_BAUDRATE;
    // The wire must run at the rate: set it, or fail with the reason.
    const int r = fcan_set_bitrate(port, kBitRate[baudrate]);
    if (r < 0) return transport_failure(r, SOCK_ERR_BITRATE);
    socketcan_baudrate = baudrate;
    can_status_byte &= static_cast<uint8_t>(~COP_STATUS_CR);
    return COP_OK;
}

// Only marks the controller as stopped. The port stays open and the interface keeps its bit rate,
// so can_start may follow without a new can_open.
int16_t can_stop(void) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    can_status_byte |= COP_STATUS_CR;
    return COP_OK;
}

int16_t can_status(uint8_t *load, uint8_t *status) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    msg_poll(); // error frames that wait in the socket are part of the state
    uint8_t state = 0;
    const int r = fcan_bus_state(port, &state);
    if (r < 0) return transport_failure(r, SOCK_ERR_OTHER);
    constexpr uint8_t kBus = COP_STATUS_BO | COP_STATUS_WL | COP_STATUS_BE;
    // The three bus bits are replaced by the fresh state, so they also clear once the bus
    // recovers; the other bits of can_status_byte are kept.
    uint8_t s = static_cast<uint8_t>((can_status_byte & ~kBus) | (state & kBus));
    // COP_STATUS_ML is only ever added here, because the mask above leaves it alone.
    if ((state & FCAN_STATE_OVERRUN) || fcan_overrun(port) != 0) s |= COP_STATUS_ML;
    can_status_byte = s;
    if (load) *load = can_load_figure;
    if (status) *status = can_status_byte;
    return COP_OK;
}

int16_t can_send(int32_t identifier, int16_t length, const uint8_t *data, int remote) {
    fcan_frame f;
    memset(&f, 0, sizeof f);
    f.id = static_cast<uint32_t>(identifier);
    f.len = static_cast<uint8_t>(length);
    // A remote frame carries its length but no data bytes.
    if (remote) f.flags = FCAN_FLAG_RTR;
    else if (data && length > 0) memcpy(f.data, data, static_cast<size_t>(length));
    const int r = fcan_send(port, &f);
    if (r == 0) return COP_OK;
    // A full queue gets its own code and a refused frame a parameter error; neither touches the
    // recorded failure detail.
    if (r == -EAGAIN) return CAN_SEND_FULL;
    if (r == -EINVAL) return COP_ERR_PARAM;
    return transport_failure(r, SOCK_ERR_OTHER);
}

// Returns 0 when nothing waits, 1 when an event was filled in, and a negative glue code on
// failure.
int16_t can_fetch(can_event *event) {
    fcan_frame f;
    int64_t time_us = 0;
    const int r = fcan_recv_at(port, &f, &time_us);
    if (r == 0) return 0;
    if (r < 0) return transport_failure(r, SOCK_ERR_OTHER);
    event->time_us = time_us;
    // Error, extended and remote frames are not dispatched as data, but their content is still
    // handed over with translated flags.
    if (f.flags & (FCAN_FLAG_ERR | FCAN_FLAG_EFF | FCAN_FLAG_RTR)) {
        // For the bus monitor.
        event->frame = 1;
        event->identifier = static_cast<int32_t>(f.id);
        event->length = f.len;
        memcpy(event->data, f.data, sizeof event->data);
        event->flags = static_cast<uint8_t>(((f.flags & FCAN_FLAG_EFF) ? COP_FRAME_EXT : 0) |
                                            ((f.flags & FCAN_FLAG_RTR) ? COP_FRAME_RTR : 0) |
                                            ((f.flags & FCAN_FLAG_ERR) ? COP_FRAME_ERR : 0));
    }
    // Tested before the extended and remote flags, so an error frame is reported as a status event
    // whatever else it carries.
    if (f.flags & FCAN_FLAG_ERR) {
        uint8_t state = 0;
        // The state is asked from the transport, not decoded from the bytes of the error frame.
        fcan_bus_state(port, &state);
        event->kind = CAN_EVENT_STATUS;
        event->state = state; // the same bit positions
    } else if (f.flags & (FCAN_FLAG_EFF | FCAN_FLAG_RTR)) {
        event->kind = CAN_EVENT_OTHER;
    } else {
        event->kind = CAN_EVENT_DATA;
        event->identifier = static_cast<int32_t>(f.id);
        event->length = f.len;
        memcpy(event->data, f.data, sizeof event->data);
    }
    return 1;
}

void can_wait(int64_t deadline) {
    const int64_t remaining_us = can_wait_remaining_us(deadline);
    if (remaining_us == 0) return;
    // Without a port, or when the wait itself fails, the fallback passes the time, so a caller
    // that polls in a loop does not spin.
    if (port == nullptr || fcan_wait(port, remaining_us) < 0) can_wait_fallback(remaining_us);
}

const char *can_hardware(void) {
    if (!can_open_flag) return nullptr;
    // The name tells the three transports apart: a kernel interface, a remote bus by its prefix,
    // and otherwise the virtual bus.
    if (const char *name = interface_name())
        snprintf(hardware_text, sizeof hardware_text, "%s (Linux SocketCAN)", name);
    else if (strncmp(fcan_name(port), "socketcand:", 11) == 0)
        snprintf(hardware_text, sizeof hardware_text, "%s (remote bus, socketcand)",
                 plat::remote_bus_name(fcan_name(port)).c_str());
    else snprintf(hardware_text, sizeof hardware_text, "%s (ferrule virtual bus)", fcan_name(port));
    return hardware_text;
}

const char *can_software(void) {
    if (!can_open_flag) return nullptr;
    utsname u;
    // The release is cut at 200 characters, which with the 17 before it fits the 256-byte buffer.
    if (interface_name() && uname(&u) == 0)
        snprintf(software_text, sizeof software_text, "SocketCAN, Linux %.200s", u.release);
    else snprintf(software_text, sizeof software_text, "ferrule CAN transport");
    return software_text;
}

int32_t drv_bus_restart(void) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    const int r = fcan_restart(port);
    if (r < 0) return transport_failure(r, SOCK_ERR_OTHER);
    // Clears the bus bits at once, without waiting for the next can_status. COP_STATUS_CR is left
    // alone, so a started controller still counts as started.
    can_status_byte &= static_cast<uint8_t>(~(COP_STATUS_BO | COP_STATUS_WL | COP_STATUS_BE));
    return COP_OK;
}

} // extern "C"
