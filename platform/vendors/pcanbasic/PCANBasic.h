/* PCAN-Basic style channel library, as the PCAN-Basic controller glue uses
 * it.  On this platform the library is ferrule's own stand-in
 * (libPCANBasic.so): every channel runs over a CAN transport, see
 * docs/master.md for the configuration.
 *
 * Every entry returns a 32-bit status word, 0 = OK.
 */
#ifndef FERRULE_PLATFORM_VENDORS_PCANBASIC_PCANBASIC_H
#define FERRULE_PLATFORM_VENDORS_PCANBASIC_PCANBASIC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Channel handles. */
#define PCB_ISABUS1 0x21u
#define PCB_ISABUS2 0x22u
#define PCB_DNGBUS1 0x31u
#define PCB_PCIBUS1 0x41u
#define PCB_PCIBUS2 0x42u
#define PCB_USBBUS1 0x51u
#define PCB_USBBUS2 0x52u
#define PCB_PCCBUS1 0x61u
#define PCB_PCCBUS2 0x62u

/* Status words (bits and bit groups). */
#define PCB_OK 0x00000u
#define PCB_XMTFULL 0x00001u  /* transmit buffer full */
#define PCB_OVERRUN 0x00002u  /* controller overrun */
#define PCB_BUSLIGHT 0x00004u /* error counter reached the warning level */
#define PCB_BUSHEAVY 0x00008u /* error passive */
#define PCB_BUSOFF 0x00010u
#define PCB_QRCVEMPTY 0x00020u /* receive queue empty */
#define PCB_QOVERRUN 0x00040u  /* receive queue overrun */
#define PCB_QXMTFULL 0x00080u  /* transmit queue full */
#define PCB_REGTEST 0x00100u   /* register test failed: no hardware */
#define PCB_NODRIVER 0x00200u  /* driver not loaded */
#define PCB_HWINUSE 0x00400u   /* hardware in use */
#define PCB_NETINUSE 0x00800u  /* client already connected */
#define PCB_ILLHW 0x01400u     /* illegal hardware handle */
#define PCB_ILLNET 0x01800u    /* illegal net handle */
#define PCB_ILLCLIENT 0x01C00u /* illegal client handle */
#define PCB_HANDLE_MASK 0x01C00u
#define PCB_RESOURCE 0x02000u /* resource cannot be created */
#define PCB_ILLPARAMTYPE 0x04000u
#define PCB_ILLPARAMVAL 0x08000u
#define PCB_UNKNOWN 0x10000u
#define PCB_ILLDATA 0x20000u
#define PCB_INITIALIZE 0x40000u /* channel not initialised */

/* Message types (bits). */
#define PCB_MSGTYPE_STANDARD 0x00u
#define PCB_MSGTYPE_RTR 0x01u
#define PCB_MSGTYPE_EXTENDED 0x02u
#define PCB_MSGTYPE_STATUS 0x80u

/* CAN_GetValue parameters. */
#define PCB_DEVICE_NUMBER 1u      /* uint32_t */
#define PCB_API_VERSION 5u        /* text */
#define PCB_CHANNEL_VERSION 6u    /* text */
#define PCB_CHANNEL_CONDITION 13u /* uint32_t, PCB_CHANNEL_... */

#define PCB_CHANNEL_UNAVAILABLE 0u
#define PCB_CHANNEL_AVAILABLE 1u
#define PCB_CHANNEL_OCCUPIED 2u

typedef struct pcb_msg {
    uint32_t id;
    uint8_t msgtype; /* PCB_MSGTYPE_... */
    uint8_t len;
    uint8_t data[8]; /* status messages: byte 3 carries the error flags */
} pcb_msg;

typedef struct pcb_timestamp {
    uint32_t millis;
    uint16_t millis_overflow;
    uint16_t micros;
} pcb_timestamp;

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
