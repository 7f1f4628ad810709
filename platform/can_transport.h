/* CAN transport: one small API over the built-in virtual bus and SocketCAN.
 *
 * Transport texts:
 *   "vbus:NAME"          the virtual bus NAME (see docs/virtual-bus.md)
 *   "vbus:NAME,wire"     the virtual bus NAME keeping wire time: created so
 *   "vbus:NAME,wire=BPS" when it does not exist yet (default 1000000 bit/s
 *                        for senders that set no rate); refused when the
 *                        bus exists without wire time
 *   "socketcan:IFNAME"   a SocketCAN raw socket on interface IFNAME
 *   "socketcand:HOST[:PORT]/BUS"
 *                        bus BUS of a socketcand server on another machine
 *                        (TCP, default port 29536; IPv6 as [ADDRESS])
 *   "NAME"               shorthand for "vbus:NAME"
 *   NULL or ""           $FERRULE_CAN_TRANSPORT, else "vbus:default"
 *
 * One open transport is one participant: it receives every frame that any
 * other participant sends, never its own.  Nothing here creates a thread.
 */
#ifndef FERRULE_PLATFORM_CAN_TRANSPORT_H
#define FERRULE_PLATFORM_CAN_TRANSPORT_H

#include <errno.h>
#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FCAN_FLAG_EFF 0x01u /* 29-bit identifier */
#define FCAN_FLAG_RTR 0x02u /* remote request */
/* Error frame, as the kernel reports controller events: `id` holds the
 * error class bits (bus-off 40h, controller problem 04h, restarted 100h,
 * ...), `len` is 8 and `data` the eight detail bytes of linux/can/error.h.
 * fcan_recv hands them out only to ports that asked (fcan_want_errors);
 * every port keeps the bus state they tell (fcan_bus_state). */
#define FCAN_FLAG_ERR 0x04u

typedef struct fcan_frame {
    uint32_t id;   /* 11-bit, or 29-bit with FCAN_FLAG_EFF */
    uint8_t len;   /* 0 to 8 (remote frames: requested length) */
    uint8_t flags; /* FCAN_FLAG_... */
    uint8_t data[8];
} fcan_frame;

typedef struct fcan_port fcan_port;

/* A port belongs to the process that opened it: after fork() the child
 * opens its own (a shared port would share the sender identity and the
 * writer lock of the virtual bus).
 *
 * Opens a transport.  Returns NULL on failure with `*err` (may be NULL) set
 * to a system error number; fcan_last_error() then gives a readable text
 * that names the transport and the reason. */
fcan_port *fcan_open(const char *spec, int *err);

/* A SocketCAN interface that went down (-ENETDOWN) or was removed
 * (-ENODEV): said once by the receive, wait or send that met it, with the
 * plain text in fcan_last_error().  The port stays usable and hears the bus
 * again when the interface is back, so programs report it and go on.  A
 * lost connection to a socketcand server is said the same way (-ENETDOWN);
 * the port connects again when the server is back. */
static inline int fcan_interface_lost(int rc) { return rc == -ENETDOWN || rc == -ENODEV; }

/* Closes and frees; NULL is ignored. */
void fcan_close(fcan_port *port);

/* Sends one frame.  0, or a negative system error number (-EINVAL for a
 * length above 8 or an identifier beyond 11 bits, 29 bits with
 * FCAN_FLAG_EFF; -EAGAIN when the transport cannot take it now). */
int fcan_send(fcan_port *port, const fcan_frame *frame);

/* Receives one frame without waiting: 1 with *frame filled, 0 when nothing
 * is there, or a negative system error number. */
int fcan_recv(fcan_port *port, fcan_frame *frame);

/* fcan_recv that also gives the time the frame arrived, in microseconds
 * on the monotonic clock of plat_now_us (CLOCK_MONOTONIC): on SocketCAN
 * the kernel's reception time stamp, on the virtual bus the time the frame
 * was taken from the ring, or on one that keeps wire time the moment its
 * last bit passed. */
int fcan_recv_at(fcan_port *port, fcan_frame *frame, int64_t *time_us);

/* Waits until a frame can be received or `timeout_us` microseconds pass
 * (negative: forever), sleeping in the kernel.  1 ready, 0 time-out,
 * negative system error number (-EINTR when a signal handler ran, so that
 * a program can notice Ctrl-C). */
int fcan_wait(fcan_port *port, int64_t timeout_us);

/* Makes the fcan_wait of this port that runs now, or the next one, return
 * -EINTR at once.  Async-signal-safe: a signal handler calls it so that a
 * stop request arriving just before a wait begins is not slept through.  On
 * the virtual bus it also wakes the other sleepers of the bus once (they
 * find nothing and sleep again). */
void fcan_interrupt(fcan_port *port);

/* Number of frames this participant lost because it did not read in time,
 * since the last call; the count is reset by the call.  On SocketCAN the
 * count is the kernel's drop counter of the socket, read at the call, so
 * drops show without any later frame. */
uint64_t fcan_overrun(fcan_port *port);

/* Bus state bits of fcan_bus_state; the positions are those of the master
 * core's controller status byte. */
#define FCAN_STATE_BUSOFF 0x40u  /* the controller is bus-off */
#define FCAN_STATE_WARNING 0x20u /* an error counter reached the warning level */
#define FCAN_STATE_PASSIVE 0x10u /* error passive */
#define FCAN_STATE_OVERRUN 0x02u /* the controller lost frames (since the last call) */

/* 1: fcan_recv also returns error frames (FCAN_FLAG_ERR); 0 (the state
 * after fcan_open): it keeps them to itself.  0, or -EINVAL for NULL. */
int fcan_want_errors(fcan_port *port, int on);

/* The bus state of the port's controller into *state (FCAN_STATE_ bits):
 * from the error frames received so far and, for a SocketCAN interface
 * with a CAN controller, from the kernel's own state.  The overrun bit is
 * cleared by the call.  0, or a negative system error number. */
int fcan_bus_state(fcan_port *port, uint8_t *state);

/* Restarts a controller that is bus-off (SocketCAN: the kernel's restart,
 * else the interface down and up; needs CAP_NET_ADMIN).  Nothing to do on
 * the virtual bus or on an interface without a controller (vcan).  0, or a
 * negative system error number with the reason in fcan_last_error()
 * (-EPERM: the text names the command to run). */
int fcan_restart(fcan_port *port);

/* Sets this participant's bit rate in bit/s; 0 (the state after fcan_open)
 * makes it a listener.  On the virtual bus a frame reaches a participant
 * only when the two rates are equal or either of them is 0: participants at
 * different rates do not hear each other, as on a real bus, while a
 * listener (a bus monitor, a program built before bit rates existed) hears
 * every frame and is heard by everyone.
 * On SocketCAN the rate is the interface's: when it differs, or the
 * interface is down, and the process has CAP_NET_ADMIN, the interface is
 * set to the rate and brought up (netlink); without that right the call
 * fails with -EPERM and fcan_last_error() names the `ip link` commands to
 * run.  An interface without bit timing (vcan) takes any rate.
 * Through socketcand no rate can be set: a rate other than the one the
 * server tells (ferrule-bus serve does) fails with -EINVAL and a text
 * saying where to set it; with a server that tells none any rate is
 * taken.  0 only
 * when the wire runs at the rate; 0 for rate 0 (nothing is changed); or a
 * negative system error number with the reason in fcan_last_error(). */
int fcan_set_bitrate(fcan_port *port, uint32_t bitrate);

/* Time stamp of the frame the last fcan_recv returned, in microseconds
 * since the epoch as the far side took it at reception (socketcand: the
 * server's clock); -1 when the transport gives none (the virtual bus and
 * SocketCAN: take the time at reception). */
int64_t fcan_recv_time(fcan_port *port);

/* The bit rate set with fcan_set_bitrate (0 = listener, or NULL port). */
uint32_t fcan_bitrate(const fcan_port *port);

/* The transport text this port was opened with ("vbus:NAME", ...). */
const char *fcan_name(const fcan_port *port);

/* Bits a classic frame occupies on the wire, from start of frame to the end
 * of the intermission, the stuff bits of its actual bits included (111 for
 * 8 data bytes that need no stuffing).  0 for NULL. */
unsigned fcan_frame_bits(const fcan_frame *frame);

/* The default bit rate of a virtual bus that keeps wire time (frames take
 * their wire time, one after another, in priority order among those
 * waiting together; docs/virtual-bus.md), or 0 for any other port. */
uint32_t fcan_wire_bitrate(const fcan_port *port);

/* Text of the last failure of fcan_open in this thread, or of the damage a
 * receive or wait found (-EPROTO: it names the ring file and the reason),
 * or of the last failed SocketCAN call (the interface went down, was
 * removed, refused a bit rate).  After a successful fcan_open it is empty,
 * or a warning that the program should show (a SocketCAN interface that is
 * down). */
const char *fcan_last_error(void);

#ifdef __cplusplus
}
#endif
#endif
