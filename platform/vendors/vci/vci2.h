/* VCI V2 style driver library (libvci11un6.so) and its hardware registry
 * library (libxat11reg.so), as the IXXAT VCI V2 controller glue and the
 * board catalogue use them.  On this platform both are ferrule's own
 * stand-ins over a CAN transport, see docs/drivers.md.
 *
 * The vendor's libraries are bound by ordinal elsewhere; Linux has none, so
 * each ordinal has an entry name of ours.  VCI_ORDINALS below is the one
 * table of ordinal, library, entry name and role; the glue, the stand-ins
 * and the tests all go by it.  Every VCI entry returns a signed result,
 * negative = VCI error code (VCI_ERR_...).
 */
#ifndef FERRULE_PLATFORM_VENDORS_VCI_VCI2_H
#define FERRULE_PLATFORM_VENDORS_VCI_VCI2_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*        ordinal library     entry name            role */
#define VCI_ORDINALS(X)                                                          \
    X(30, "xat11reg", XAT_SelectHardware, "hardware selection dialog")           \
    X(7, "xat11reg", XAT_FindHwEntry, "find the registry entry of a board type") \
    X(42, "xat11reg", XAT_GetConfig, "read a registry entry's configuration")    \
    X(60, "vci11un6", VCI_PrepareBoard, "prepare the board")                     \
    X(5, "vci11un6", VCI_CancelBoard, "cancel (release) the board")              \
    X(12, "vci11un6", VCI_InitCan, "initialise a CAN controller")                \
    X(13, "vci11un6", VCI_SetAcceptance, "set the acceptance mask")              \
    X(17, "vci11un6", VCI_ConfigQueue, "configure a queue")                      \
    X(18, "vci11un6", VCI_AssignRxObjects, "assign receive objects to a queue")  \
    X(15, "vci11un6", VCI_StartCan, "start the CAN controller")                  \
    X(14, "vci11un6", VCI_ResetCan, "reset (stop) the CAN controller")           \
    X(11, "vci11un6", VCI_ReadCanStatus, "read the CAN status")                  \
    X(25, "vci11un6", VCI_TransmitObject, "transmit an object")                  \
    X(26, "vci11un6", VCI_RequestObject, "request a remote object")              \
    X(22, "vci11un6", VCI_ReadQueue, "read objects from a queue")                \
    X(7, "vci11un6", VCI_ReadBoardInfo, "read the board information")

/* VCI error codes (the glue reports r - 100). */
#define VCI_ERR_HWSW (-1)       /* hardware or software error */
#define VCI_ERR_SUPP (-2)       /* not supported */
#define VCI_ERR_PARA (-3)       /* parameter out of range */
#define VCI_ERR_RES (-4)        /* resource limit */
#define VCI_ERR_QUEUE (-5)      /* queue overrun */
#define VCI_ERR_TX_TIMEOUT (-6) /* a message was not sent for a long time */

#define VCI_QUEUE_TX 0
#define VCI_QUEUE_RX 1
#define VCI_ACCEPT 1

/* The records below have the vendor's published layouts (the libraries
 * fill them, so every byte counts); the static_asserts at the end of this
 * header pin sizes and the offsets of the fields in use. */
#pragma pack(push, 1)

/* Registry hardware entry configuration.  The catalogue reads board type
 * and name; the glue passes board type, board number and the information
 * text to VCI_PrepareBoard. */
typedef struct xat_hw_config {
    uint16_t board_no;
    int32_t board_type;
    char board_name[255];
    char manufacturer[50];
    char board_info[50];
    char info[255]; /* identifies the device to the driver library */
} xat_hw_config;

/* Called by XAT_EnumHwEntry once for every registry entry, in order:
 * `index` counts from 0, `key` is the entry's registry key, `name`,
 * `value` and `valuehex` are the entry's registry texts (board name, board
 * type in decimal and in hex), `context` is the enumerator's.  Return 0 to
 * go on. */
typedef int32_t (*xat_enum_callback)(int32_t index, int32_t key, const char *name,
                                     const char *value, const char *valuehex, void *context);

/* Shows the hardware selection dialog: 1 with `*config` filled when the user
 * chose an entry, 0 when the user cancelled, -1 on error. */
int32_t XAT_SelectHardware(void *parent_window, xat_hw_config *config);
/* mode 1: finds the first entry of `*board_type`; 0 with `*key` set, or -1. */
int32_t XAT_FindHwEntry(int32_t mode, int32_t *key, const int32_t *board_type, int32_t index,
                        int32_t reserved);
/* The configuration of the entry `key`: 0, or -1 when there is none. */
int32_t XAT_GetConfig(int32_t key, xat_hw_config *config);
/* Calls `callback` for every entry; 0, or -1 without a callback. */
int32_t XAT_EnumHwEntry(xat_enum_callback callback, void *context);

/* Status record of VCI_ReadCanStatus. */
typedef struct vci_can_status {
    uint16_t timer_state;
    uint8_t can_state; /* bit 6 error warning, bit 7 bus off */
    uint8_t reserved;
    uint32_t bus_load;
} vci_can_status;

/* Object record of VCI_ReadQueue. */
#define VCI_OBJ_RTR 0x10u        /* len_flags: remote request */
#define VCI_OBJ_ERROR_TYPE 0x0Fu /* status: the error-frame type */
#define VCI_OBJ_OVERRUN 0x80u    /* status: frames were lost before this one */
typedef struct vci_can_obj {
    uint32_t time_stamp;
    int32_t id;
    uint8_t len_flags; /* bits 3-0 length, VCI_OBJ_RTR */
    uint8_t data[8];
    uint8_t status; /* VCI_OBJ_OVERRUN, VCI_OBJ_ERROR_TYPE */
} vci_can_obj;

/* Board information of VCI_ReadBoardInfo.  Versions: high byte major, low
 * byte minor. */
typedef struct vci_board_info {
    uint16_t hw_version;
    uint16_t fw_version;
    uint16_t dd_version;
    uint16_t sw_version;
    uint8_t can_count;
    uint16_t time_stamp_resolution;
    uint16_t timeout_resolution;
    uint16_t memory_size;
    uint8_t irq;
    uint16_t board_segment;
    char serial[16];
    char board_name[40];
    uint16_t reserved;
} vci_board_info;

#pragma pack(pop)

/* Prepares the board of a registry configuration; returns the board
 * handle (0 or above) or a VCI error code.  The three callbacks are not
 * supported and must be null. */
int32_t VCI_PrepareBoard(int32_t board_type, int32_t board_no, const char *info, int32_t info_len,
                         void *int_callback, void *rx_callback, void *exc_callback);
int32_t VCI_CancelBoard(int16_t board);
int32_t VCI_InitCan(int16_t board, uint8_t can, uint8_t bt0, uint8_t bt1, uint8_t mode);
int32_t VCI_SetAcceptance(int16_t board, uint8_t can, uint32_t code, uint32_t mask);
int32_t VCI_ConfigQueue(int16_t board, uint8_t can, uint8_t queue_type, uint16_t size,
                        uint16_t limit, uint16_t timeout, uint16_t ts_resolution, uint16_t *queue);
int32_t VCI_AssignRxObjects(int16_t board, uint16_t queue, uint8_t mode, int32_t id, int32_t mask);
int32_t VCI_StartCan(int16_t board, uint8_t can);
int32_t VCI_ResetCan(int16_t board, uint8_t can);
int32_t VCI_ReadCanStatus(int16_t board, uint8_t can, vci_can_status *status);
/* 1 when queued, 0 when the transmit queue is full, or a VCI error. */
int32_t VCI_TransmitObject(int16_t board, uint16_t queue, int32_t id, uint8_t len,
                           const uint8_t *data);
int32_t VCI_RequestObject(int16_t board, uint16_t queue, int32_t id, uint8_t len);
/* Reads up to `count` objects without waiting; returns how many. */
int32_t VCI_ReadQueue(int16_t board, uint16_t queue, uint16_t count, vci_can_obj *objects);
int32_t VCI_ReadBoardInfo(int16_t board, vci_board_info *info);

/* Extension of the stand-in (absent from other VCI builds, so callers look
 * it up optionally): sleeps until the receive queue `queue` has an object or
 * `timeout_us` microseconds pass.  1 ready, 0 time-out, or a VCI error. */
int32_t VCI_WaitQueue(int16_t board, uint16_t queue, int64_t timeout_us);

static_assert(sizeof(xat_hw_config) == 616, "registry configuration: 616 bytes");
static_assert(offsetof(xat_hw_config, board_type) == 2, "board type at 2");
static_assert(offsetof(xat_hw_config, board_name) == 6, "board name at 6");
static_assert(sizeof(vci_can_obj) == 18, "CAN object: 18 bytes");
static_assert(offsetof(vci_can_obj, id) == 4, "object identifier at 4");
static_assert(offsetof(vci_can_obj, len_flags) == 8, "object length at 8");
static_assert(offsetof(vci_can_obj, data) == 9, "object data at 9");
static_assert(offsetof(vci_can_obj, status) == 17, "object status at 17");
static_assert(sizeof(vci_board_info) == 76, "board information: 76 bytes");
static_assert(offsetof(vci_board_info, can_count) == 8, "controller count at 8");
static_assert(offsetof(vci_board_info, serial) == 18, "serial number at 18");
static_assert(offsetof(vci_board_info, board_name) == 34, "board name at 34");

#ifdef __cplusplus
}
#endif
#endif
