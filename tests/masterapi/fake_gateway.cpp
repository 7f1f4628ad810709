// A gateway driver library for masterapi tests: the 63 entries under the
// prefix FAKE_PREFIX (TCPopen or Brisk), each logging its call into
// fake_log.  Results of Initialize, SetCANBaudrate and Terminate come from
// $FAKE_GW_INIT, $FAKE_GW_SETBAUD and $FAKE_GW_TERMINATE (default 1);
// GetLastError answers $FAKE_GW_LAST_ERROR (default -700).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
char fake_log[4096];
}

static void note(const char *text) {
    const size_t used = strlen(fake_log);
    snprintf(fake_log + used, sizeof fake_log - used, "%s;", text);
}

static int32_t env_result(const char *name, int32_t fallback) {
    const char *v = getenv(name);
    return v && *v ? static_cast<int32_t>(strtol(v, nullptr, 0)) : fallback;
}

#define JOIN2(a, b) a##b
#define JOIN(a, b) JOIN2(a, b)
#define GW(name) JOIN(FAKE_PREFIX, name)
#define SIMPLE(ret, name, params, value) \
    ret GW(name) params {                \
        note(#name);                     \
        return value;                    \
    }

extern "C" {
int32_t GW(Initialize)(uint32_t first, uint32_t second) {
    char text[64];
    snprintf(text, sizeof text, "Initialize(%08X,%u)", first, second);
    note(text);
    return env_result("FAKE_GW_INIT", 1);
}
int32_t GW(SetCANBaudrate)(uint8_t baudrate, uint8_t *previous) {
    char text[64];
    snprintf(text, sizeof text, "SetCANBaudrate(%u)", baudrate);
    note(text);
    if (previous) *previous = 0x55;
    return env_result("FAKE_GW_SETBAUD", 1);
}
SIMPLE(int32_t, Terminate, (void), env_result("FAKE_GW_TERMINATE", 1))
SIMPLE(int32_t, ResetCANInterface, (void), 1)
SIMPLE(int32_t, GetCANStatus, (uint8_t *), 1)
SIMPLE(int32_t, GetCANNodeId, (uint8_t *), 1)
SIMPLE(int32_t, GetCANBaudrate, (uint8_t *), 1)
SIMPLE(int32_t, WriteSDO, (uint8_t, uint16_t, uint8_t, int16_t, const uint8_t *), 1)
SIMPLE(int32_t, WriteInteger8, (uint8_t, uint16_t, uint8_t, int8_t), 1)
SIMPLE(int32_t, WriteInteger16, (uint8_t, uint16_t, uint8_t, int16_t), 1)
SIMPLE(int32_t, WriteInteger32, (uint8_t, uint16_t, uint8_t, int32_t), 1)
SIMPLE(int32_t, WriteUnsigned8, (uint8_t, uint16_t, uint8_t, uint8_t), 1)
SIMPLE(int32_t, WriteUnsigned16, (uint8_t, uint16_t, uint8_t, uint16_t), 1)
SIMPLE(int32_t, WriteUnsigned32, (uint8_t, uint16_t, uint8_t, uint32_t), 1)
SIMPLE(int32_t, ReadSDO, (uint8_t, uint16_t, uint8_t, int16_t *, uint8_t *, int16_t), 1)
SIMPLE(int32_t, ReadInteger8, (uint8_t, uint16_t, uint8_t, int8_t *), 1)
SIMPLE(int32_t, ReadInteger16, (uint8_t, uint16_t, uint8_t, int16_t *), 1)
SIMPLE(int32_t, ReadInteger32, (uint8_t, uint16_t, uint8_t, int32_t *), 1)
SIMPLE(int32_t, ReadUnsigned8, (uint8_t, uint16_t, uint8_t, uint8_t *), 1)
SIMPLE(int32_t, ReadUnsigned16, (uint8_t, uint16_t, uint8_t, uint16_t *), 1)
SIMPLE(int32_t, ReadUnsigned32, (uint8_t, uint16_t, uint8_t, uint32_t *), 1)
SIMPLE(int32_t, StartRemoteNode, (uint8_t), 1)
SIMPLE(int32_t, StopRemoteNode, (uint8_t), 1)
SIMPLE(int32_t, EnterPreOperationalState, (uint8_t), 1)
SIMPLE(int32_t, ResetNode, (uint8_t), 1)
SIMPLE(int32_t, ResetCommunication, (uint8_t), 1)
SIMPLE(int32_t, TransmitMessage, (uint16_t, int16_t, const uint8_t *), 1)
SIMPLE(int32_t, RequestMessage, (uint16_t, int16_t *, uint8_t *), 1)
SIMPLE(int32_t, ReadQueue, (uint16_t *, int16_t *, uint8_t *), 1)
SIMPLE(int32_t, GetQueueStatus, (uint8_t *), 1)
SIMPLE(int32_t, ClearQueue, (void), 0)
SIMPLE(int32_t, LSSSwitchModeGlobal, (uint8_t), 1)
SIMPLE(int32_t, LSSSwitchModeSelective, (uint32_t, uint32_t, uint32_t, uint32_t, uint8_t *), 1)
SIMPLE(int32_t, LSSConfigureNodeId, (uint8_t, uint8_t *), 1)
SIMPLE(int32_t, LSSConfigureBitTiming, (uint8_t, uint8_t *), 1)
SIMPLE(int32_t, LSSActivateBitTiming, (uint16_t, uint8_t *), 1)
SIMPLE(int32_t, LSSStoreConfiguration, (uint8_t *), 1)
SIMPLE(int32_t, LSSInquireVendorId, (uint32_t *), 1)
SIMPLE(int32_t, LSSInquireProductCode, (uint32_t *), 1)
SIMPLE(int32_t, LSSInquireRevisionNumber, (uint32_t *), 1)
SIMPLE(int32_t, LSSInquireSerialNumber, (uint32_t *), 1)
SIMPLE(int32_t, LSSInquireNodeId, (uint8_t *), 1)
SIMPLE(int32_t, LMTSwitchModeGlobal, (uint8_t), 1)
SIMPLE(int32_t, LMTSwitchModeSelective, (const char *, const char *, const char *), 1)
SIMPLE(int32_t, LMTConfigureNodeId, (uint8_t, uint8_t *), 1)
SIMPLE(int32_t, LMTConfigureBitTiming, (uint8_t, uint8_t, uint8_t *), 1)
SIMPLE(int32_t, LMTActivateBitTiming, (uint16_t, uint8_t *), 1)
SIMPLE(int32_t, LMTStoreConfiguration, (uint8_t *), 1)
SIMPLE(int32_t, LMTInquireManufacturerName, (char *), 1)
SIMPLE(int32_t, LMTInquireProductName, (char *), 1)
SIMPLE(int32_t, LMTInquireSerialNumber, (char *), 1)
SIMPLE(int32_t, GetFirmwareVersion, (char *, int16_t), 1)
SIMPLE(int32_t, GetHardwareVersion, (char *, int16_t), 1)
SIMPLE(int32_t, GetCopyright, (char *, int16_t), 1)
SIMPLE(int32_t, SetSDOTimeout, (uint16_t, uint16_t *), 1)
SIMPLE(int32_t, SetLSSTimeout, (uint16_t, uint16_t *), 1)
SIMPLE(int32_t, SetLMTTimeout, (uint16_t, uint16_t *), 1)
SIMPLE(int32_t, GetLastError, (void), env_result("FAKE_GW_LAST_ERROR", -700))
SIMPLE(uint32_t, GetLastAbort, (void), 0x06020000u)
SIMPLE(uint16_t, SetCommTimeout, (uint16_t t), t)
SIMPLE(int32_t, SetCommRepeat, (int32_t c), c)
SIMPLE(int32_t, GetCommError, (void), 0)
SIMPLE(const char *, GetVersion, (void), "fake gateway 1")
}
