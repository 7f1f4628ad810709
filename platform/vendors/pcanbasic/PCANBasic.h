/* PCAN-Basic style channel library, as the PCAN-Basic controller glue uses
 * it.  On this platform the library is ferrule's own stand-in
 * (libPCANBasic.so): every channel runs over a CAN transport, see
 * docs/master.md for the configuration.
 *
 * Every entry returns a 32-bit status word, 0 = OK.
 */
#ifndef FERRULE_PLATFORM_VENDORS_PCANBASIC_PCANBASIC_H
#define FERRULE_PLATFORM_VENDORS_PCANBASIC_PCANBASIC_H

#include "platform/vendors/pcanbasic/pcan_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Initialises a channel with a BTR0/BTR1 bit-timing word; hardware type,
 * I/O port and interrupt matter for the non-plug-and-play channels only. */
uint32_t CAN_Initialize(uint16_t channel, uint16_t btr0btr1, uint8_t hwtype, uint32_t ioport,
                        uint16_t interrupt);
uint32_t CAN_Uninitialize(uint16_t channel);
/* Clears the channel's queues; the channel stays initialised. */
uint32_t CAN_Reset(uint16_t channel);
/* Bus and queue state of the channel as a status word. */
uint32_t CAN_GetStatus(uint16_t channel);
/* Reads one received message without waiting: PCB_QRCVEMPTY when there is
 * none.  `timestamp` may be NULL. */
uint32_t CAN_Read(uint16_t channel, pcb_msg *msg, pcb_timestamp *timestamp);
uint32_t CAN_Write(uint16_t channel, pcb_msg *msg);
uint32_t CAN_GetValue(uint16_t channel, uint8_t parameter, void *buffer, uint32_t size);

/* Extension of the stand-in (absent from other PCAN-Basic builds, so callers
 * look it up optionally): sleeps until a message can be read or
 * `timeout_us` microseconds pass.  PCB_OK when something can be read,
 * PCB_QRCVEMPTY on time-out. */
uint32_t CAN_WaitForMessage(uint16_t channel, int64_t timeout_us);

#ifdef __cplusplus
}
#endif
#endif
