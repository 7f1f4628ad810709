/* XL style driver library, as the Vector XL controller glue and the board
 * catalogue use it.  On this platform the library is ferrule's own stand-in
 * (libvxlapi.so): every channel runs over a CAN transport, see
 * docs/drivers.md for the configuration.
 *
 * Every entry returns a 16-bit XL status (0 = success), except
 * xlGetChannelIndex, which returns a channel index or -1.  Only the values
 * the glue and the catalogue use are named here; the records are whole.
 */
#ifndef FERRULE_PLATFORM_VENDORS_VXLAPI_VXLAPI_H
#define FERRULE_PLATFORM_VENDORS_VXLAPI_VXLAPI_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t XLstatus;
typedef int32_t XLportHandle;
typedef uint64_t XLaccess;

#define XL_INVALID_PORTHANDLE (-1)

/* Status values. */
#define XL_SUCCESS 0
#define XL_ERR_QUEUE_IS_EMPTY 10
#define XL_ERR_QUEUE_IS_FULL 11
#define XL_ERR_TX_NOT_POSSIBLE 12
#define XL_ERR_WRONG_PARAMETER 101
#define XL_ERR_INVALID_CHAN_INDEX 111
#define XL_ERR_INVALID_ACCESS 112
#define XL_ERR_PORT_IS_OFFLINE 113
#define XL_ERR_INVALID_PORT 118
#define XL_ERR_TIMEOUT 121
#define XL_ERR_HW_NOT_PRESENT 129
#define XL_ERR_CANNOT_OPEN_DRIVER 201
#define XL_ERROR 255

#define XL_BUS_TYPE_CAN 1u
#define XL_INTERFACE_VERSION 3u
#define XL_BUS_CAP_CAN 0x00010000u /* bus capabilities: CAN */

/* Hardware types of the boards the glue knows. */
#define XL_HWTYPE_CANCARDXL 15
#define XL_HWTYPE_CANCASEXL 21
#define XL_HWTYPE_CANBOARDXL 25
#define XL_HWTYPE_CANBOARDXL_PXI 27

/* Event tags. */
#define XL_EV_RECEIVE_MSG 1u
#define XL_EV_CHIP_STATE 4u
#define XL_EV_TRANSMIT_MSG 10u

/* Message flags of a CAN message event. */
#define XL_MSGFLAG_ERROR_FRAME 0x0001u
#define XL_MSGFLAG_OVERRUN 0x0002u /* frames were lost before this one */
#define XL_MSGFLAG_REMOTE 0x0010u

/* Bus status of a chip-state event. */
#define XL_CHIPSTAT_BUSOFF 0x01u
#define XL_CHIPSTAT_ERROR_PASSIVE 0x02u
#define XL_CHIPSTAT_ERROR_WARNING 0x04u
#define XL_CHIPSTAT_ERROR_ACTIVE 0x08u

/* Acceptance filter ranges. */
#define XL_CAN_STD 1u

/* The records below have the vendor's published layouts (the library fills
 * them, so every byte counts); the static_asserts after them pin sizes and
 * the offsets of the fields in use. */

typedef struct xl_can_msg {
    uint32_t id;    /* bit 31: extended identifier */
    uint16_t flags; /* XL_MSGFLAG_... */
    uint16_t dlc;
    uint64_t reserved1;
    uint8_t data[8];
    uint64_t reserved2;
} xl_can_msg;

typedef struct xl_chip_state {
    uint8_t bus_status; /* XL_CHIPSTAT_... */
    uint8_t tx_error_counter;
    uint8_t rx_error_counter;
} xl_chip_state;

typedef struct xl_event {
    uint8_t tag; /* XL_EV_... */
    uint8_t channel_index;
    uint16_t trans_id;
    uint16_t port_handle;
    uint8_t flags;
    uint8_t reserved;
    uint64_t time_stamp;
    union {
        xl_can_msg msg;
        xl_chip_state chip_state;
        uint8_t raw[32];
    } data;
} xl_event;

#define XL_MAX_LENGTH 31
#define XL_CONFIG_MAX_CHANNELS 64

/* Bus parameters of a channel: bus type and 28 bytes that depend on it. */
typedef struct xl_bus_params {
    uint32_t bus_type;
    uint8_t data[28];
} xl_bus_params;

#pragma pack(push, 1)
typedef struct xl_channel_config {
    char name[XL_MAX_LENGTH + 1];
    uint8_t hw_type;
    uint8_t hw_index;
    uint8_t hw_channel;
    uint16_t transceiver_type; /* 0: no transceiver */
    uint16_t transceiver_state;
    uint16_t config_error;
    uint8_t channel_index;
    uint64_t channel_mask;
    uint32_t channel_capabilities;
    uint32_t channel_bus_capabilities; /* XL_BUS_CAP_... */
    uint8_t is_on_bus;
    uint32_t connected_bus_type;
    xl_bus_params bus_params;
    uint32_t reserved0;
    uint32_t driver_version; /* bits 31-24 major, 23-16 minor, 15-0 build */
    uint32_t interface_version;
    uint32_t raw_data[10];
    uint32_t serial_number;
    uint32_t article_number;
    char transceiver_name[XL_MAX_LENGTH + 1];
    uint32_t special_cab_flags;
    uint32_t dominant_timeout;
    uint8_t dominant_recessive_delay;
    uint8_t recessive_dominant_delay;
    uint8_t connection_info;
    uint8_t currently_available_timestamps;
    uint16_t minimal_supply_voltage;
    uint16_t maximal_supply_voltage;
    uint32_t maximal_baudrate;
    uint8_t fpga_core_capabilities;
    uint8_t special_device_status;
    uint16_t channel_bus_active_capabilities;
    uint16_t break_offset;
    uint16_t delimiter_offset;
    uint32_t reserved[3];
} xl_channel_config;

typedef struct xl_driver_config {
    uint32_t dll_version; /* bits 31-24 major, 23-16 minor, 15-0 build */
    uint32_t channel_count;
    uint32_t reserved[10];
    xl_channel_config channel[XL_CONFIG_MAX_CHANNELS];
} xl_driver_config;
#pragma pack(pop)

static_assert(sizeof(xl_can_msg) == 32, "XL message: 32 bytes");
static_assert(offsetof(xl_can_msg, flags) == 4, "XL message flags at 4");
static_assert(offsetof(xl_can_msg, dlc) == 6, "XL message length at 6");
static_assert(offsetof(xl_can_msg, data) == 16, "XL message data at 16");
static_assert(sizeof(xl_event) == 48, "XL event: 48 bytes");
static_assert(offsetof(xl_event, time_stamp) == 8, "XL event time stamp at 8");
static_assert(offsetof(xl_event, data) == 16, "XL event data at 16");
static_assert(sizeof(xl_bus_params) == 32, "XL bus parameters: 32 bytes");
static_assert(sizeof(xl_channel_config) == 227, "XL channel configuration: 227 bytes");
static_assert(offsetof(xl_channel_config, hw_type) == 32, "hardware type at 32");
static_assert(offsetof(xl_channel_config, transceiver_type) == 35, "transceiver at 35");
static_assert(offsetof(xl_channel_config, channel_index) == 41, "channel index at 41");
static_assert(offsetof(xl_channel_config, channel_mask) == 42, "channel mask at 42");
static_assert(offsetof(xl_channel_config, channel_bus_capabilities) == 54,
              "bus capabilities at 54");
static_assert(offsetof(xl_channel_config, driver_version) == 99, "driver version at 99");
static_assert(offsetof(xl_channel_config, serial_number) == 147, "serial number at 147");
static_assert(offsetof(xl_channel_config, transceiver_name) == 155, "transceiver name at 155");
static_assert(offsetof(xl_driver_config, channel) == 48, "channels at 48");
static_assert(sizeof(xl_driver_config) == 14576, "XL driver configuration: 14576 bytes");

XLstatus xlOpenDriver(void);
XLstatus xlCloseDriver(void);
XLstatus xlGetDriverConfig(xl_driver_config *config);
/* Index of channel `hw_channel` of the `hw_index`-th device of type
 * `hw_type` in the driver configuration, or -1. */
int xlGetChannelIndex(int hw_type, int hw_index, int hw_channel);
XLstatus xlOpenPort(XLportHandle *port, const char *user_name, XLaccess access_mask,
                    XLaccess *permission_mask, unsigned rx_queue_size, unsigned interface_version,
                    unsigned bus_type);
XLstatus xlClosePort(XLportHandle port);
XLstatus xlFlushReceiveQueue(XLportHandle port);
XLstatus xlCanSetReceiveMode(XLportHandle port, uint8_t error_frame, uint8_t chip_state);
XLstatus xlCanSetChannelMode(XLportHandle port, XLaccess access_mask, int tx, int txrq);
XLstatus xlCanSetChannelBitrate(XLportHandle port, XLaccess access_mask, unsigned long bitrate);
XLstatus xlCanSetChannelAcceptance(XLportHandle port, XLaccess access_mask, unsigned long code,
                                   unsigned long mask, unsigned id_range);
XLstatus xlActivateChannel(XLportHandle port, XLaccess access_mask, unsigned bus_type,
                           unsigned flags);
XLstatus xlDeactivateChannel(XLportHandle port, XLaccess access_mask);
/* Sends `*count` transmit events; on return `*count` holds how many went. */
XLstatus xlCanTransmit(XLportHandle port, XLaccess access_mask, unsigned *count, void *events);
/* Reads up to `*count` events without waiting: XL_ERR_QUEUE_IS_EMPTY when
 * there is none; on return `*count` holds how many were read. */
XLstatus xlReceive(XLportHandle port, unsigned *count, xl_event *events);

/* Extension of the stand-in (absent from other XL builds, so callers look
 * it up optionally): sleeps until an event can be received on `port` or
 * `timeout_us` microseconds pass.  XL_SUCCESS when something can be read,
 * XL_ERR_QUEUE_IS_EMPTY on time-out. */
XLstatus xlWaitForEvent(XLportHandle port, int64_t timeout_us);

#ifdef __cplusplus
}
#endif
#endif
