/* Frame of the CANopen master core: opens, restarts and closes the CAN
 * controller, transmits and requests single CAN messages, reports the
 * controller status and gives access to the received-message queue.
 *
 * Every driver library exports these names (lower case, C linkage).  All
 * results are 0 for success or a negative core error code; the result is
 * also stored in the module-wide last error that every service of the core
 * writes.  One caller thread at a time; nothing runs in the background.
 */
#ifndef FERRULE_MASTER_COP_API_H
#define FERRULE_MASTER_COP_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Core error codes. */
#define COP_OK 0
#define COP_ERR_STARTED (-8)   /* controller already started */
#define COP_ERR_STOPPED (-9)   /* controller not started */
#define COP_ERR_TX_BUSY (-20)  /* transmit buffer or queue full */
#define COP_ERR_RX_EMPTY (-30) /* nothing new received */
#define COP_ERR_OVERRUN (-40)  /* received-message queue overflowed */
#define COP_ERR_TIMEOUT (-50)
#define COP_ERR_LENGTH (-60)
#define COP_ERR_FORMAT (-70)
#define COP_ERR_SAME_ID (-71) /* two devices answered as one (LSS fastscan) */
#define COP_ERR_NODE (-90)     /* illegal node-id */
#define COP_ERR_BAUDRATE (-91) /* illegal baud-rate index */
#define COP_ERR_PARAM (-93)    /* illegal parameter */
#define COP_ERR_NULL (-94)     /* missing pointer or parameter record */
#define COP_ERR_NOT_OPEN (-95) /* controller not initialised */
#define COP_ERR_OPEN (-96)     /* controller already initialised */
#define COP_ERR_FATAL (-99)
/* What -99 means where the SDO, LSS and LMT services return it: the caller
 * gave no data or output buffer (a null pointer). */
#define COP_ERR_NO_DATA COP_ERR_FATAL

/* Controller status byte. */
#define COP_STATUS_CR 0x80u /* controller stopped */
#define COP_STATUS_BO 0x40u /* bus off */
#define COP_STATUS_WL 0x20u /* warning level */
#define COP_STATUS_BE 0x10u /* error passive */
#define COP_STATUS_TP 0x08u /* transmission refused (buffer full) */
#define COP_STATUS_RE 0x04u /* receive object found nothing new */
#define COP_STATUS_ML 0x02u /* message lost */
#define COP_STATUS_OV 0x01u /* queue overrun */

/* The bus monitor (cop_bus_monitor): every frame the controller received
 * or this master sent, with flags and a time stamp, in a ring of
 * COP_MONITOR_SIZE frames beside the queue.  The layout is masterapi's
 * CANopenBusFrame. */
#define COP_FRAME_EXT 0x01u  /* 29-bit identifier */
#define COP_FRAME_RTR 0x02u  /* remote request */
#define COP_FRAME_ERR 0x04u  /* error frame: the identifier is the error class */
#define COP_FRAME_SENT 0x08u /* sent by this master */
#define COP_FRAME_TAKEN 0x10u /* received, taken by a service (not queued) */
#define COP_MONITOR_SIZE 16384
typedef struct cop_bus_frame {
    int64_t time_us; /* plat_now_us clock */
    uint32_t id;
    uint8_t length;
    uint8_t flags;
    uint8_t data[8];
} cop_bus_frame;
/* 1 starts the monitor with an empty ring, 0 stops it.  Always 0. */
int32_t bus_monitor(int32_t on);
/* Fetches what the controller has and moves up to `max` of the oldest
 * monitored frames into `frames`; `*count` their number, `*lost` (may be
 * NULL) the frames the full ring dropped since the last call.  0,
 * COP_ERR_NOT_OPEN, or COP_ERR_PARAM (monitor off, bad arguments). */
int32_t bus_monitor_read(cop_bus_frame *frames, int32_t max, int32_t *count, uint32_t *lost);

/* Size of the received-message queue. */
#define COP_QUEUE_SIZE 16384

/* Opens the controller with board type `board` and the glue's parameter
 * record `param` (may be NULL for boards that need none) and starts it with
 * CiA baud-rate index `baudrate` (0 = 1000 ... 8 = 10 kbit/s). */
int32_t cop_init(int32_t board, const void *param, uint8_t baudrate);
/* Closes the controller; always 0. */
int32_t cop_exit(void);
/* Stops the controller, waits 100 ms and starts it with `baudrate`. */
int32_t cop_reset(uint8_t baudrate);
/* Sends one standard data frame; `data` NULL sends `length` zero bytes. */
int32_t cop_transmit(int32_t id, int16_t length, const uint8_t *data);
/* Sends a remote frame (data length code = low byte of *length) and waits
 * for the data frame with the same identifier: 0 with *length and data[8]
 * filled, or -50 after the remote-request time-out of the baud rate. */
int32_t cop_request(int32_t id, int16_t *length, uint8_t *data);
/* Status byte and load figure (either output may be NULL).  On success it
 * returns the last error of the previous service (not 0). */
int32_t cop_status(uint8_t *status, uint8_t *load);
/* Removes the oldest queued message: 0, -30 when the queue is empty. */
int32_t cop_queue_read(int32_t *id, int16_t *length, uint8_t *data);
/* Discards every unread message: 0, or -30 when nothing was queued. */
int32_t cop_queue_clear(void);
/* As cop_status for the outputs; returns the queue status (0, -30, -40)
 * and resets it to 0. */
int32_t cop_queue_status(uint8_t *status, uint8_t *load);
/* Hardware and vendor-library texts (static buffers), NULL when the
 * controller is not open or the vendor library gives no answer. */
const char *cop_hardware(void);
const char *cop_software(void);
/* Fixed revision text of the frame. */
const char *cop_version(void);

/* ---- shared with the other modules of the core (not exported) ---- */

/* Result of the most recent service of any core module. */
extern int32_t cop_last_error;
/* Baud-rate index of the last successful start (initially 7). */
extern uint8_t cop_baudrate;

#ifdef __cplusplus
}
#endif
#endif
