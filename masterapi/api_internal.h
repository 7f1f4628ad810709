/* Internals of masterapi shared by its source files: the bound entry tables
 * of the loaded driver, its flavour, and the last error / last abort state.
 * Not a public interface. */
#ifndef FERRULE_MASTERAPI_API_INTERNAL_H
#define FERRULE_MASTERAPI_API_INTERNAL_H

#include <stdint.h>

#include "masterapi/masterapi.h"
#include "master/cop_api.h"
#include "master/cop_lmt.h"
#include "master/cop_lss.h"
#include "master/cop_nms.h"
#include "master/cop_sdo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entries of a CAN driver (the lower-case master core interface), in the
 * order in which they are bound.  Each member has the type of the core
 * function of the same name. */
typedef struct api_can_entries {
    int32_t (*cop_init)(int32_t board, const void *param, uint8_t baudrate);
    int32_t (*cop_exit)(void);
    int32_t (*cop_reset)(uint8_t baudrate);
    int32_t (*sdo_write)(uint8_t, uint16_t, uint8_t, int16_t, const uint8_t *);
    int32_t (*sdo_read)(uint8_t, uint16_t, uint8_t, int16_t *, uint8_t *, int16_t);
    uint16_t (*sdo_timeout)(uint16_t);
    int32_t (*sdo_write_8bit)(uint8_t, uint16_t, uint8_t, uint8_t);
    int32_t (*sdo_read_8bit)(uint8_t, uint16_t, uint8_t, uint8_t *);
    int32_t (*sdo_write_16bit)(uint8_t, uint16_t, uint8_t, uint16_t);
    int32_t (*sdo_read_16bit)(uint8_t, uint16_t, uint8_t, uint16_t *);
    int32_t (*sdo_write_32bit)(uint8_t, uint16_t, uint8_t, uint32_t);
    int32_t (*sdo_read_32bit)(uint8_t, uint16_t, uint8_t, uint32_t *);
    int32_t (*nmt_start_remote_node)(uint8_t);
    int32_t (*nmt_stop_remote_node)(uint8_t);
    int32_t (*nmt_enter_preoperational)(uint8_t);
    int32_t (*nmt_reset_node)(uint8_t);
    int32_t (*nmt_reset_communication)(uint8_t);
    int32_t (*lss_switch_mode_global)(uint8_t);
    int32_t (*lss_switch_mode_selective)(uint32_t, uint32_t, uint32_t, uint32_t);
    int32_t (*lss_configure_node_id)(uint8_t);
    int32_t (*lss_configure_bit_timing)(uint8_t);
    int32_t (*lss_activate_bit_timing)(uint16_t);
    int32_t (*lss_store_configuration)(void);
    int32_t (*lss_inquire_vendor_id)(uint32_t *);
    int32_t (*lss_inquire_product_code)(uint32_t *);
    int32_t (*lss_inquire_revision_number)(uint32_t *);
    int32_t (*lss_inquire_serial_number)(uint32_t *);
    int32_t (*lss_inquire_node_id)(uint8_t *);
    int32_t (*lss_identify_remote_slaves)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                          uint32_t);
    int32_t (*lss_identify_non_configured_remote_slaves)(void);
    uint16_t (*lss_timeout)(uint16_t);
    int32_t (*lmt_switch_mode_global)(uint8_t);
    int32_t (*lmt_switch_mode_selective)(const char *, const char *, const char *);
    int32_t (*lmt_configure_node_id)(uint8_t);
    int32_t (*lmt_configure_bit_timing)(uint8_t, uint8_t);
    int32_t (*lmt_activate_bit_timing)(uint16_t);
    int32_t (*lmt_store_configuration)(void);
    int32_t (*lmt_inquire_manufacturer_name)(char *);
    int32_t (*lmt_inquire_product_name)(char *);
    int32_t (*lmt_inquire_serial_number)(char *);
    int32_t (*lmt_identify_remote_slaves)(const char *, const char *, const char *, const char *);
    uint16_t (*lmt_timeout)(uint16_t);
    int32_t (*cop_transmit)(int32_t, int16_t, const uint8_t *);
    int32_t (*cop_request)(int32_t, int16_t *, uint8_t *);
    int32_t (*cop_status)(uint8_t *status, uint8_t *load);
    int32_t (*cop_queue_read)(int32_t *, int16_t *, uint8_t *);
    int32_t (*cop_queue_clear)(void);
    int32_t (*cop_queue_status)(uint8_t *status, uint8_t *load);
    const char *(*cop_hardware)(void);
    const char *(*cop_software)(void);
    const char *(*cop_version)(void);
    const char *(*sdo_version)(void);
    const char *(*lss_version)(void);
    const char *(*lmt_version)(void);
} api_can_entries;

#define API_CAN_ENTRY_COUNT 54

/* Entries of a gateway driver: its prefix ("TCPopen" or "Brisk") followed by
 * these names, in binding order.  Each has the contract of the generic
 * function of the same name (masterapi.h), returns 1 for success and 0 for
 * failure and keeps its own last error, except:
 *   Initialize(first, second)  the two values of the board parameter record
 *                              (TCP: IPv4 address, port; serial: port
 *                              number, bit rate);
 *   SetCommTimeout(ms)         returns the previous (or given) value;
 *   SetCommRepeat(count)       returns the previous (or given) value;
 *   GetCommError()             returns the last protocol error. */
typedef struct api_gateway_entries {
    int32_t (*Initialize)(uint32_t first, uint32_t second);
    int32_t (*Terminate)(void);
    int32_t (*ResetCANInterface)(void);
    int32_t (*GetCANStatus)(uint8_t *status);
    int32_t (*GetCANNodeId)(uint8_t *node);
    int32_t (*GetCANBaudrate)(uint8_t *baudrate);
    int32_t (*SetCANBaudrate)(uint8_t baudrate, uint8_t *previous);
    int32_t (*WriteSDO)(uint8_t, uint16_t, uint8_t, int16_t, const uint8_t *);
    int32_t (*WriteInteger8)(uint8_t, uint16_t, uint8_t, int8_t);
    int32_t (*WriteInteger16)(uint8_t, uint16_t, uint8_t, int16_t);
    int32_t (*WriteInteger32)(uint8_t, uint16_t, uint8_t, int32_t);
    int32_t (*WriteUnsigned8)(uint8_t, uint16_t, uint8_t, uint8_t);
    int32_t (*WriteUnsigned16)(uint8_t, uint16_t, uint8_t, uint16_t);
    int32_t (*WriteUnsigned32)(uint8_t, uint16_t, uint8_t, uint32_t);
    int32_t (*ReadSDO)(uint8_t, uint16_t, uint8_t, int16_t *, uint8_t *, int16_t);
    int32_t (*ReadInteger8)(uint8_t, uint16_t, uint8_t, int8_t *);
    int32_t (*ReadInteger16)(uint8_t, uint16_t, uint8_t, int16_t *);
    int32_t (*ReadInteger32)(uint8_t, uint16_t, uint8_t, int32_t *);
    int32_t (*ReadUnsigned8)(uint8_t, uint16_t, uint8_t, uint8_t *);
    int32_t (*ReadUnsigned16)(uint8_t, uint16_t, uint8_t, uint16_t *);
    int32_t (*ReadUnsigned32)(uint8_t, uint16_t, uint8_t, uint32_t *);
    int32_t (*StartRemoteNode)(uint8_t);
    int32_t (*StopRemoteNode)(uint8_t);
    int32_t (*EnterPreOperationalState)(uint8_t);
    int32_t (*ResetNode)(uint8_t);
    int32_t (*ResetCommunication)(uint8_t);
    int32_t (*TransmitMessage)(uint16_t, int16_t, const uint8_t *);
    int32_t (*RequestMessage)(uint16_t, int16_t *, uint8_t *);
    int32_t (*ReadQueue)(uint16_t *, int16_t *, uint8_t *);
    int32_t (*GetQueueStatus)(uint8_t *);
    int32_t (*ClearQueue)(void);
    int32_t (*LSSSwitchModeGlobal)(uint8_t);
    int32_t (*LSSSwitchModeSelective)(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t *);
    int32_t (*LSSConfigureNodeId)(uint8_t, uint8_t *);
    int32_t (*LSSConfigureBitTiming)(uint8_t, uint8_t *);
    int32_t (*LSSActivateBitTiming)(uint16_t, uint8_t *);
    int32_t (*LSSStoreConfiguration)(uint8_t *);
    int32_t (*LSSInquireVendorId)(uint32_t *);
    int32_t (*LSSInquireProductCode)(uint32_t *);
    int32_t (*LSSInquireRevisionNumber)(uint32_t *);
    int32_t (*LSSInquireSerialNumber)(uint32_t *);
    int32_t (*LSSInquireNodeId)(uint8_t *);
    int32_t (*LMTSwitchModeGlobal)(uint8_t);
    int32_t (*LMTSwitchModeSelective)(const char *, const char *, const char *);
    int32_t (*LMTConfigureNodeId)(uint8_t, uint8_t *);
    int32_t (*LMTConfigureBitTiming)(uint8_t, uint8_t, uint8_t *);
    int32_t (*LMTActivateBitTiming)(uint16_t, uint8_t *);
    int32_t (*LMTStoreConfiguration)(uint8_t *);
    int32_t (*LMTInquireManufacturerName)(char *);
    int32_t (*LMTInquireProductName)(char *);
    int32_t (*LMTInquireSerialNumber)(char *);
    int32_t (*GetFirmwareVersion)(char *, int16_t);
    int32_t (*GetHardwareVersion)(char *, int16_t);
    int32_t (*GetCopyright)(char *, int16_t);
    int32_t (*SetSDOTimeout)(uint16_t, uint16_t *);
    int32_t (*SetLSSTimeout)(uint16_t, uint16_t *);
    int32_t (*SetLMTTimeout)(uint16_t, uint16_t *);
    int32_t (*GetLastError)(void);
    uint32_t (*GetLastAbort)(void);
    uint16_t (*SetCommTimeout)(uint16_t);
    int32_t (*SetCommRepeat)(int32_t);
    int32_t (*GetCommError)(void);
    const char *(*GetVersion)(void);
} api_gateway_entries;

#define API_GATEWAY_ENTRY_COUNT 63

enum api_flavour {
    API_FLAVOUR_NONE = 0,    /* nothing loaded */
    API_FLAVOUR_CAN = 1,     /* lower-case master core interface */
    API_FLAVOUR_TCPOPEN = 2, /* TCP/IP gateway, prefix "TCPopen" */
    API_FLAVOUR_BRISK = 3    /* serial gateway, prefix "Brisk" */
};

/* State of masterapi (one instance). */
typedef struct api_state_t {
    int32_t loaded;     /* a driver is loaded and bound */
    int32_t gateway;    /* the bound driver is a gateway */
    int32_t error_held; /* last error is held here, not fetched from a gateway */
    int flavour;        /* enum api_flavour */
    int32_t last_error;
    uint32_t last_abort;
    uint8_t baudrate;         /* index given to CANopenInitialize / SetCANBaudrate */
    uint8_t pending_baudrate; /* recorded by the configure-bit-timing services */
    uint8_t pending_table;
    uint8_t own_node; /* always 0 */
} api_state_t;

extern api_state_t api_state;
/* Valid while api_state.flavour is API_FLAVOUR_CAN. */
extern api_can_entries api_can;
/* Valid while api_state.flavour is API_FLAVOUR_TCPOPEN or API_FLAVOUR_BRISK. */
extern api_gateway_entries api_gateway;

/* Helpers for the forwarding functions. */
static inline int api_loaded(void) { return api_state.loaded != 0; }
static inline int api_is_gateway(void) { return api_state.loaded && api_state.gateway; }
static inline int api_is_can(void) { return api_state.loaded && !api_state.gateway; }
static inline void api_set_last_error(int32_t code) { api_state.last_error = code; }
static inline void api_set_last_abort(uint32_t code) { api_state.last_abort = code; }
static inline void api_set_error_held(int held) { api_state.error_held = held ? 1 : 0; }
/* Records `r` as last error and turns it into the generic boolean. */
static inline int32_t api_result(int32_t r) {
    api_state.last_error = r;
    return r == 0 ? 1 : 0;
}
/* Nothing loaded: last error -9999 and failure. */
static inline int32_t api_not_loaded(void) {
    api_state.last_error = CANOPEN_ERR_NO_DRIVER;
    return 0;
}

#ifdef __cplusplus
}

#include <type_traits>

/* In C++ builds, check the CAN table against the core's own prototypes. */
#define API_CHECK_ENTRY(name) \
    static_assert(std::is_same_v<decltype(api_can_entries::name), decltype(&::name)>, #name)
API_CHECK_ENTRY(cop_init);
API_CHECK_ENTRY(sdo_write);
API_CHECK_ENTRY(sdo_read);
API_CHECK_ENTRY(sdo_timeout);
API_CHECK_ENTRY(sdo_write_8bit);
API_CHECK_ENTRY(sdo_read_8bit);
API_CHECK_ENTRY(sdo_write_16bit);
API_CHECK_ENTRY(sdo_read_16bit);
API_CHECK_ENTRY(sdo_write_32bit);
API_CHECK_ENTRY(sdo_read_32bit);
API_CHECK_ENTRY(nmt_start_remote_node);
API_CHECK_ENTRY(lss_switch_mode_selective);
API_CHECK_ENTRY(lss_configure_node_id);
API_CHECK_ENTRY(lss_configure_bit_timing);
API_CHECK_ENTRY(lss_activate_bit_timing);
API_CHECK_ENTRY(lss_store_configuration);
API_CHECK_ENTRY(lss_inquire_vendor_id);
API_CHECK_ENTRY(lss_inquire_node_id);
API_CHECK_ENTRY(lss_identify_remote_slaves);
API_CHECK_ENTRY(lss_timeout);
API_CHECK_ENTRY(lmt_switch_mode_selective);
API_CHECK_ENTRY(lmt_configure_bit_timing);
API_CHECK_ENTRY(lmt_inquire_manufacturer_name);
API_CHECK_ENTRY(lmt_identify_remote_slaves);
API_CHECK_ENTRY(lmt_timeout);
API_CHECK_ENTRY(cop_transmit);
API_CHECK_ENTRY(cop_request);
API_CHECK_ENTRY(cop_status);
API_CHECK_ENTRY(cop_queue_read);
API_CHECK_ENTRY(cop_queue_status);
API_CHECK_ENTRY(cop_hardware);
API_CHECK_ENTRY(lmt_version);
#undef API_CHECK_ENTRY
#endif
#endif
