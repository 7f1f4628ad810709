/* CAN controller interface of the master core.
 *
 * Two halves:
 *  - the message-object layer (msg_..., queue_..., timer_...), written once
 *    in master/can_msg.cpp and shared by every driver library;
 *  - the hardware access (can_...), one implementation per vendor library
 *    in master/glue/<vendor>/.
 * Each driver library links the core with exactly one hardware access.
 * Plain static state, one caller thread, no locks.
 */
#ifndef FERRULE_MASTER_CAN_CTRL_H
#define FERRULE_MASTER_CAN_CTRL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- hardware access (implemented by each glue) ---------------------- */

/* One event fetched from the vendor library. */
enum can_event_kind {
    CAN_EVENT_DATA = 1,   /* standard data frame */
    CAN_EVENT_STATUS = 2, /* controller status change */
    CAN_EVENT_OTHER = 3   /* remote/extended/error frame or anything else */
};

/* Status-event bits, the same positions as the controller status byte. */
#define CAN_STATE_BUSOFF 0x40u
#define CAN_STATE_WARNING 0x20u
#define CAN_STATE_PASSIVE 0x10u
#define CAN_STATE_OVERRUN 0x02u

/* Frame flags of an event (COP_FRAME_... of cop_api.h) for the bus
 * monitor; a glue sets `frame` for an OTHER or STATUS event that came as a
 * frame (a remote, extended or error frame) with identifier, length, data
 * and flags filled.  `time_us` is when the frame arrived, on the
 * plat_now_us clock (0: the core stamps it when it fetches it). */
typedef struct can_event {
    int kind;           /* enum can_event_kind */
    int32_t identifier; /* DATA (and frames of other events) */
    int16_t length;     /* DATA */
    uint8_t data[8];    /* DATA */
    uint8_t state;      /* STATUS: CAN_STATE_... bits */
    uint8_t frame;      /* OTHER/STATUS: 1 when the fields above hold a frame */
    uint8_t flags;      /* COP_FRAME_EXT, _RTR, _ERR */
    int64_t time_us;
} can_event;

int16_t can_open(int32_t board, const void *param);
int16_t can_close(void);
int16_t can_start(uint8_t baudrate);
int16_t can_stop(void);
int16_t can_status(uint8_t *load, uint8_t *status);

/* Sends one standard frame: 0, CAN_SEND_FULL when the vendor's transmit
 * buffer or queue is full, or another (already translated) negative code. */
#define CAN_SEND_FULL 1
int16_t can_send(int32_t identifier, int16_t length, const uint8_t *data, int remote);

/* Fetches one event without waiting: 1 with *event filled, 0 when the
 * vendor queue is empty, or a negative (translated) error code.  Either of
 * the last two ends the poll; CAN_FETCH_ABORT ends it and also leaves the
 * load figure as it was. */
#define CAN_FETCH_ABORT (-32767)
int16_t can_fetch(can_event *event);

/* Sleeps in the kernel until an event may be fetched or the counter reaches
 * `deadline` (plat_counter ticks).  Returns at once when nothing can wait. */
void can_wait(int64_t deadline);

/* For the glues' can_wait: microseconds from now to `deadline` (rounded up;
 * 0 when it has passed), and the wait without a vendor entry to sleep on: a
 * short sleep that keeps a poll loop from spinning. */
int64_t can_wait_remaining_us(int64_t deadline);
void can_wait_fallback(int64_t remaining_us);

const char *can_hardware(void);
const char *can_software(void);

/* ---- message-object layer (common) ------------------------------------ */

/* Controller state shared with the glue. */
extern int32_t can_open_flag;   /* set by can_open, cleared by can_close */
extern uint8_t can_status_byte; /* bit meanings of the core status byte */
extern uint8_t can_load_figure;

/* 15 message objects; the last one is the received-message queue. */
#define MSG_OBJECTS 15
#define MSG_QUEUE_OBJECT 14

/* The objects the core uses itself: 0 transmits, 1 receives.  Every
 * service releases both before it returns. */
#define MSG_TX_OBJECT 0
#define MSG_RX_OBJECT 1

/* Modes of a message object (low byte of a define's configuration word). */
#define MSG_MODE_FREE 0
#define MSG_MODE_TX 1        /* transmit data frames */
#define MSG_MODE_TX2 2       /* transmit, second kind (same handling) */
#define MSG_MODE_RX 3        /* receive data frames */
#define MSG_MODE_RX_REMOTE 4 /* send a remote frame at define, then receive */

/* Configuration word of msg_define: the mode in the low byte, the data
 * length above it. */
#define MSG_CONFIG(mode, length) ((uint16_t)((mode) | ((length) << 8)))

/* Resets every message object and enables the queue; the glue calls it
 * from can_open. */
void msg_reset_all(void);

int16_t msg_define(int16_t index, int32_t identifier, uint16_t config);
int16_t msg_release(int16_t index);
int16_t msg_write(int16_t index, int16_t length, const uint8_t *data);
int16_t msg_read(int16_t index, int16_t *length, uint8_t *data);

/* Makes receive object `index` (defined in mode MSG_MODE_RX) keep every
 * frame in a first-in first-out store of MSG_FIFO_SIZE frames until it is
 * defined again or released, so that a burst (an SDO block upload's
 * sub-block) loses nothing; msg_read hands them out oldest first.  A full
 * store drops its oldest frame for the new one (the frame a service waits
 * for is the newest) and sets bit 1 (message lost).  One object at a
 * time: a second call moves the store to the new object, emptied.  -93 for
 * an object that is not a receive object. */
#define MSG_FIFO_SIZE 256
int16_t msg_set_fifo(int16_t index);

/* Fetches and sorts at most 100 events now (the poll that msg_define,
 * msg_read and queue_read run first); for glues whose status comes only
 * from the events. */
void msg_poll(void);

/* Fetches and sorts everything the vendor library holds now (a bounded
 * number of polls), so that frames that arrived while nobody listened
 * reach the queue and the objects defined so far, not the objects a
 * service defines next. */
void msg_drain(void);

/* Sleeps until something may have arrived or the timer deadline passes, so
 * that polling loops do not burn a core.  Returns at once when the timer
 * has expired. */
void msg_wait(void);

/* msg_wait that also returns at `deadline` (plat_counter ticks) when that
 * comes first. */
void msg_wait_until(int64_t deadline);

void queue_enable(void);
int16_t queue_read(int32_t *id, int16_t *length, uint8_t *data);
int16_t queue_clear(void);
int16_t queue_status(void);

void timer_start(uint16_t ms);
int timer_expired(void);

#ifdef __cplusplus
}
#endif
#endif
