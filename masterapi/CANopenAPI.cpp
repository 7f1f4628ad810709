// Driver selection and binding of masterapi: loads the driver library of a
// library number, binds its entries by name (the CAN flavour's lower-case
// core interface or a gateway's prefixed mirror of this interface), and
// keeps the last error and the last abort.
#include "masterapi/api_internal.h"
#include "platform/dynlib.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

extern "C" {
api_state_t api_state;
api_can_entries api_can;
api_can_extras api_extra;
api_gateway_entries api_gateway;
}

namespace {

#define API_ENTRY_NAME(ret, name, params) #name,
constexpr const char *kCanNames[API_CAN_ENTRY_COUNT] = {COP_DRIVER_ENTRIES(API_ENTRY_NAME)};
constexpr const char *kGatewayNames[API_GATEWAY_ENTRY_COUNT] = {
    API_GATEWAY_ENTRIES(API_ENTRY_NAME)};
#define API_EXTRA_NAME(ret, name, params) #name,
constexpr const char *kExtraNames[] = {COP_DRIVER_EXTRAS(API_EXTRA_NAME)};
#undef API_EXTRA_NAME
#undef API_ENTRY_NAME

static_assert(sizeof(api_can_extras) ==
              sizeof kExtraNames / sizeof kExtraNames[0] * sizeof(void (*)(void)));
static_assert(sizeof(api_can_entries) == API_CAN_ENTRY_COUNT * sizeof(void (*)(void)));
static_assert(sizeof(api_gateway_entries) == API_GATEWAY_ENTRY_COUNT * sizeof(void (*)(void)));

constexpr const char *kNoLibrary = "(null)";
constexpr const char *kTcpGatewayFile = "libipgatedrv.so";
constexpr const char *kSerialGatewayFile = "libserialgatedrv.so";

// Default TCP gateway when the board parameter record is missing: this
// machine, so that nothing is sent to a host the user did not name.
constexpr uint32_t kDefaultGatewayAddress = 0x7F000001; // 127.0.0.1
constexpr uint32_t kDefaultGatewayPort = 60000;
constexpr uint32_t kDefaultSerialPort = 0;
constexpr uint32_t kDefaultSerialBitRate = 57600;

void *library;
char library_name[261] = "(null)";

const char *driver_for(int16_t number) {
    switch (number) {
        case 100: return "ixxatdrv";
        case 200: return "peaklightdrv";
        case 300: return "vectordrv";
        case 400: return "peakbasicdrv";
        case 700: return "ipgatedrv";
        case 800: return "analyzerdrv";
        case 900: return "serialgatedrv";
        default: return "genericdrv";
    }
}

void forget_library() {
    library = nullptr;
    api_state.loaded = 0;
    api_state.gateway = 0;
    api_state.flavour = API_FLAVOUR_NONE;
    snprintf(library_name, sizeof library_name, "%s", kNoLibrary);
}

int32_t system_error(int err) { return CANOPEN_ERR_SYSTEM_BASE - err; }

// Looks up `count` names (each with `prefix`) in order into `table`, an
// array of function references.  0, or the error number of the first name
// that is missing.
int bind(const char *prefix, const char *const *names, int count, void *table) {
    char full[128];
    for (int i = 0; i < count; ++i) {
        snprintf(full, sizeof full, "%s%s", prefix, names[i]);
        int err = PLAT_ERR_NO_ENTRY;
        void *sym = plat_lib_symbol(library, full, &err);
        if (!sym) return err ? err : PLAT_ERR_NO_ENTRY;
        memcpy(static_cast<char *>(table) + i * sizeof sym, &sym, sizeof sym);
    }
    return 0;
}

// Looks up the optional entries into api_extra; a missing one stays NULL.
void bind_extras() {
    const int count = static_cast<int>(sizeof kExtraNames / sizeof kExtraNames[0]);
    for (int i = 0; i < count; ++i) {
        int err = 0;
        void *sym = plat_lib_symbol(library, kExtraNames[i], &err);
        memcpy(reinterpret_cast<char *>(&api_extra) + i * sizeof sym, &sym, sizeof sym);
    }
}

} // namespace

extern "C" {

int32_t CANopenInitialize(int16_t number, int32_t board, const CANopenBoardParam *param,
                          uint8_t baudrate) {
    api_state.error_held = 0;
    if (library) {
        // Release the controller or the gateway connection before its code
        // goes away, so that no vendor channel, socket or port stays open
        // behind an unloaded driver.  The result is of no interest here.
        if (api_state.loaded && api_state.gateway) api_gateway.Terminate();
        else if (api_state.loaded) api_can.cop_exit();
        const int err = plat_lib_close(library);
        forget_library();
        if (err) {
            api_state.last_error = system_error(err);
            return 0;
        }
    }

    const char *driver = driver_for(number);
    char file[64];
    snprintf(file, sizeof file, "lib%s.so", driver);
    int err = 0;
    library = plat_lib_open(driver, reinterpret_cast<const void *>(&CANopenInitialize), &err);
    if (!library) {
        forget_library();
        api_state.last_error = system_error(err ? err : ENOENT);
        return 0;
    }

    int flavour = API_FLAVOUR_CAN;
    if (strcmp(file, kSerialGatewayFile) == 0) flavour = API_FLAVOUR_BRISK;
    else if (strcmp(file, kTcpGatewayFile) == 0) flavour = API_FLAVOUR_TCPOPEN;

    memset(&api_can, 0, sizeof api_can);
    memset(&api_extra, 0, sizeof api_extra);
    memset(&api_gateway, 0, sizeof api_gateway);
    if (flavour == API_FLAVOUR_CAN) err = bind("", kCanNames, API_CAN_ENTRY_COUNT, &api_can);
    else
        err =
            bind(flavour == API_FLAVOUR_BRISK ? API_GATEWAY_PREFIX_SERIAL : API_GATEWAY_PREFIX_TCP,
                 kGatewayNames, API_GATEWAY_ENTRY_COUNT, &api_gateway);
    if (!err && flavour == API_FLAVOUR_CAN) bind_extras();
    if (err) {
        plat_lib_close(library);
        forget_library();
        memset(&api_can, 0, sizeof api_can);
        memset(&api_extra, 0, sizeof api_extra);
        memset(&api_gateway, 0, sizeof api_gateway);
        api_state.last_error = system_error(err);
        return 0;
    }
    snprintf(library_name, sizeof library_name, "%s", file);
    api_state.loaded = 1;
    api_state.flavour = flavour;
    api_state.gateway = flavour != API_FLAVOUR_CAN;

    if (flavour == API_FLAVOUR_TCPOPEN) {
        const uint32_t address = param ? param->value1 : kDefaultGatewayAddress;
        const uint32_t port = param ? param->value2 : kDefaultGatewayPort;
        if (api_gateway.Initialize(address, port) == 0) return 0;
        api_state.baudrate = baudrate;
        api_state.pending_baudrate = baudrate;
    } else if (flavour == API_FLAVOUR_BRISK) {
        const uint32_t port = param ? param->value1 : kDefaultSerialPort;
        const uint32_t rate = param ? param->value2 : kDefaultSerialBitRate;
        if (api_gateway.Initialize(port, rate) == 0) return 0;
        api_state.baudrate = baudrate;
        if (api_gateway.SetCANBaudrate(baudrate, &api_state.pending_baudrate) == 0) {
            api_state.last_error = api_gateway.GetLastError();
            api_state.error_held = 1;
            api_gateway.Terminate();
            return 0;
        }
    } else {
        api_state.last_error = api_can.cop_init(board, param, baudrate);
        if (api_state.last_error != 0) return 0;
        api_state.baudrate = baudrate;
        api_state.pending_baudrate = baudrate;
    }

    // Start with an empty received-message queue.  An empty queue reports
    // failure; that failure is of no interest, so the error stays local.
    if (api_state.gateway) api_gateway.ClearQueue();
    else api_can.cop_queue_clear();
    api_state.error_held = 0;
    api_state.last_error = 0;
    return 1;
}

int32_t CANopenTerminate(void) {
    if (!api_state.loaded) return api_not_loaded();
    if (api_state.gateway) return api_gateway.Terminate();
    api_state.last_error = api_can.cop_exit();
    if (api_state.last_error != 0) return 0;
    const int err = plat_lib_close(library);
    if (err) {
        library = nullptr;
        api_state.loaded = 0;
        api_state.gateway = 0;
        api_state.flavour = API_FLAVOUR_NONE;
        api_state.last_error = system_error(err);
        return 0;
    }
    forget_library();
    memset(&api_can, 0, sizeof api_can);
    memset(&api_extra, 0, sizeof api_extra);
    api_state.last_error = 0;
    return 1;
}

int32_t CANopenResetCANInterface(void) {
    if (!api_state.loaded) return api_not_loaded();
    if (api_state.gateway) return api_gateway.ResetCANInterface();
    return api_result(api_can.cop_reset(api_state.baudrate));
}

int32_t CANopenGetLastError(void) {
    if (api_state.loaded && api_state.gateway && !api_state.error_held)
        api_state.last_error = api_gateway.GetLastError();
    api_state.error_held = 0;
    return api_state.last_error;
}

uint32_t CANopenGetLastAbort(void) {
    if (api_state.loaded && api_state.gateway) api_state.last_abort = api_gateway.GetLastAbort();
    return api_state.last_abort;
}

const char *CANopenGetLibraryName(void) { return library_name; }

const char *CANopenGetLibraryVersion(void) {
    if (!api_state.loaded) {
        api_not_loaded();
        return nullptr;
    }
    if (api_state.gateway) return api_gateway.GetVersion();
    return api_can.cop_version();
}

const char *CANopenGetVersion(void) {
    return "masterapi 1.0.0 (ferrule generic CANopen master interface)";
}

int32_t CANopenGetCopyright(char *buffer, int16_t size) {
    static const char notice[] =
        "ferrule CANopen master interface. Copyright (c) the ferrule authors.";
    // Bounded copy that always leaves a terminated text in the buffer.
    if (buffer && size > 0) {
        const size_t n = strnlen(notice, static_cast<size_t>(size) - 1);
        memcpy(buffer, notice, n);
        buffer[n] = '\0';
    }
    return 1;
}

} // extern "C"
