/* Internals shared by the frame and the SDO, NMT, LSS and LMT modules of
 * the master core (master/cop_svc.cpp).  Not exported. */
#ifndef FERRULE_MASTER_COP_SVC_H
#define FERRULE_MASTER_COP_SVC_H

#include <stdint.h>

#include "master/can_ctrl.h"
#include "master/cop_api.h"
#include "platform/co_proto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Configuration words of the core's two objects for 8-byte service frames. */
#define COP_CONFIG_TX MSG_CONFIG(MSG_MODE_TX, 8u)
#define COP_CONFIG_RX MSG_CONFIG(MSG_MODE_RX, 8u)

/* Identifiers of the layer setting/management services. */
#define COP_LSS_TX_ID CO_COBID_LSS_MASTER
#define COP_LSS_RX_ID CO_COBID_LSS_SLAVE

/* Request/answer buffer shared by every service (one transfer at a time). */
extern uint8_t cop_svc_buffer[8];

/* Stores `result` as the frame's last error and returns it. */
int32_t cop_svc_result(int32_t result);

/* Clears cop_svc_buffer and puts the command specifier `cs` in byte 0. */
void cop_svc_put_request(uint8_t cs);

/* Defines message object 0 to transmit on `tx_id` and object 1 to receive
 * on `rx_id` (8-byte frames), after taking in whatever arrived before, so
 * that no stale frame counts as an answer.  On failure releases what it
 * defined and returns the failure. */
int32_t cop_svc_define(int32_t tx_id, int32_t rx_id);

/* cop_svc_define with object 1 keeping every frame in the FIFO store
 * (msg_set_fifo) when `fifo` is not 0. */
int32_t cop_svc_define_fifo(int32_t tx_id, int32_t rx_id, int fifo);

/* Releases objects 0 and 1. */
void cop_svc_release(void);

/* Sends cop_svc_buffer on object 0 and, when that worked, starts the
 * answer timer with `timeout_ms`. */
int32_t cop_svc_request(uint16_t timeout_ms);

/* The one "wait for the answer or the time-out" loop: reads receive object
 * `object` into length/data, sleeping in the kernel between polls, until a
 * frame is there (0), the timer started before has expired (-50), or the
 * read fails otherwise (its code). */
int32_t cop_svc_wait(int16_t object, int16_t *length, uint8_t *data);

/* cop_svc_wait that calls `tick(context)` about every COP_SVC_TICK_MS while
 * nothing has come; a non-zero return of it ends the wait with
 * COP_SVC_CANCELLED. */
#define COP_SVC_TICK_MS 100u
#define COP_SVC_CANCELLED 1
typedef int (*cop_svc_tick_t)(void *context);
int32_t cop_svc_wait_tick(int16_t object, int16_t *length, uint8_t *data, cop_svc_tick_t tick,
                          void *context);

/* Sends cop_svc_buffer as an 8-byte frame on 7E5h. */
int32_t cop_svc_send(void);

/* Sends cop_svc_buffer on 7E5h and takes the first 8-byte answer on 7E4h
 * into it, waiting at most `timeout_ms`.  0, -50, -60, -70 (byte 0 is not
 * `answer_cs`) or a controller failure.  Releases objects 0 and 1. */
int32_t cop_svc_exchange(uint16_t timeout_ms, uint8_t answer_cs);

/* Configure/store exchange: the slave's error code in byte 1 of the answer
 * is the result (0 when the slave accepted).  Stores the last error. */
int32_t cop_svc_configure(uint16_t timeout_ms, uint8_t cs);

/* Sets the time-out in *slot to `ms`; returns the previous one. */
uint16_t cop_svc_set_timeout(uint16_t *slot, uint16_t ms);

/* Sends 15h with `delay` and then waits 2 x delay ms without polling. */
int32_t cop_svc_activate_bit_timing(uint16_t delay);

#ifdef __cplusplus
}
#endif
#endif
