/* The serial converter protocol's vocabulary: control characters, frame
 * protocol errors, command codes and reply statuses, shared by the client
 * library (serialgatedrv) and the converter emulator (ferrule-converter).
 *
 * Frame on the line:
 *   STX, payload (every 03h or 10h byte preceded by DLE), ETX,
 *   CRC high byte, CRC low byte
 * The CRC is CRC-16/CCITT-FALSE over STX, the escaped payload with every DLE,
 * and ETX, exactly as sent.
 *
 * Exchange:
 *   host  request frame  ->  converter ACK (or NAK: frame rejected)  -> host EOT
 *   host  ENQ            ->  converter reply frame (or NAK: not ready) -> host EOT
 *
 * Payloads: byte 0 the command code (request) or a signed status (reply),
 * multi-byte numbers low byte first (co_get_le16 ... of co_proto.h).  SDO requests share the header
 * [code, node-id, index low, index high, subindex].
 */
#ifndef FERRULE_GATEWAYS_SERIAL_BRISK_PROTO_H
#define FERRULE_GATEWAYS_SERIAL_BRISK_PROTO_H

#include <stdint.h>

#include "platform/co_proto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- control characters ------------------------------------------------ */

#define BRISK_STX 0x02u /* starts a frame */
#define BRISK_ETX 0x03u /* ends a frame's payload */
#define BRISK_EOT 0x04u /* host: the exchange is over */
#define BRISK_ENQ 0x05u /* host: asks for the reply frame */
#define BRISK_ACK 0x06u /* converter: request frame received correctly */
#define BRISK_DLE 0x10u /* escape: the next byte is payload */
#define BRISK_NAK 0x15u /* converter: request rejected, or reply not ready */

/* ---- sizes ------------------------------------------------------------- */

/* Longest payload: 7 header bytes of a domain write and 256 data bytes. */
#define BRISK_PAYLOAD_MAX 263
/* Most data bytes of one domain transfer. */
#define BRISK_SDO_DATA_MAX 256
/* Longest frame on the line: every payload byte escaped. */
#define BRISK_FRAME_MAX (1 + 2 * BRISK_PAYLOAD_MAX + 1 + 2)
/* Bytes of the SDO header [code, node, index low, index high, subindex]. */
#define BRISK_SDO_HEADER 5

/* ---- frame protocol errors (0 = none) --------------------------------- */

#define BRISK_FRAME_NOT_READY (-1)  /* ENQ answered with NAK */
#define BRISK_FRAME_CRC (-2)        /* reply frame with a wrong CRC */
#define BRISK_FRAME_REJECTED (-3)   /* request frame answered with NAK */
#define BRISK_FRAME_UNEXPECTED (-4) /* another byte where ACK, NAK or STX was due */
#define BRISK_FRAME_TIMEOUT (-5)    /* the attempt's deadline passed */
#define BRISK_FRAME_OVERRUN (-9)    /* reply payload longer than the buffer */
#define BRISK_FRAME_FATAL (-99)     /* no port, port failure, null buffer */

/* ---- service results (last error of the client) ------------------------ */

/* A service result from a frame protocol error: error - 900. */
#define BRISK_ERR_FRAME_BASE (-900)
#define BRISK_ERR_SDO_ABORT 4           /* abort code in the last abort */
#define BRISK_ERR_UNKNOWN_ANSWER (-102) /* reply of an unexpected form */
#define BRISK_ERR_NOT_READY (-901)
#define BRISK_ERR_CRC (-902)
#define BRISK_ERR_REJECTED (-903)
#define BRISK_ERR_CHARACTER (-904)
#define BRISK_ERR_TIMEOUT (-905)
#define BRISK_ERR_OVERRUN (-909)
#define BRISK_ERR_FATAL (-999) /* port, counter, or an argument out of range */

/* ---- reply statuses ---------------------------------------------------- */

/* 0 success; above 0 with 9 bytes: SDO abort (bytes 5-8 the abort code);
 * above 0 with 2 bytes: LSS/LMT slave error (byte 1 the slave's code);
 * below 0 with 1 byte: the converter's own error for the service. */
#define BRISK_STATUS_OK 0
/* Length of an SDO abort reply: status, node, index (2), subindex, code (4). */
#define BRISK_ABORT_REPLY 9
/* Status the converter uses for an aborted SDO transfer. */
#define BRISK_STATUS_ABORT 4
/* The converter's statuses for a request it cannot carry out: an unknown
 * command code, and a request of the wrong length. */
#define BRISK_STATUS_UNKNOWN_COMMAND (-98)
#define BRISK_STATUS_BAD_REQUEST (-93)

/* ---- command codes ----------------------------------------------------- */

/* SDO: header [code, node, index low, index high, subindex], then: */
#define BRISK_CMD_WRITE_SDO 0x30u       /* length (2), data; reply 5 (header echo) */
#define BRISK_CMD_READ_SDO 0x31u        /* reply: header echo, length (2), data */
#define BRISK_CMD_SET_SDO_TIMEOUT 0x32u /* ms (2); reply 3: previous (2) */
#define BRISK_CMD_WRITE_U8 0x3Au        /* value (1); reply 5 */
#define BRISK_CMD_READ_U8 0x3Bu         /* reply 6: header echo, value (1) */
#define BRISK_CMD_WRITE_U16 0x3Cu       /* value (2); reply 5 */
#define BRISK_CMD_READ_U16 0x3Du        /* reply 7: header echo, value (2) */
#define BRISK_CMD_WRITE_U32 0x3Eu       /* value (4); reply 5 */
#define BRISK_CMD_READ_U32 0x3Fu        /* reply 9: header echo, value (4) */

/* NMT: [code, node]; reply 2: [status, node]. */
#define BRISK_CMD_NMT_START 0x40u
#define BRISK_CMD_NMT_STOP 0x41u
#define BRISK_CMD_NMT_PREOP 0x42u
#define BRISK_CMD_NMT_RESET_NODE 0x43u
#define BRISK_CMD_NMT_RESET_COMM 0x44u

/* Messages. */
#define BRISK_CMD_TRANSMIT 0x50u /* id (2), length, data; reply 3: id echo */
#define BRISK_CMD_REQUEST 0x51u  /* id (2), length; reply: id (2), length, data */

/* LSS. */
#define BRISK_CMD_LSS_SWITCH_GLOBAL 0x60u /* mode; reply 2 */
#define BRISK_CMD_LSS_SWITCH_SELECTIVE \
    0x61u /* vendor, product, revision, serial (4 each); reply 2: selected */
#define BRISK_CMD_LSS_CONFIGURE_NODE 0x62u /* node; reply 2 */
#define BRISK_CMD_LSS_CONFIGURE_BIT 0x63u  /* baud-rate index; reply 2 */
#define BRISK_CMD_LSS_ACTIVATE_BIT 0x64u   /* delay ms (2); reply 2: index */
#define BRISK_CMD_LSS_STORE 0x65u          /* reply 2 */
#define BRISK_CMD_LSS_INQUIRE_VENDOR 0x66u /* reply 5: number (4) */
#define BRISK_CMD_LSS_INQUIRE_PRODUCT 0x67u
#define BRISK_CMD_LSS_INQUIRE_REVISION 0x68u
#define BRISK_CMD_LSS_INQUIRE_SERIAL 0x69u
#define BRISK_CMD_LSS_INQUIRE_NODE 0x6Au /* reply 2: node-id */
#define BRISK_CMD_SET_LSS_TIMEOUT 0x6Fu  /* ms (2); reply 3: previous (2) */

/* LMT. */
#define BRISK_CMD_LMT_SWITCH_GLOBAL 0x70u /* mode; reply 2 */
#define BRISK_CMD_LMT_SWITCH_SELECTIVE \
    0x71u                                  /* manufacturer (7), product (7), serial (14); reply 1 */
#define BRISK_CMD_LMT_CONFIGURE_NODE 0x72u /* node; reply 2 */
#define BRISK_CMD_LMT_CONFIGURE_BIT 0x73u  /* table, index; reply 3 */
#define BRISK_CMD_LMT_ACTIVATE_BIT 0x74u   /* delay ms (2); reply 2: index */
#define BRISK_CMD_LMT_STORE 0x75u          /* reply 2 */
#define BRISK_CMD_LMT_INQUIRE_MANUFACTURER 0x76u /* reply 8: 7 characters */
#define BRISK_CMD_LMT_INQUIRE_PRODUCT 0x77u      /* reply 8: 7 characters */
#define BRISK_CMD_LMT_INQUIRE_SERIAL 0x78u       /* reply 15: 14 characters */
#define BRISK_CMD_SET_LMT_TIMEOUT 0x7Fu          /* ms (2); reply 3: previous (2) */

/* Received-message queue. */
#define BRISK_CMD_READ_QUEUE 0x80u   /* reply: id (2), length, data */
#define BRISK_CMD_QUEUE_STATUS 0x81u /* reply 1 */
#define BRISK_CMD_CLEAR_QUEUE 0x82u  /* reply 1 */

/* Controller and information. */
#define BRISK_CMD_RESET_CAN 0xF0u        /* reply 1 */
#define BRISK_CMD_CAN_STATUS 0xF1u       /* reply 2: status byte */
#define BRISK_CMD_CAN_NODE_ID 0xF2u      /* reply 2: node-id */
#define BRISK_CMD_CAN_BAUDRATE 0xF3u     /* reply 2: baud-rate index */
#define BRISK_CMD_SET_CAN_BAUDRATE 0xF9u /* index; reply 2: previous index */
#define BRISK_CMD_FIRMWARE 0xFDu         /* reply: length, text */
#define BRISK_CMD_HARDWARE 0xFEu
#define BRISK_CMD_COPYRIGHT 0xFFu

/* LMT name and serial lengths in the payloads. */
#define BRISK_LMT_NAME_LEN 7
#define BRISK_LMT_SERIAL_LEN 14

#ifdef __cplusplus
}
#endif
#endif
