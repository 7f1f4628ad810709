/* serialgatedrv: the CANopen master services handed to a serial RS-232-to-
 * CAN converter that runs the master itself.  masterapi binds these entries
 * for library number 900; each has the contract of the generic function of
 * the same name (masterapi.h) and returns 1 for success, 0 for failure with
 * the reason in BriskGetLastError():
 *
 *   0            success
 *   4            SDO transfer aborted, abort code in BriskGetLastAbort()
 *   1 to 127     LSS/LMT: the slave's error code (also handed to the caller)
 *   -1 to -128   the converter's own error for the service
 *   -102         reply of an unexpected form
 *   -901         the converter's reply was not ready before the deadline
 *   -902 ...     a frame protocol error - 900 (-902 CRC, -903 request
 *                rejected, -904 illegal character, -905 time-out, -909
 *                reply too long)
 *   -999         port not open or not openable, or an argument out of range
 *                (nothing is sent then)
 *
 * Every service sends one request frame and then asks for the reply until it
 * arrives or the service deadline passes: twice the group time-out (SDO, LSS,
 * LMT: settable, 500 ms at load; general, message and NMT: 10 ms), four
 * times the switch delay for activate bit timing, eight times the general
 * time-out for LMT switch mode selective.  Between two "not ready" answers
 * the caller sleeps in the kernel.  Out-values are written only on success
 * and only when their address is not null.
 *
 * The ...Request / ...Response pairs split a service in two: the request
 * entry sends and returns 1 when the converter acknowledged the request; the
 * response entry asks for the reply once, without a deadline, and evaluates
 * it.  The SDO response entries are spelled ...Reponse.
 *
 * Port: BriskInitialize(port, rate), port 0 = COM1; see serial_port.h for
 * how COM1 to COM9 map to tty devices.  One caller thread at a time.
 */
#ifndef FERRULE_GATEWAYS_SERIAL_BRISK_H
#define FERRULE_GATEWAYS_SERIAL_BRISK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- connection and settings ---- */
int32_t BriskInitialize(uint32_t port, uint32_t rate);
int32_t BriskTerminate(void);
int32_t BriskGetLastError(void);
uint32_t BriskGetLastAbort(void);
const char *BriskGetVersion(void);
/* Frame protocol settings: comm time-out (ms, 0 keeps it) and repeat count
 * (0 or less keeps it) return the previous value; the last frame error. */
uint16_t BriskSetCommTimeout(uint16_t ms);
int32_t BriskSetCommRepeat(int32_t count);
int32_t BriskGetCommError(void);

/* ---- controller ---- */
int32_t BriskResetCANInterface(void);
int32_t BriskGetCANStatus(uint8_t *status);
int32_t BriskGetCANNodeId(uint8_t *node);
int32_t BriskGetCANBaudrate(uint8_t *baudrate);
int32_t BriskSetCANBaudrate(uint8_t baudrate, uint8_t *previous);

/* ---- SDO ---- */
int32_t BriskWriteSDO(uint8_t node, uint16_t index, uint8_t subindex, int16_t length,
                      const uint8_t *data);
int32_t BriskWriteInteger8(uint8_t node, uint16_t index, uint8_t subindex, int8_t value);
int32_t BriskWriteInteger16(uint8_t node, uint16_t index, uint8_t subindex, int16_t value);
int32_t BriskWriteInteger32(uint8_t node, uint16_t index, uint8_t subindex, int32_t value);
int32_t BriskWriteUnsigned8(uint8_t node, uint16_t index, uint8_t subindex, uint8_t value);
int32_t BriskWriteUnsigned16(uint8_t node, uint16_t index, uint8_t subindex, uint16_t value);
int32_t BriskWriteUnsigned32(uint8_t node, uint16_t index, uint8_t subindex, uint32_t value);
int32_t BriskReadSDO(uint8_t node, uint16_t index, uint8_t subindex, int16_t *length, uint8_t *data,
                     int16_t maxlength);
int32_t BriskReadInteger8(uint8_t node, uint16_t index, uint8_t subindex, int8_t *value);
int32_t BriskReadInteger16(uint8_t node, uint16_t index, uint8_t subindex, int16_t *value);
int32_t BriskReadInteger32(uint8_t node, uint16_t index, uint8_t subindex, int32_t *value);
int32_t BriskReadUnsigned8(uint8_t node, uint16_t index, uint8_t subindex, uint8_t *value);
int32_t BriskReadUnsigned16(uint8_t node, uint16_t index, uint8_t subindex, uint16_t *value);
int32_t BriskReadUnsigned32(uint8_t node, uint16_t index, uint8_t subindex, uint32_t *value);
int32_t BriskSetSDOTimeout(uint16_t ms, uint16_t *previous);

/* ---- NMT ---- */
int32_t BriskStartRemoteNode(uint8_t node);
int32_t BriskStopRemoteNode(uint8_t node);
int32_t BriskEnterPreOperationalState(uint8_t node);
int32_t BriskResetNode(uint8_t node);
int32_t BriskResetCommunication(uint8_t node);

/* ---- raw messages and the received-message queue ---- */
int32_t BriskTransmitMessage(uint16_t id, int16_t length, const uint8_t *data);
int32_t BriskRequestMessage(uint16_t id, int16_t *length, uint8_t *data);
int32_t BriskReadQueue(uint16_t *id, int16_t *length, uint8_t *data);
int32_t BriskGetQueueStatus(uint8_t *status);
int32_t BriskClearQueue(void);

/* ---- LSS ---- */
int32_t BriskLSSSwitchModeGlobal(uint8_t mode);
int32_t BriskLSSSwitchModeSelective(uint32_t vendor, uint32_t product, uint32_t revision,
                                    uint32_t serial, uint8_t *selected);
int32_t BriskLSSConfigureNodeId(uint8_t node, uint8_t *code);
int32_t BriskLSSConfigureBitTiming(uint8_t baudrate, uint8_t *code);
int32_t BriskLSSActivateBitTiming(uint16_t delay, uint8_t *baudrate);
int32_t BriskLSSStoreConfiguration(uint8_t *code);
int32_t BriskLSSInquireVendorId(uint32_t *value);
int32_t BriskLSSInquireProductCode(uint32_t *value);
int32_t BriskLSSInquireRevisionNumber(uint32_t *value);
int32_t BriskLSSInquireSerialNumber(uint32_t *value);
int32_t BriskLSSInquireNodeId(uint8_t *node);
int32_t BriskSetLSSTimeout(uint16_t ms, uint16_t *previous);

/* ---- LMT ---- */
int32_t BriskLMTSwitchModeGlobal(uint8_t mode);
/* Texts of exactly 7, 7 and 14 characters. */
int32_t BriskLMTSwitchModeSelective(const char *manufacturer, const char *product,
                                    const char *serial);
int32_t BriskLMTConfigureNodeId(uint8_t node, uint8_t *code);
int32_t BriskLMTConfigureBitTiming(uint8_t table, uint8_t baudrate, uint8_t *code);
int32_t BriskLMTActivateBitTiming(uint16_t delay, uint8_t *baudrate);
int32_t BriskLMTStoreConfiguration(uint8_t *code);
/* 7 characters (14 for the serial number), no terminator. */
int32_t BriskLMTInquireManufacturerName(char *name);
int32_t BriskLMTInquireProductName(char *name);
int32_t BriskLMTInquireSerialNumber(char *serial);
int32_t BriskSetLMTTimeout(uint16_t ms, uint16_t *previous);

/* ---- information texts: at most size - 1 characters and a NUL ---- */
int32_t BriskGetFirmwareVersion(char *buffer, int16_t size);
int32_t BriskGetHardwareVersion(char *buffer, int16_t size);
int32_t BriskGetCopyright(char *buffer, int16_t size);

/* ---- split entries ---- */
int32_t BriskWriteSDORequest(uint8_t node, uint16_t index, uint8_t subindex, int16_t length,
                             const uint8_t *data);
/* Echoed node, index, subindex (on success and on an abort) and the abort
 * code (0 on success). */
int32_t BriskWriteSDOReponse(uint8_t *node, uint16_t *index, uint8_t *subindex, uint32_t *abort);
int32_t BriskReadSDORequest(uint8_t node, uint16_t index, uint8_t subindex);
/* `length` and `data` must be given (-999 before anything is received). */
int32_t BriskReadSDOReponse(int16_t *length, uint8_t *data, int16_t maxlength, uint8_t *node,
                            uint16_t *index, uint8_t *subindex, uint32_t *abort);

int32_t BriskStartRemoteNodeRequest(uint8_t node);
int32_t BriskStartRemoteNodeResponse(uint8_t *node);
int32_t BriskStopRemoteNodeRequest(uint8_t node);
int32_t BriskStopRemoteNodeResponse(uint8_t *node);
int32_t BriskEnterPreOperationalStateRequest(uint8_t node);
int32_t BriskEnterPreOperationalStateResponse(uint8_t *node);
int32_t BriskResetNodeRequest(uint8_t node);
int32_t BriskResetNodeResponse(uint8_t *node);
int32_t BriskResetCommunicationRequest(uint8_t node);
int32_t BriskResetCommunicationResponse(uint8_t *node);

int32_t BriskTransmitMessageRequest(uint16_t id, int16_t length, const uint8_t *data);
int32_t BriskTransmitMessageResponse(uint16_t *id);
/* `length`: the data length code of the remote frame. */
int32_t BriskRequestMessageRequest(uint16_t id, int16_t length);
int32_t BriskRequestMessageResponse(uint16_t *id, int16_t *length, uint8_t *data);
int32_t BriskReadQueueRequest(void);
int32_t BriskReadQueueResponse(uint16_t *id, int16_t *length, uint8_t *data);

int32_t BriskLSSSwitchModeGlobalRequest(uint8_t mode);
int32_t BriskLSSSwitchModeGlobalResponse(void);
int32_t BriskLSSSwitchModeSelectiveRequest(uint32_t vendor, uint32_t product, uint32_t revision,
                                           uint32_t serial);
int32_t BriskLSSSwitchModeSelectiveResponse(uint8_t *selected);
int32_t BriskLSSConfigureNodeIdRequest(uint8_t node);
int32_t BriskLSSConfigureNodeIdResponse(uint8_t *code);
int32_t BriskLSSConfigureBitTimingRequest(uint8_t baudrate);
int32_t BriskLSSConfigureBitTimingResponse(uint8_t *code);
int32_t BriskLSSActivateBitTimingRequest(uint16_t delay);
int32_t BriskLSSActivateBitTimingResponse(uint8_t *baudrate);
int32_t BriskLSSStoreConfigurationRequest(void);
int32_t BriskLSSStoreConfigurationResponse(uint8_t *code);
int32_t BriskLSSInquireVendorIdRequest(void);
int32_t BriskLSSInquireVendorIdResponse(uint32_t *value);
int32_t BriskLSSInquireProductCodeRequest(void);
int32_t BriskLSSInquireProductCodeResponse(uint32_t *value);
int32_t BriskLSSInquireRevisionNumberRequest(void);
int32_t BriskLSSInquireRevisionNumberResponse(uint32_t *value);
int32_t BriskLSSInquireSerialNumberRequest(void);
int32_t BriskLSSInquireSerialNumberResponse(uint32_t *value);
int32_t BriskLSSInquireNodeIdRequest(void);
int32_t BriskLSSInquireNodeIdResponse(uint8_t *node);

int32_t BriskLMTSwitchModeGlobalRequest(uint8_t mode);
int32_t BriskLMTSwitchModeGlobalResponse(void);
int32_t BriskLMTSwitchModeSelectiveRequest(const char *manufacturer, const char *product,
                                           const char *serial);
int32_t BriskLMTSwitchModeSelectiveResponse(void);
int32_t BriskLMTConfigureNodeIdRequest(uint8_t node);
int32_t BriskLMTConfigureNodeIdResponse(uint8_t *code);
int32_t BriskLMTConfigureBitTimingRequest(uint8_t table, uint8_t baudrate);
int32_t BriskLMTConfigureBitTimingResponse(uint8_t *code);
int32_t BriskLMTActivateBitTimingRequest(uint16_t delay);
int32_t BriskLMTActivateBitTimingResponse(uint8_t *baudrate);
int32_t BriskLMTStoreConfigurationRequest(void);
int32_t BriskLMTStoreConfigurationResponse(uint8_t *code);
int32_t BriskLMTInquireManufacturerNameRequest(void);
int32_t BriskLMTInquireManufacturerNameResponse(char *name);
int32_t BriskLMTInquireProductNameRequest(void);
int32_t BriskLMTInquireProductNameResponse(char *name);
int32_t BriskLMTInquireSerialNumberRequest(void);
int32_t BriskLMTInquireSerialNumberResponse(char *serial);

#ifdef __cplusplus
}
#endif
#endif
