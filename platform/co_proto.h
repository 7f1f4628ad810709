/* The CANopen protocol's vocabulary: one documented name per number.
 *
 * Header-only and C-compatible, for the master core, the gateways, the
 * drivers, the device simulator and the tools alike.  A protocol number gets
 * a name here before its first use anywhere else.
 *
 * Frame layouts are written byte by byte in the comments, so that the bit
 * arithmetic of the helpers can be checked by reading.  Multi-byte values on
 * the wire are little-endian (co_get_le16 ... below).
 */
#ifndef FERRULE_PLATFORM_CO_PROTO_H
#define FERRULE_PLATFORM_CO_PROTO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- identifiers (11-bit COB-IDs) -------------------------------------- */

/* NMT module control, master to all nodes: [cs, node-id]. */
#define CO_COBID_NMT 0x000u
/* SYNC (default COB-ID of 1005h). */
#define CO_COBID_SYNC 0x080u
/* Emergency base: 080h + node-id. */
#define CO_COBID_EMCY 0x080u
/* Time stamp. */
#define CO_COBID_TIME 0x100u
/* Default PDO bases (+ node-id): transmit PDO n at 180h + (n-1) * 100h,
 * receive PDO n at 200h + (n-1) * 100h, n = 1 to 4. */
#define CO_COBID_TPDO1 0x180u
#define CO_COBID_RPDO1 0x200u
#define CO_COBID_TPDO2 0x280u
#define CO_COBID_RPDO2 0x300u
#define CO_COBID_TPDO3 0x380u
#define CO_COBID_RPDO3 0x400u
#define CO_COBID_TPDO4 0x480u
#define CO_COBID_RPDO4 0x500u
/* SDO base the server transmits on (answers): 580h + node-id. */
#define CO_COBID_SDO_TX 0x580u
/* SDO base the server receives on (requests): 600h + node-id. */
#define CO_COBID_SDO_RX 0x600u
/* NMT error control (heartbeat, boot-up, node guarding): 700h + node-id. */
#define CO_COBID_NMT_EC 0x700u
/* LSS and LMT: the slaves answer on 7E4h, the master requests on 7E5h. */
#define CO_COBID_LSS_SLAVE 0x7E4u
#define CO_COBID_LSS_MASTER 0x7E5u

/* Highest 11-bit identifier and the identifier bits of a COB-ID entry. */
#define CO_COBID_MAX 0x7FFu
#define CO_COBID_MASK 0x7FFu
/* COB-ID entry bits: 31 = not valid, 30 = no remote frames (PDO
 * parameters; in 1005h: the node produces SYNC), 29 = 29-bit identifier. */
#define CO_COBID_INVALID 0x80000000u
#define CO_COBID_NO_RTR 0x40000000u
#define CO_COBID_FRAME 0x20000000u

/* Node-ids: 1 to 127; 0 addresses all nodes in NMT commands; FFh is the
 * LSS "not configured" value. */
#define CO_NODE_ID_MIN 1u
#define CO_NODE_ID_MAX 127u
#define CO_NODE_ID_ALL 0u
#define CO_NODE_ID_UNCONFIGURED 0xFFu

/* Highest baud-rate index of the standard bit-timing table (0 = 1000 ...
 * 8 = 10 kbit/s). */
#define CO_BAUD_INDEX_MAX 8u
/* The bit rates of that table in bit/s, by index: an array initialiser. */
#define CO_BAUD_BITRATES \
    { 1000000u, 800000u, 500000u, 250000u, 125000u, 100000u, 50000u, 20000u, 10000u }

/* ---- object indexes of the communication profile ------------------------ */

#define CO_IDX_DEVICE_TYPE 0x1000u
#define CO_IDX_ERROR_REGISTER 0x1001u
#define CO_IDX_DEVICE_NAME 0x1008u
#define CO_IDX_SYNC_COBID 0x1005u
#define CO_IDX_HEARTBEAT_PRODUCER 0x1017u
#define CO_IDX_IDENTITY 0x1018u
#define CO_IDX_STORE_PARAMETERS 0x1010u /* sub 1: all parameters */
#define CO_STORE_SIGNATURE_SAVE 0x65766173u /* "save", little-endian */
/* Further entries of the communication profile that hold commands or
 * status rather than settings, and the other COB-ID entries. */
#define CO_IDX_MANUFACTURER_STATUS 0x1002u
#define CO_IDX_PREDEFINED_ERRORS 0x1003u /* sub 0: count (writing 0 clears) */
#define CO_IDX_RESTORE_DEFAULTS 0x1011u  /* sub 1..: "load" commands */
#define CO_IDX_TIME_COBID 0x1012u        /* bit 31: consumes, bit 30: produces */
#define CO_IDX_EMCY_COBID 0x1014u
#define CO_IDX_OS_COMMAND 0x1023u /* 1023h..1026h: OS command, mode, debugger, prompt */
#define CO_IDX_OS_PROMPT 0x1026u
#define CO_IDX_EMCY_CONSUMER 0x1028u
#define CO_IDX_PROGRAM_CONTROL 0x1F51u
#define CO_IDX_FLASH_STATUS 0x1F57u
/* SDO parameters: servers 1200h..127Fh, clients 1280h..12FFh; sub 1 and
 * sub 2 are COB-IDs (bit 31 = not valid). */
#define CO_IDX_SDO_SERVER 0x1200u
#define CO_IDX_SDO_CLIENT_LAST 0x12FFu
/* 1005h bit 30: the node produces SYNC (CO_COBID_NO_RTR's bit). */
#define CO_COBID_SYNC_PRODUCER 0x40000000u
#define CO_COBID_TIME_CONSUMER 0x80000000u
#define CO_COBID_TIME_PRODUCER 0x40000000u
/* PDO parameter ranges: 200h records of each kind. */
#define CO_IDX_RPDO_COMM 0x1400u
#define CO_IDX_RPDO_MAP 0x1600u
#define CO_IDX_TPDO_COMM 0x1800u
#define CO_IDX_TPDO_MAP 0x1A00u
#define CO_IDX_PDO_RANGE 0x200u
/* Configuration date (sub 1, days since 1 January 1984) and time (sub 2,
 * milliseconds after midnight) of the last configuration. */
#define CO_IDX_CONFIG_DATE_TIME 0x1020u
#define CO_SUB_CONFIG_DATE 1u
#define CO_SUB_CONFIG_TIME 2u
/* Concise DCF for a configuration manager, one sub-index per node-id. */
#define CO_IDX_CONCISE_DCF 0x1F22u

/* ---- program download ------------------------------------------------------ */

/* Program data (DOMAIN), program control (UNSIGNED8), program software
 * identification (UNSIGNED32) and flash status (UNSIGNED32), one
 * sub-index per program (1 the first). */
#define CO_IDX_PROGRAM_DATA 0x1F50u
#define CO_IDX_PROGRAM_CONTROL 0x1F51u
#define CO_IDX_PROGRAM_SWID 0x1F56u
#define CO_IDX_FLASH_STATUS 0x1F57u
/* Program control commands (written) and states (read). */
#define CO_PROGRAM_STOP 0u
#define CO_PROGRAM_START 1u
#define CO_PROGRAM_RESET 2u
#define CO_PROGRAM_CLEAR 3u
/* Flash status: bit 0 set while the device is busy, bits 1..7 an error
 * code. */
#define CO_FLASH_BUSY 0x01u
#define CO_FLASH_ERROR_GET(s) (((s) >> 1) & 0x7Fu)
#define CO_FLASH_ERROR_SET(e) (((uint32_t)(e) & 0x7Fu) << 1)
#define CO_FLASH_OK 0u
#define CO_FLASH_NO_PROGRAM 1u     /* no valid program */
#define CO_FLASH_FORMAT_UNKNOWN 2u /* data format unknown */
#define CO_FLASH_FORMAT_ERROR 3u   /* data format error or checksum */
#define CO_FLASH_NOT_CLEARED 4u    /* flash not cleared before writing */
#define CO_FLASH_WRITE_ERROR 5u    /* flash write error */
#define CO_FLASH_ADDRESS_ERROR 6u  /* general address error */
#define CO_FLASH_SECURED 7u        /* flash secured */
#define CO_FLASH_UNSPECIFIED 8u    /* unspecified error */

/* Sub-indexes of the identity object 1018h. */
#define CO_SUB_IDENTITY_VENDOR 1u
#define CO_SUB_IDENTITY_PRODUCT 2u
#define CO_SUB_IDENTITY_REVISION 3u
#define CO_SUB_IDENTITY_SERIAL 4u

/* ---- NMT ---------------------------------------------------------------- */

/* Command specifiers, byte 0 of an NMT frame (byte 1: node-id, 0 = all). */
#define CO_NMT_CS_START 0x01u       /* start remote node */
#define CO_NMT_CS_STOP 0x02u        /* stop remote node */
#define CO_NMT_CS_ENTER_PREOP 0x80u /* enter pre-operational */
#define CO_NMT_CS_RESET_NODE 0x81u  /* reset node (application) */
#define CO_NMT_CS_RESET_COMM 0x82u  /* reset communication */

/* States as the heartbeat and node guarding report them (bits 0-6). */
#define CO_NMT_ST_BOOTUP 0x00u
#define CO_NMT_ST_STOP 0x04u
#define CO_NMT_ST_START 0x05u
#define CO_NMT_ST_PREOP 0x7Fu
/* Node guarding answers alternate bit 7. */
#define CO_NMT_EC_TOGGLE 0x80u
#define CO_NMT_EC_STATE_MASK 0x7Fu

/* ---- SDO ---------------------------------------------------------------- */

/* Every SDO frame has 8 bytes; byte 0 is the command byte:
 *   initiate:  ccc0nnes  bytes 1-2 index, 3 sub-index, 4-7 data or size
 *   segment:   ccctnnnc  bytes 1-7 data
 *   abort:     10000000  bytes 1-2 index, 3 sub-index, 4-7 abort code
 * ccc = command specifier, t = toggle, n = unused bytes, e = expedited,
 * s = size indicated, c = last segment. */
#define CO_SDO_FRAME_SIZE 8u
/* The command specifier of a command byte. */
#define CO_SDO_CS_MASK 0xE0u
#define CO_SDO_CS_GET(b) ((uint8_t)((b)&CO_SDO_CS_MASK))

/* Client command specifiers (requests). */
#define CO_SDO_CCS_DN_SEG_REQ 0x00u /* download segment */
#define CO_SDO_CCS_DN_INI_REQ 0x20u /* initiate download */
#define CO_SDO_CCS_UP_INI_REQ 0x40u /* initiate upload */
#define CO_SDO_CCS_UP_SEG_REQ 0x60u /* upload segment */
#define CO_SDO_CCS_BLK_UP_REQ 0xA0u /* block upload */
#define CO_SDO_CCS_BLK_DN_REQ 0xC0u /* block download */
/* Server command specifiers (answers). */
#define CO_SDO_SCS_UP_SEG_RES 0x00u /* upload segment */
#define CO_SDO_SCS_DN_SEG_RES 0x20u /* download segment */
#define CO_SDO_SCS_UP_INI_RES 0x40u /* initiate upload */
#define CO_SDO_SCS_DN_INI_RES 0x60u /* initiate download */
#define CO_SDO_SCS_BLK_DN_RES 0xA0u /* block download */
#define CO_SDO_SCS_BLK_UP_RES 0xC0u /* block upload */
/* Abort transfer, either direction. */
#define CO_SDO_CS_ABORT 0x80u

/* Initiate frames: s (size indicated), e (expedited), nn (unused bytes of
 * an expedited transfer, valid when s is set). */
#define CO_SDO_INI_SIZE_IND 0x01u
#define CO_SDO_INI_SIZE_EXP 0x02u
#define CO_SDO_INI_SIZE_EXP_MASK 0x0Cu
/* Data bytes of an expedited frame (1 to 4) from its command byte. */
#define CO_SDO_INI_SIZE_EXP_GET(b) (4 - (((b)&CO_SDO_INI_SIZE_EXP_MASK) >> 2))
/* The nn field for `n` data bytes, unmasked: n = 1 to 4 gives the field
 * itself; n = 0 sets bit 4 instead, which the server of this tool set reads
 * as an expedited write of no bytes. */
#define CO_SDO_INI_SIZE_EXP_SET(n) ((uint8_t)((4 - (n)) << 2))
/* The n = 0 case of CO_SDO_INI_SIZE_EXP_SET, as a server tests it. */
#define CO_SDO_INI_SIZE_EXP_ZERO 0x10u
/* Data bytes of an expedited initiate frame (bytes 4-7). */
#define CO_SDO_INI_DATA_SIZE 4u

/* Segment frames: t (toggle), nnn (unused bytes), c (last segment). */
#define CO_SDO_SEG_TOGGLE 0x10u
#define CO_SDO_SEG_SIZE_MASK 0x0Eu
#define CO_SDO_SEG_LAST 0x01u
/* Data bytes of a segment (0 to 7) from its command byte. */
#define CO_SDO_SEG_SIZE_GET(b) (7 - (((b)&CO_SDO_SEG_SIZE_MASK) >> 1))
/* The nnn field for `n` data bytes (0 to 7). */
#define CO_SDO_SEG_SIZE_SET(n) ((uint8_t)(((7 - (n)) << 1) & CO_SDO_SEG_SIZE_MASK))
/* Data bytes of a segment frame (bytes 1-7). */
#define CO_SDO_SEG_DATA_SIZE 7u

/* Block transfers.  The command byte's low bits carry a sub-command:
 *   download initiate (client):  110xxcs0  bytes 1-3 index/sub, 4-7 size
 *   download initiate (server):  101xxc00  bytes 1-3 index/sub, 4 blksize
 *   sub-block segment:           cnnnnnnn  c = last segment, n = seqno
 *                                          (1 to 127), bytes 1-7 data
 *   download ack (server):       10100010  1 ackseq, 2 next blksize
 *   download end (client):       110nnn01  nnn = bytes of the last segment
 *                                          without data, 1-2 CRC
 *   download end (server):       10100001
 *   upload initiate (client):    101xxc00  1-3 index/sub, 4 blksize, 5 pst
 *   upload initiate (server):    110xxcs0  1-3 index/sub, 4-7 size
 *   upload start (client):       10100011
 *   upload ack (client):         10100010  1 ackseq, 2 next blksize
 *   upload end (server):         110nnn01  as download end (client)
 *   upload end (client):         10100001
 * c = CRC supported, s = size indicated.  With pst (protocol switch
 * threshold) not 0, a server may answer an upload initiate with a normal
 * initiate upload answer (CO_SDO_SCS_UP_INI_RES) when the value has at
 * most pst bytes; the transfer then goes on as expedited or segmented. */
/* Sub-command of the A0h frames (client upload requests, server download
 * answers): two bits; of the C0h frames (client download requests, server
 * upload answers): bit 0 alone, 0 initiate or 1 end. */
#define CO_SDO_BLK_SUB_MASK 0x03u
#define CO_SDO_BLK_SUB_INI 0x00u   /* initiate */
#define CO_SDO_BLK_SUB_END 0x01u   /* end */
#define CO_SDO_BLK_SUB_ACK 0x02u   /* block acknowledgement */
#define CO_SDO_BLK_SUB_START 0x03u /* upload: start sending sub-blocks */
#define CO_SDO_BLK_SUB1_MASK 0x01u
#define CO_SDO_BLK_CRC 0x04u      /* c: CRC supported */
#define CO_SDO_BLK_SIZE_IND 0x02u /* s: size indicated */
#define CO_SDO_BLK_SEQ_MASK 0x7Fu /* seqno of a sub-block segment */
#define CO_SDO_BLK_SEQ_LAST 0x80u /* last segment of the transfer */
#define CO_SDO_BLK_SIZE_MAX 127u  /* most segments in one sub-block */
#define CO_SDO_BLK_END_N_MASK 0x1Cu
/* Bytes without data in the last segment, from / for an end frame. */
#define CO_SDO_BLK_END_N_GET(b) (((b)&CO_SDO_BLK_END_N_MASK) >> 2)
#define CO_SDO_BLK_END_N_SET(n) ((uint8_t)(((n) << 2) & CO_SDO_BLK_END_N_MASK))
/* The CRC of block transfers: CRC-16/XMODEM (polynomial 1021h, most
 * significant bit first, initial value 0) over all data bytes. */
#define CO_SDO_BLK_CRC_INIT 0x0000u
/* End frames: bit 0 of the C0h command byte marks the end; the bytes
 * without data in the last segment as a count of data bytes in it. */
#define CO_SDO_BLK_END_FLAG CO_SDO_BLK_SUB1_MASK
#define CO_SDO_BLK_END_SIZE_GET(b) (7 - CO_SDO_BLK_END_N_GET(b))

/* ---- SDO abort codes ----------------------------------------------------- */

#define CO_SDO_AC_TOGGLE 0x05030000u      /* toggle bit not alternated */
#define CO_SDO_AC_TIMEOUT 0x05040000u     /* SDO protocol timed out */
#define CO_SDO_AC_NO_CS 0x05040001u       /* command specifier not valid or unknown */
#define CO_SDO_AC_BLK_SIZE 0x05040002u    /* invalid block size (block mode only) */
#define CO_SDO_AC_BLK_SEQ 0x05040003u     /* invalid sequence number (block mode only) */
#define CO_SDO_AC_BLK_CRC 0x05040004u     /* CRC error (block mode only) */
#define CO_SDO_AC_NO_MEM 0x05040005u      /* out of memory */
#define CO_SDO_AC_NO_ACCESS 0x06010000u   /* unsupported access to an object */
#define CO_SDO_AC_NO_READ 0x06010001u     /* attempt to read a write-only object */
#define CO_SDO_AC_NO_WRITE 0x06010002u    /* attempt to write a read-only object */
#define CO_SDO_AC_NO_OBJ 0x06020000u      /* object does not exist */
#define CO_SDO_AC_NO_PDO 0x06040041u      /* object cannot be mapped to the PDO */
#define CO_SDO_AC_PDO_LEN 0x06040042u     /* mapped objects exceed the PDO length */
#define CO_SDO_AC_PARAM 0x06040043u       /* general parameter incompatibility */
#define CO_SDO_AC_COMPAT 0x06040047u      /* general internal incompatibility */
#define CO_SDO_AC_HARDWARE 0x06060000u    /* access failed: hardware error */
#define CO_SDO_AC_TYPE_LEN 0x06070010u    /* data type or length does not match */
#define CO_SDO_AC_TYPE_LEN_HI 0x06070012u /* length of service parameter too high */
#define CO_SDO_AC_TYPE_LEN_LO 0x06070013u /* length of service parameter too low */
#define CO_SDO_AC_NO_SUB 0x06090011u      /* sub-index does not exist */
#define CO_SDO_AC_PARAM_VAL 0x06090030u   /* value range of parameter exceeded */
#define CO_SDO_AC_PARAM_HI 0x06090031u    /* value of parameter written too high */
#define CO_SDO_AC_PARAM_LO 0x06090032u    /* value of parameter written too low */
#define CO_SDO_AC_PARAM_RANGE 0x06090036u /* maximum value is less than minimum value */
#define CO_SDO_AC_ERROR 0x08000000u       /* general error */
#define CO_SDO_AC_DATA 0x08000020u        /* data cannot be transferred or stored */
#define CO_SDO_AC_DATA_CTL 0x08000021u    /* ... because of local control */
#define CO_SDO_AC_DATA_DEV 0x08000022u    /* ... because of the present device state */
#define CO_SDO_AC_NO_OD 0x08000023u       /* object dictionary not present or not generated */
#define CO_SDO_AC_NO_DATA 0x08000024u     /* no data available */

/* The text of an abort code ("unknown abort code" for any other number). */
static inline const char *co_sdo_ac_str(uint32_t ac) {
    switch (ac) {
        case CO_SDO_AC_TOGGLE: return "toggle bit not alternated";
        case CO_SDO_AC_TIMEOUT: return "SDO protocol timed out";
        case CO_SDO_AC_NO_CS: return "command specifier not valid or unknown";
        case CO_SDO_AC_BLK_SIZE: return "invalid block size (block mode only)";
        case CO_SDO_AC_BLK_SEQ: return "invalid sequence number (block mode only)";
        case CO_SDO_AC_BLK_CRC: return "CRC error (block mode only)";
        case CO_SDO_AC_NO_MEM: return "out of memory";
        case CO_SDO_AC_NO_ACCESS: return "unsupported access to an object";
        case CO_SDO_AC_NO_READ: return "attempt to read a write-only object";
        case CO_SDO_AC_NO_WRITE: return "attempt to write a read-only object";
        case CO_SDO_AC_NO_OBJ: return "object does not exist in the object dictionary";
        case CO_SDO_AC_NO_PDO: return "object cannot be mapped to the PDO";
        case CO_SDO_AC_PDO_LEN: return "number and length of mapped objects exceed the PDO length";
        case CO_SDO_AC_PARAM: return "general parameter incompatibility";
        case CO_SDO_AC_COMPAT: return "general internal incompatibility in the device";
        case CO_SDO_AC_HARDWARE: return "access failed because of a hardware error";
        case CO_SDO_AC_TYPE_LEN:
            return "data type does not match, length of service parameter does not match";
        case CO_SDO_AC_TYPE_LEN_HI:
            return "data type does not match, length of service parameter too high";
        case CO_SDO_AC_TYPE_LEN_LO:
            return "data type does not match, length of service parameter too low";
        case CO_SDO_AC_NO_SUB: return "sub-index does not exist";
        case CO_SDO_AC_PARAM_VAL: return "value range of parameter exceeded";
        case CO_SDO_AC_PARAM_HI: return "value of parameter written too high";
        case CO_SDO_AC_PARAM_LO: return "value of parameter written too low";
        case CO_SDO_AC_PARAM_RANGE: return "maximum value is less than minimum value";
        case CO_SDO_AC_ERROR: return "general error";
        case CO_SDO_AC_DATA: return "data cannot be transferred or stored to the application";
        case CO_SDO_AC_DATA_CTL:
            return "data cannot be transferred or stored because of local control";
        case CO_SDO_AC_DATA_DEV:
            return "data cannot be transferred or stored because of the present device state";
        case CO_SDO_AC_NO_OD:
            return "object dictionary dynamic generation fails or no object dictionary is present";
        case CO_SDO_AC_NO_DATA: return "no data available";
        default: return "unknown abort code";
    }
}

/* ---- EMCY (emergency) ------------------------------------------------------ */

/* Emergency frame, 080h + node-id, 8 bytes:
 *   bytes 0-1 error code (little-endian), byte 2 error register (1001h),
 *   bytes 3-7 manufacturer-specific error field. */
#define CO_EMCY_FRAME_SIZE 8u
#define CO_EMCY_MANUF_OFFSET 3u
#define CO_EMCY_MANUF_SIZE 5u

/* Error codes of the communication profile.  The classes are ranges: the
 * high byte (10xxh ... 90xxh, F0xxh, FFxxh) or the high nibble (2xxxh ...
 * 8xxxh); below a class the sub-classes and the codes defined for them. */
#define CO_EMCY_NO_ERROR 0x0000u           /* error reset or no error */
#define CO_EMCY_GENERIC 0x1000u            /* 10xxh generic error */
#define CO_EMCY_CURRENT 0x2000u            /* 2xxxh current */
#define CO_EMCY_CURRENT_INPUT 0x2100u      /* 21xxh current, device input side */
#define CO_EMCY_CURRENT_INSIDE 0x2200u     /* 22xxh current inside the device */
#define CO_EMCY_CURRENT_OUTPUT 0x2300u     /* 23xxh current, device output side */
#define CO_EMCY_VOLTAGE 0x3000u            /* 3xxxh voltage */
#define CO_EMCY_VOLTAGE_MAINS 0x3100u      /* 31xxh mains voltage */
#define CO_EMCY_VOLTAGE_INSIDE 0x3200u     /* 32xxh voltage inside the device */
#define CO_EMCY_VOLTAGE_OUTPUT 0x3300u     /* 33xxh output voltage */
#define CO_EMCY_TEMPERATURE 0x4000u        /* 4xxxh temperature */
#define CO_EMCY_TEMP_AMBIENT 0x4100u       /* 41xxh ambient temperature */
#define CO_EMCY_TEMP_DEVICE 0x4200u        /* 42xxh device temperature */
#define CO_EMCY_HARDWARE 0x5000u           /* 5xxxh device hardware */
#define CO_EMCY_SOFTWARE 0x6000u           /* 6xxxh device software */
#define CO_EMCY_SOFTWARE_INTERNAL 0x6100u  /* 61xxh internal software */
#define CO_EMCY_SOFTWARE_USER 0x6200u      /* 62xxh user software */
#define CO_EMCY_DATA_SET 0x6300u           /* 63xxh data set */
#define CO_EMCY_MODULES 0x7000u            /* 7xxxh additional modules */
#define CO_EMCY_MONITORING 0x8000u         /* 8xxxh monitoring */
#define CO_EMCY_COMMUNICATION 0x8100u      /* 81xxh communication */
#define CO_EMCY_CAN_OVERRUN 0x8110u        /* CAN overrun (objects lost) */
#define CO_EMCY_CAN_PASSIVE 0x8120u        /* CAN in error passive mode */
#define CO_EMCY_LIFE_GUARD 0x8130u         /* life guard or heartbeat error */
#define CO_EMCY_BUS_OFF_RECOVERED 0x8140u  /* recovered from bus off */
#define CO_EMCY_CAN_ID_COLLISION 0x8150u   /* CAN-ID collision */
#define CO_EMCY_PROTOCOL 0x8200u           /* 82xxh protocol error */
#define CO_EMCY_PDO_LENGTH 0x8210u         /* PDO not processed due to length error */
#define CO_EMCY_PDO_LENGTH_EXCEEDED 0x8220u /* PDO length exceeded */
#define CO_EMCY_DAM_MPDO 0x8230u           /* DAM MPDO not processed, destination not available */
#define CO_EMCY_SYNC_LENGTH 0x8240u        /* unexpected SYNC data length */
#define CO_EMCY_RPDO_TIMEOUT 0x8250u       /* RPDO time-out */
#define CO_EMCY_EXTERNAL 0x9000u           /* 90xxh external error */
#define CO_EMCY_ADDITIONAL 0xF000u         /* F0xxh additional functions */
#define CO_EMCY_DEVICE_SPECIFIC 0xFF00u    /* FFxxh device specific */

/* Error register bits (1001h; byte 2 of an emergency). */
#define CO_ERR_REG_GENERIC 0x01u
#define CO_ERR_REG_CURRENT 0x02u
#define CO_ERR_REG_VOLTAGE 0x04u
#define CO_ERR_REG_TEMPERATURE 0x08u
#define CO_ERR_REG_COMMUNICATION 0x10u
#define CO_ERR_REG_PROFILE 0x20u /* device profile specific */
#define CO_ERR_REG_RESERVED 0x40u
#define CO_ERR_REG_MANUFACTURER 0x80u

/* ---- LSS (layer setting services) ---------------------------------------- */

/* Command specifiers, byte 0 of every 8-byte LSS frame. */
#define CO_LSS_CS_SWITCH_GLOBAL 0x04u       /* byte 1: CO_LSS_MODE_... */
#define CO_LSS_CS_CFG_NODE_ID 0x11u         /* byte 1: node-id; answer byte 1: error */
#define CO_LSS_CS_CFG_BIT_TIMING 0x13u      /* byte 1: table, 2: index; answer byte 1: error */
#define CO_LSS_CS_ACTIVATE_BIT_TIMING 0x15u /* bytes 1-2: switch delay in ms */
#define CO_LSS_CS_STORE 0x17u               /* answer byte 1: error */
/* Switch mode selective: bytes 1-4 the address value; the slave whose
 * address matches answers CO_LSS_CS_SWITCH_SEL_RES. */
#define CO_LSS_CS_SWITCH_SEL_VENDOR 0x40u
#define CO_LSS_CS_SWITCH_SEL_PRODUCT 0x41u
#define CO_LSS_CS_SWITCH_SEL_REVISION 0x42u
#define CO_LSS_CS_SWITCH_SEL_SERIAL 0x43u
#define CO_LSS_CS_SWITCH_SEL_RES 0x44u
/* Identify remote slaves: bytes 1-4 the address and its bounds; the slaves
 * inside answer CO_LSS_CS_ID_SLAVE. */
#define CO_LSS_CS_ID_VENDOR 0x46u
#define CO_LSS_CS_ID_PRODUCT 0x47u
#define CO_LSS_CS_ID_REVISION_LOW 0x48u
#define CO_LSS_CS_ID_REVISION_HIGH 0x49u
#define CO_LSS_CS_ID_SERIAL_LOW 0x4Au
#define CO_LSS_CS_ID_SERIAL_HIGH 0x4Bu
#define CO_LSS_CS_ID_NON_CFG 0x4Cu       /* identify non-configured remote slaves */
#define CO_LSS_CS_ID_SLAVE 0x4Fu         /* identify slave (answer) */
#define CO_LSS_CS_ID_NON_CFG_SLAVE 0x50u /* identify non-configured slave (answer) */
/* Fastscan: bytes 1-4 IDNumber, 5 BitChecked, 6 LSSSub, 7 LSSNext.  A
 * non-configured slave in waiting state answers CO_LSS_CS_ID_SLAVE when
 * LSSSub is its current identity word and bits 31..BitChecked of IDNumber
 * match it; BitChecked CO_LSS_FASTSCAN_RESET restarts every such slave at
 * word 0 (vendor).  BitChecked 0 with a match moves the slave to word
 * LSSNext; moving back (LSSNext < LSSSub) puts it in configuration state. */
#define CO_LSS_CS_FASTSCAN 0x51u
#define CO_LSS_FASTSCAN_RESET 0x80u
#define CO_LSS_FASTSCAN_WORDS 4u /* vendor, product, revision, serial */
/* Inquire services: the answer repeats the specifier, bytes 1-4 the value
 * (byte 1 the node-id). */
#define CO_LSS_CS_INQ_VENDOR 0x5Au
#define CO_LSS_CS_INQ_PRODUCT 0x5Bu
#define CO_LSS_CS_INQ_REVISION 0x5Cu
#define CO_LSS_CS_INQ_SERIAL 0x5Du
#define CO_LSS_CS_INQ_NODE_ID 0x5Eu
/* Fastscan: bytes 1-4 id number, 5 bit checked, 6 LSS sub, 7 LSS next;
 * a matching slave answers CO_LSS_CS_ID_SLAVE. */
#define CO_LSS_CS_FASTSCAN 0x51u

/* Modes of the global switch. */
#define CO_LSS_MODE_OPERATION 0u
#define CO_LSS_MODE_CONFIGURATION 1u
/* Bit-timing table selector of the standard table. */
#define CO_LSS_BT_TABLE_STANDARD 0u

/* ---- LMT (layer management) ---------------------------------------------- */

/* LMT shares 7E4h/7E5h and the specifiers 04h, 11h, 13h, 15h and 17h with
 * LSS (the CO_LSS_CS_... names); its own specifiers follow.  Names are 7
 * characters, serial numbers 14 decimal digits packed two to a byte. */
#define CO_LMT_CS_SWITCH_SEL_MANUFACTURER 0x01u
#define CO_LMT_CS_SWITCH_SEL_PRODUCT 0x02u
#define CO_LMT_CS_SWITCH_SEL_SERIAL 0x03u
#define CO_LMT_CS_SWITCH_GLOBAL CO_LSS_CS_SWITCH_GLOBAL
#define CO_LMT_CS_ID_MANUFACTURER 0x05u
#define CO_LMT_CS_ID_PRODUCT 0x06u
#define CO_LMT_CS_ID_SERIAL_LOW 0x07u
#define CO_LMT_CS_ID_SERIAL_HIGH 0x08u
#define CO_LMT_CS_ID_SLAVE 0x09u /* identify slave (answer) */
#define CO_LMT_CS_CFG_NODE_ID CO_LSS_CS_CFG_NODE_ID
#define CO_LMT_CS_CFG_BIT_TIMING CO_LSS_CS_CFG_BIT_TIMING
#define CO_LMT_CS_ACTIVATE_BIT_TIMING CO_LSS_CS_ACTIVATE_BIT_TIMING
#define CO_LMT_CS_STORE CO_LSS_CS_STORE
#define CO_LMT_CS_INQ_MANUFACTURER 0x24u
#define CO_LMT_CS_INQ_PRODUCT 0x25u
#define CO_LMT_CS_INQ_SERIAL 0x26u
#define CO_LMT_NAME_SIZE 7u
#define CO_LMT_SERIAL_DIGITS 14u

/* ---- data type codes ------------------------------------------------------ */

#define CO_DEFTYPE_BOOLEAN 0x0001u
#define CO_DEFTYPE_INTEGER8 0x0002u
#define CO_DEFTYPE_INTEGER16 0x0003u
#define CO_DEFTYPE_INTEGER32 0x0004u
#define CO_DEFTYPE_UNSIGNED8 0x0005u
#define CO_DEFTYPE_UNSIGNED16 0x0006u
#define CO_DEFTYPE_UNSIGNED32 0x0007u
#define CO_DEFTYPE_REAL32 0x0008u
#define CO_DEFTYPE_VISIBLE_STRING 0x0009u
#define CO_DEFTYPE_OCTET_STRING 0x000Au
/* 000Bh has two meanings, both intended: the object dictionary model reads
 * it as DATE (7 bytes), while device description files and the device
 * simulator read it as UNICODE_STRING, which the simulator serves in UTF-16LE
 * as peers expect (docs/devsim.md).  Each user picks its name. */
#define CO_DEFTYPE_DATE 0x000Bu
#define CO_DEFTYPE_UNICODE_STRING 0x000Bu
#define CO_DEFTYPE_TIME_OF_DAY 0x000Cu
#define CO_DEFTYPE_TIME_DIFF 0x000Du
#define CO_DEFTYPE_DOMAIN 0x000Fu
#define CO_DEFTYPE_INTEGER24 0x0010u
#define CO_DEFTYPE_REAL64 0x0011u
#define CO_DEFTYPE_INTEGER40 0x0012u
#define CO_DEFTYPE_INTEGER48 0x0013u
#define CO_DEFTYPE_INTEGER56 0x0014u
#define CO_DEFTYPE_INTEGER64 0x0015u
#define CO_DEFTYPE_UNSIGNED24 0x0016u
#define CO_DEFTYPE_UNSIGNED40 0x0018u
#define CO_DEFTYPE_UNSIGNED48 0x0019u
#define CO_DEFTYPE_UNSIGNED56 0x001Au
#define CO_DEFTYPE_UNSIGNED64 0x001Bu
/* Complex types of the communication profile. */
#define CO_DEFTYPE_PDO_COMMPAR 0x0020u
#define CO_DEFTYPE_PDO_MAPPING 0x0021u
#define CO_DEFTYPE_SDO_PARAMETER 0x0022u
#define CO_DEFTYPE_IDENTITY 0x0023u

/* ---- little-endian packing -------------------------------------------------- */

static inline uint16_t co_get_le16(const uint8_t *p) {
    return (uint16_t)((uint16_t)p[0] | ((uint16_t)p[1] << 8));
}
static inline uint32_t co_get_le32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline void co_put_le16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static inline void co_put_le32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

#ifdef __cplusplus
}
#endif
#endif
