/* Status words, message types and the message record shared by PEAK's
 * PCAN-Basic library and the PCAN-Light board libraries (as ferrule's glues
 * and stand-ins use them).
 *
 * The two kinds read some bits differently.  PCAN-Basic in its current
 * releases: 08h is bus warning (an error counter reached the warning
 * level), 40000h bus passive (error passive), 4000000h channel not
 * initialised; 04h bus light is kept from older releases.  The PCAN-Light
 * board libraries keep the older meanings: 04h bus light (warning level),
 * 08h bus heavy (error passive), and 40000h for a board not initialised. */
#ifndef FERRULE_PLATFORM_VENDORS_PCANBASIC_PCAN_TYPES_H
#define FERRULE_PLATFORM_VENDORS_PCANBASIC_PCAN_TYPES_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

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
#define PCB_XMTFULL 0x00001u    /* transmit buffer full */
#define PCB_OVERRUN 0x00002u    /* controller overrun */
#define PCB_BUSLIGHT 0x00004u   /* both kinds: warning level (older name) */
#define PCB_BUSHEAVY 0x00008u   /* PCAN-Light: error passive */
#define PCB_BUSWARNING 0x00008u /* PCAN-Basic: warning level */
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
#define PCB_BUSPASSIVE 0x40000u   /* PCAN-Basic: error passive */
#define PCB_INITIALIZE 0x4000000u /* PCAN-Basic: channel not initialised */
#define PCL_INITIALIZE 0x40000u   /* PCAN-Light: board not initialised */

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
    uint8_t data[8]; /* status messages: bytes 0-3 the status word, most
                        significant byte first */
} pcb_msg;

typedef struct pcb_timestamp {
    uint32_t millis;
    uint16_t millis_overflow;
    uint16_t micros;
} pcb_timestamp;

static_assert(sizeof(pcb_msg) == 16, "PCAN message: 16 bytes");
static_assert(offsetof(pcb_msg, msgtype) == 4, "message type at 4");
static_assert(offsetof(pcb_msg, data) == 6, "message data at 6");
static_assert(sizeof(pcb_timestamp) == 8, "PCAN time stamp: 8 bytes");

#endif
