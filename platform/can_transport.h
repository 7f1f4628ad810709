/* CAN transport: one small API over the built-in virtual bus and SocketCAN.
 *
 * Transport texts:
 *   "vbus:NAME"          the virtual bus NAME (see docs/virtual-bus.md)
 *   "socketcan:IFNAME"   a SocketCAN raw socket on interface IFNAME
 *   "NAME"               shorthand for "vbus:NAME"
 *   NULL or ""           $FERRULE_CAN_TRANSPORT, else "vbus:default"
 *
 * One open transport is one participant: it receives every frame that any
 * other participant sends, never its own.  Nothing here creates a thread.
 */
#ifndef FERRULE_PLATFORM_CAN_TRANSPORT_H
#define FERRULE_PLATFORM_CAN_TRANSPORT_H

#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FCAN_FLAG_EFF 0x01u /* 29-bit identifier */
#define FCAN_FLAG_RTR 0x02u /* remote request */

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

/* Closes and frees; NULL is ignored. */
void fcan_close(fcan_port *port);

/* Sends one frame.  0, or a negative system error number (-EINVAL for a
 * length above 8 or an identifier beyond 11 bits, 29 bits with
 * FCAN_FLAG_EFF; -EAGAIN when the transport cannot take it now). */
int fcan_send(fcan_port *port, const fcan_frame *frame);

/* Receives one frame without waiting: 1 with *frame filled, 0 when nothing
 * is there, or a negative system error number. */
int fcan_recv(fcan_port *port, fcan_frame *frame);

/* Waits until a frame can be received or `timeout_us` microseconds pass
 * (negative: forever), sleeping in the kernel.  1 ready, 0 time-out,
 * negative system error number (-EINTR when a signal handler ran, so that
 * a program can notice Ctrl-C). */
int fcan_wait(fcan_port *port, int64_t timeout_us);

/* Number of frames this participant lost because it did not read in time,
 * since the last call; the count is reset by the call. */
uint64_t fcan_overrun(fcan_port *port);

/* Sets this participant's bit rate in bit/s; 0 (the state after fcan_open)
 * makes it a listener.  On the virtual bus a frame reaches a participant
 * only when the two rates are equal or either of them is 0: participants at
 * different rates do not hear each other, as on a real bus, while a
 * listener (a bus monitor, a program built before bit rates existed) hears
 * every frame and is heard by everyone.  On SocketCAN the interface's bit
 * rate belongs to the system (`ip link set IF type can bitrate N`): the
 * value is only recorded.  0, or -EINVAL for a NULL port. */
int fcan_set_bitrate(fcan_port *port, uint32_t bitrate);

/* The bit rate set with fcan_set_bitrate (0 = listener, or NULL port). */
uint32_t fcan_bitrate(const fcan_port *port);

/* The transport text this port was opened with ("vbus:NAME", ...). */
const char *fcan_name(const fcan_port *port);

/* Text of the last failure of fcan_open in this thread. */
const char *fcan_last_error(void);

#ifdef __cplusplus
}
#endif
#endif
