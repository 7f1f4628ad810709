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
#include "master/cop_entries.h"
#include "master/cop_extras.h"
#include "master/cop_sdo.h"
#include "masterapi/gateway_entries.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entries of a CAN driver (the lower-case master core interface), in the
 * order in which they are bound.  Each member has the type of the core
 * function of the same name (checked below). */
#define API_ENTRY_MEMBER(ret, name, params) ret(*name) params;
typedef struct api_can_entries {
    COP_DRIVER_ENTRIES(API_ENTRY_MEMBER)
} api_can_entries;

#define API_CAN_ENTRY_COUNT COP_DRIVER_ENTRY_COUNT

/* Optional entries of a CAN driver (master/cop_extras.h): NULL when the
 * loaded driver lacks one, and for gateways. */
typedef struct api_can_extras {
    COP_DRIVER_EXTRAS(API_ENTRY_MEMBER)
} api_can_extras;

/* Entries of a gateway driver: its prefix followed by these names, in
 * binding order (contract in masterapi/gateway_entries.h). */
typedef struct api_gateway_entries {
    API_GATEWAY_ENTRIES(API_ENTRY_MEMBER)
} api_gateway_entries;
#undef API_ENTRY_MEMBER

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
    uint8_t own_node;         /* always 0 */
} api_state_t;

extern api_state_t api_state;
/* Valid while api_state.flavour is API_FLAVOUR_CAN. */
extern api_can_entries api_can;
/* Bound with api_can; any member may be NULL. */
extern api_can_extras api_extra;
/* Valid while api_state.flavour is API_FLAVOUR_TCPOPEN or API_FLAVOUR_BRISK. */
extern api_gateway_entries api_gateway;

/* Helpers for the forwarding functions. */
static inline void api_set_error_held(int held) { api_state.error_held = held ? 1 : 0; }
/* Records `r` as last error and turns it into the generic boolean. */
static inline int32_t api_result(int32_t r) {
    api_state.last_error = r;
    return r == 0 ? 1 : 0;
}
/* Result of an SDO service of the CAN flavour: success clears the last
 * abort; a positive result is an abort code (last error 4); a negative one
 * is an error and leaves the last abort as it was. */
static inline int32_t api_sdo_result(int32_t r) {
    if (r == 0) {
        api_state.last_error = 0;
        api_state.last_abort = 0;
        return 1;
    }
    if (r > 0) {
        api_state.last_abort = (uint32_t)r;
        api_state.last_error = CANOPEN_ERR_SDO_ABORT;
        return 0;
    }
    api_state.last_error = r;
    return 0;
}
/* Nothing loaded: last error -9999 and failure. */
static inline int32_t api_not_loaded(void) {
    api_state.last_error = CANOPEN_ERR_NO_DRIVER;
    return 0;
}

#ifdef __cplusplus
}

#include <type_traits>

/* In C++ builds, check every entry of the CAN table against the core's own
 * prototype, and the interface's size. */
#define API_CHECK_ENTRY(ret, name, params) \
    static_assert(std::is_same_v<decltype(api_can_entries::name), decltype(&::name)>, #name);
COP_DRIVER_ENTRIES(API_CHECK_ENTRY)
#define API_CHECK_EXTRA(ret, name, params) \
    static_assert(std::is_same_v<decltype(api_can_extras::name), decltype(&::name)>, #name);
COP_DRIVER_EXTRAS(API_CHECK_EXTRA)
#undef API_CHECK_EXTRA
static_assert(API_CAN_ENTRY_COUNT == 54, "the CAN driver interface has 54 entries");
static_assert(API_GATEWAY_ENTRY_COUNT == 63, "the gateway interface has 63 entries");
#undef API_CHECK_ENTRY
#endif
#endif
