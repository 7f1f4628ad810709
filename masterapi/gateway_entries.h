/* The entries of a gateway driver library, listed once.
 *
 * A gateway driver exports these 63 names, each behind its prefix
 * ("TCPopen" for the TCP/IP gateway, "Brisk" for the serial gateway), and
 * masterapi binds them in this order.  Each has the contract of the generic
 * function of the same name (masterapi.h), returns 1 for success and 0 for
 * failure and keeps its own last error, except:
 *   Initialize(first, second)  the two values of the board parameter record
 *                              (TCP: IPv4 address, port; serial: port
 *                              number, bit rate);
 *   SetCommTimeout(ms)         returns the previous (or given) value;
 *   SetCommRepeat(count)       returns the previous (or given) value;
 *   GetCommError()             returns the last protocol error.
 * API_GATEWAY_ENTRIES(X) expands X(return type, name, (parameters)) once
 * per entry, the name without the prefix.
 */
#ifndef FERRULE_MASTERAPI_GATEWAY_ENTRIES_H
#define FERRULE_MASTERAPI_GATEWAY_ENTRIES_H

#include <stdint.h>

/* Library-name prefixes of the two gateway flavours. */
#define API_GATEWAY_PREFIX_TCP "TCPopen"
#define API_GATEWAY_PREFIX_SERIAL "Brisk"

// clang-format off
#define API_GATEWAY_ENTRIES(X) \
    X(int32_t, Initialize, (uint32_t first, uint32_t second)) \
    X(int32_t, Terminate, (void)) \
    X(int32_t, ResetCANInterface, (void)) \
    X(int32_t, GetCANStatus, (uint8_t *status)) \
    X(int32_t, GetCANNodeId, (uint8_t *node)) \
    X(int32_t, GetCANBaudrate, (uint8_t *baudrate)) \
    X(int32_t, SetCANBaudrate, (uint8_t baudrate, uint8_t *previous)) \
    X(int32_t, WriteSDO, (uint8_t, uint16_t, uint8_t, int16_t, const uint8_t *)) \
    X(int32_t, WriteInteger8, (uint8_t, uint16_t, uint8_t, int8_t)) \
    X(int32_t, WriteInteger16, (uint8_t, uint16_t, uint8_t, int16_t)) \
    X(int32_t, WriteInteger32, (uint8_t, uint16_t, uint8_t, int32_t)) \
    X(int32_t, WriteUnsigned8, (uint8_t, uint16_t, uint8_t, uint8_t)) \
    X(int32_t, WriteUnsigned16, (uint8_t, uint16_t, uint8_t, uint16_t)) \
    X(int32_t, WriteUnsigned32, (uint8_t, uint16_t, uint8_t, uint32_t)) \
    X(int32_t, ReadSDO, (uint8_t, uint16_t, uint8_t, int16_t *, uint8_t *, int16_t)) \
    X(int32_t, ReadInteger8, (uint8_t, uint16_t, uint8_t, int8_t *)) \
    X(int32_t, ReadInteger16, (uint8_t, uint16_t, uint8_t, int16_t *)) \
    X(int32_t, ReadInteger32, (uint8_t, uint16_t, uint8_t, int32_t *)) \
    X(int32_t, ReadUnsigned8, (uint8_t, uint16_t, uint8_t, uint8_t *)) \
    X(int32_t, ReadUnsigned16, (uint8_t, uint16_t, uint8_t, uint16_t *)) \
    X(int32_t, ReadUnsigned32, (uint8_t, uint16_t, uint8_t, uint32_t *)) \
    X(int32_t, StartRemoteNode, (uint8_t)) \
    X(int32_t, StopRemoteNode, (uint8_t)) \
    X(int32_t, EnterPreOperationalState, (uint8_t)) \
    X(int32_t, ResetNode, (uint8_t)) \
    X(int32_t, ResetCommunication, (uint8_t)) \
    X(int32_t, TransmitMessage, (uint16_t, int16_t, const uint8_t *)) \
    X(int32_t, RequestMessage, (uint16_t, int16_t *, uint8_t *)) \
    X(int32_t, ReadQueue, (uint16_t *, int16_t *, uint8_t *)) \
    X(int32_t, GetQueueStatus, (uint8_t *)) \
    X(int32_t, ClearQueue, (void)) \
    X(int32_t, LSSSwitchModeGlobal, (uint8_t)) \
    X(int32_t, LSSSwitchModeSelective, (uint32_t, uint32_t, uint32_t, uint32_t, uint8_t *)) \
    X(int32_t, LSSConfigureNodeId, (uint8_t, uint8_t *)) \
    X(int32_t, LSSConfigureBitTiming, (uint8_t, uint8_t *)) \
    X(int32_t, LSSActivateBitTiming, (uint16_t, uint8_t *)) \
    X(int32_t, LSSStoreConfiguration, (uint8_t *)) \
    X(int32_t, LSSInquireVendorId, (uint32_t *)) \
    X(int32_t, LSSInquireProductCode, (uint32_t *)) \
    X(int32_t, LSSInquireRevisionNumber, (uint32_t *)) \
    X(int32_t, LSSInquireSerialNumber, (uint32_t *)) \
    X(int32_t, LSSInquireNodeId, (uint8_t *)) \
    X(int32_t, LMTSwitchModeGlobal, (uint8_t)) \
    X(int32_t, LMTSwitchModeSelective, (const char *, const char *, const char *)) \
    X(int32_t, LMTConfigureNodeId, (uint8_t, uint8_t *)) \
    X(int32_t, LMTConfigureBitTiming, (uint8_t, uint8_t, uint8_t *)) \
    X(int32_t, LMTActivateBitTiming, (uint16_t, uint8_t *)) \
    X(int32_t, LMTStoreConfiguration, (uint8_t *)) \
    X(int32_t, LMTInquireManufacturerName, (char *)) \
    X(int32_t, LMTInquireProductName, (char *)) \
    X(int32_t, LMTInquireSerialNumber, (char *)) \
    X(int32_t, GetFirmwareVersion, (char *, int16_t)) \
    X(int32_t, GetHardwareVersion, (char *, int16_t)) \
    X(int32_t, GetCopyright, (char *, int16_t)) \
    X(int32_t, SetSDOTimeout, (uint16_t, uint16_t *)) \
    X(int32_t, SetLSSTimeout, (uint16_t, uint16_t *)) \
    X(int32_t, SetLMTTimeout, (uint16_t, uint16_t *)) \
    X(int32_t, GetLastError, (void)) \
    X(uint32_t, GetLastAbort, (void)) \
    X(uint16_t, SetCommTimeout, (uint16_t)) \
    X(int32_t, SetCommRepeat, (int32_t)) \
    X(int32_t, GetCommError, (void)) \
    X(const char *, GetVersion, (void))
// clang-format on

#define API_GATEWAY_COUNT_ONE(ret, name, params) +1
#define API_GATEWAY_ENTRY_COUNT (0 API_GATEWAY_ENTRIES(API_GATEWAY_COUNT_ONE))

#endif
