/* Internals of the CAN transport shared by its implementation files and the
 * tests: the ring-file layout of the virtual bus and the conversion between
 * fcan_frame and the SocketCAN classic frame.  Not a public interface. */
#ifndef FERRULE_PLATFORM_TRANSPORT_INTERNAL_H
#define FERRULE_PLATFORM_TRANSPORT_INTERNAL_H

#include "platform/can_transport.h"

#include <linux/can.h>
#include <stddef.h>
#include <stdint.h>

/* ---- virtual bus ring file (docs/virtual-bus.md) ---------------------- */
#define VBUS_MAGIC "FRLVBUS1" /* 8 bytes, no terminator in the file */
#define VBUS_VERSION 1u
#define VBUS_VERSION_WIRE 2u /* a bus that keeps wire time */
#define VBUS_HEADER_SIZE 4096u
#define VBUS_SLOT_SIZE 32u
#define VBUS_SLOT_COUNT 32768u /* slots in rings this code creates */
#define VBUS_MIN_SLOTS 32768u  /* accepted: powers of two in range */
#define VBUS_MAX_SLOTS 1048576u

/* Header field offsets. */
#define VBUS_OFF_MAGIC 0u
#define VBUS_OFF_VERSION 8u
#define VBUS_OFF_HEADER_SIZE 12u
#define VBUS_OFF_SLOT_SIZE 16u
#define VBUS_OFF_SLOT_COUNT 20u
#define VBUS_OFF_WRITE_SEQ 64u    /* u64: last published sequence */
#define VBUS_OFF_WAKE 128u        /* u32 futex word */
#define VBUS_OFF_WAITERS 132u     /* u32: participants in futex wait */
#define VBUS_OFF_NEXT_SENDER 192u /* u32: last sender id handed out */

/* Version 2 (wire time) only.  Written at creation: */
#define VBUS_OFF_FLAGS 24u     /* u32, bit 0: the bus keeps wire time */
#define VBUS_OFF_WIRE_RATE 28u /* u32: bit/s of frames whose sender set none */
/* Kept by lock holders: */
#define VBUS_OFF_WIRE_FREE 200u    /* u64: when the last frame's last bit passes */
#define VBUS_OFF_PENDING 256u      /* frames waiting for the bus */
#define VBUS_PENDING_COUNT 80u      /* 256 + 80 * 48 = 4096 */
#define VBUS_PENDING_PER_SENDER 16u /* a sender's transmit queue */
#define VBUS_PENDING_SIZE 48u
/* Pending entry field offsets. */
#define VBUS_PEND_OFF_TOKEN 0u    /* u64: 0 = free, else the owner's token */
#define VBUS_PEND_OFF_ARRIVAL 8u  /* u64: when the owner asked for the bus */
#define VBUS_PEND_OFF_SENDER 16u  /* u32 */
#define VBUS_PEND_OFF_BITRATE 20u /* u32 */
#define VBUS_PEND_OFF_FRAME 24u   /* struct can_frame, 16 bytes */
/* After the slots: one u64 per slot, when the frame's last bit passes. */
#define VBUS_WIRE_DEFAULT_RATE 1000000u

/* Slot field offsets. */
#define VBUS_SLOT_OFF_SEQ 0u      /* u64 */
#define VBUS_SLOT_OFF_SENDER 8u   /* u32 */
#define VBUS_SLOT_OFF_BITRATE 12u /* u32: sender's bit rate, 0 = none */
#define VBUS_SLOT_OFF_FRAME 16u   /* struct can_frame, 16 bytes */

/* How many of the newest frames a reader keeps when it fell behind by more
 * than the ring holds: the ring less one eighth, so that writers that go on
 * sending do not overtake the reader again at once. */
#define VBUS_KEEP(slots) ((slots) - (slots) / 8u)

/* Sequence numbers at or above this are taken as a damaged header (a bus
 * would need centuries to get there). */
#define VBUS_SEQ_LIMIT (1ull << 62)

#ifdef __cplusplus
extern "C" {
#endif

/* Directory in which virtual buses live ($FERRULE_VBUS_DIR, else
 * $XDG_RUNTIME_DIR/ferrule-vbus, else /tmp/ferrule-vbus-<uid>); not created. */
int fcan_vbus_dir(char *buf, size_t size);

/* Path of the ring file of bus `name`; -EINVAL for a refused name. */
int fcan_vbus_path(const char *name, char *buf, size_t size);

/* 0, or -EINVAL for an identifier or length that a classic frame cannot
 * carry. */
int fcan_to_can_frame(const fcan_frame *in, struct can_frame *out);
/* 0, or -EINVAL for lengths above 8 and standard identifiers above 0x7FF
 * (dropped).  Error frames become FCAN_FLAG_ERR frames. */
int fcan_from_can_frame(const struct can_frame *in, fcan_frame *out);

/* The bus state (FCAN_STATE_ bits) after error frame `err` arrived in
 * state `state`; frames without FCAN_FLAG_ERR leave it as it is. */
uint8_t fcan_error_state(uint8_t state, const fcan_frame *err);

#ifdef __cplusplus
}

#include <string>

struct fcan_port {
    enum Kind {
        VBUS,
        SOCKETCAN,
        SOCKETCAND
    } kind;
    std::string name; /* "vbus:NAME", "socketcan:IF", "socketcand:HOST/BUS" */
    void *impl;
    uint32_t bitrate = 0;    /* bit/s, 0 = listener (fcan_set_bitrate) */
    bool want_errors = false; /* fcan_recv returns error frames */
    uint8_t bus_state = 0;    /* FCAN_STATE_ bits from the error frames */
};

/* Each backend: open fills port->impl or returns a negative errno with a
 * readable reason in `why`. */
int vbus_open(fcan_port *port, const char *bus, std::string &why);
void vbus_close(fcan_port *port);
int vbus_send(fcan_port *port, const fcan_frame *frame);
/* The receives fill *time_us (plat_now_us clock) with the time the frame
 * arrived: the kernel's time stamp on SocketCAN, the time it was taken
 * from the ring on the virtual bus. */
int vbus_recv(fcan_port *port, fcan_frame *frame, int64_t *time_us);
int vbus_wait(fcan_port *port, int64_t timeout_us);
uint64_t vbus_overrun(fcan_port *port);
void vbus_interrupt(fcan_port *port);
/* The default rate of a bus that keeps wire time; 0 on a bus without it. */
uint32_t vbus_wire_rate(fcan_port *port);

/* Sets the text fcan_last_error returns in this thread. */
void fcan_note_error(const std::string &text);

int socketcan_open(fcan_port *port, const char *ifname, std::string &why);
void socketcan_close(fcan_port *port);
int socketcan_send(fcan_port *port, const fcan_frame *frame);
int socketcan_recv(fcan_port *port, fcan_frame *frame, int64_t *time_us);
int socketcan_wait(fcan_port *port, int64_t timeout_us);
uint64_t socketcan_overrun(fcan_port *port);
void socketcan_interrupt(fcan_port *port);
int socketcan_set_bitrate(fcan_port *port, uint32_t bitrate);
/* ORs the kernel's controller state into *state; 0 when it has none. */
int socketcan_bus_state(fcan_port *port, uint8_t *state);
int socketcan_restart(fcan_port *port);

/* A bus behind a socketcand server ("HOST[:PORT]/BUS"). */
int socketcand_open(fcan_port *port, const char *spec, std::string &why);
void socketcand_close(fcan_port *port);
int socketcand_send(fcan_port *port, const fcan_frame *frame);
int socketcand_recv(fcan_port *port, fcan_frame *frame);
int socketcand_wait(fcan_port *port, int64_t timeout_us);
uint64_t socketcand_overrun(fcan_port *port);
void socketcand_interrupt(fcan_port *port);
/* 0 when the server's rate is unknown or equal; -EINVAL with the reason. */
int socketcand_set_bitrate(fcan_port *port, uint32_t bitrate);
/* The server's time stamp of the frame received last, us; -1: none yet. */
int64_t socketcand_time(fcan_port *port);
#endif

#endif
