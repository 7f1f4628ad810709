/* Internals shared by the SDO, NMT, LSS and LMT modules of the master core. */
#ifndef FERRULE_MASTER_COP_SVC_H
#define FERRULE_MASTER_COP_SVC_H

#include <stdint.h>

#include "master/can_ctrl.h"
#include "master/cop_api.h"
#include "platform/co_proto.h"

/* Message objects of the core: 0 transmits, 1 receives. */
#define COP_TX_OBJECT 0
#define COP_RX_OBJECT 1
/* Configuration words of a define: mode in the low byte, length 8 above. */
#define COP_CONFIG_TX (1u | (8u << 8))
#define COP_CONFIG_RX (3u | (8u << 8))

/* Identifiers of the layer setting/management services. */
#define COP_LSS_TX_ID CO_COBID_LSS_MASTER
#define COP_LSS_RX_ID CO_COBID_LSS_SLAVE

/* Request/answer buffer shared by every service (one transfer at a time). */
extern uint8_t cop_svc_buffer[8];

/* Stores `result` as the frame's last error and returns it. */
int32_t cop_svc_result(int32_t result);

/* Sends cop_svc_buffer as an 8-byte frame on 7E5h. */
int32_t cop_svc_send(void);

/* Sends cop_svc_buffer on 7E5h and takes the first 8-byte answer on 7E4h
 * into it, waiting at most `timeout_ms`.  0, -50, -60, -70 (byte 0 is not
 * `answer_cs`) or a controller failure.  Releases objects 0 and 1. */
int32_t cop_svc_exchange(uint16_t timeout_ms, uint8_t answer_cs);

/* Configure/store exchange: the slave's error code in byte 1 of the answer
 * is the result (0 when the slave accepted).  Stores the last error. */
int32_t cop_svc_configure(uint16_t timeout_ms, uint8_t cs);

/* Sends 15h with `delay` and then waits 2 x delay ms without polling. */
int32_t cop_svc_activate_bit_timing(uint16_t delay);

#endif
