/* ipgatedrv: the master services as CiA 309-3 ASCII requests to a CANopen
 * gateway over one TCP connection (library number 700 of masterapi).
 *
 * Each entry has the calling contract of the masterapi function of the
 * same name (CANopen... in place of TCPopen...), returns 1 for success and
 * 0 for failure and keeps a last error (TCPopenGetLastError) and, for the
 * SDO services, a last abort code (TCPopenGetLastAbort).  Every service is
 * one request line ("[seq] ..." + CR LF) and the reply line that carries the
 * same sequence number; other lines from the gateway are dropped.  A reply
 * is awaited at most 66 s per byte.
 *
 * Error codes of the connection (the reply codes are in tcp_eval.h):
 *   -791  the socket could not be created
 *   -792  the gateway could not be reached (refused, unreachable, or no
 *         answer to the connection request within 10 s)
 *   -793  the request could not be sent (also: not connected)
 *   -794  no reply with the request's sequence number (time-out,
 *         connection closed by the gateway, receive failure)
 *   -795  the socket could not be closed (also: not connected)
 * -790 (starting or stopping the socket layer) never occurs on this
 * platform, which has no such step.
 *
 * Entries the protocol does not carry (LSS, LMT, queue status and clearing,
 * the node-id, and the split Request/Response entries) answer at once with
 * last error -98 and send nothing.  One caller thread at a time. */
#ifndef FERRULE_GATEWAYS_TCP_IPGATEDRV_H
#define FERRULE_GATEWAYS_TCP_IPGATEDRV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IPGATE_ERR_SOCKET_LAYER (-790)
#define IPGATE_ERR_SOCKET (-791)
#define IPGATE_ERR_CONNECT (-792)
#define IPGATE_ERR_SEND (-793)
#define IPGATE_ERR_RECEIVE (-794)
#define IPGATE_ERR_CLOSE (-795)

/* Longest request or reply line kept, without the terminating NUL. */
#define IPGATE_LINE_MAX 1023

/* Connects to the gateway at IPv4 `address` (first octet in the most
 * significant byte) and TCP `port` (low 16 bits).  A connection still open
 * is closed first.  Nothing is sent. */
int32_t TCPopenInitialize(uint32_t address, uint32_t port);
int32_t TCPopenTerminate(void);
/* Sends "init 4" (125 kbit/s). */
int32_t TCPopenResetCANInterface(void);
/* No request: *status := 80h (controller stopped: unknown), last error -98. */
int32_t TCPopenGetCANStatus(uint8_t *status);
int32_t TCPopenGetCANNodeId(uint8_t *node);
/* No request: *baudrate := FFh (unknown), last error -98. */
int32_t TCPopenGetCANBaudrate(uint8_t *baudrate);
/* Sends "init INDEX"; *previous := 0 once a reply came (unknown). */
int32_t TCPopenSetCANBaudrate(uint8_t baudrate, uint8_t *previous);
/* Domain data whose request would not fit one line (about 735 bytes) is
 * refused with -93 before anything is sent. */
int32_t TCPopenWriteSDO(uint8_t node, uint16_t index, uint8_t subindex, int16_t length,
                        const uint8_t *data);
int32_t TCPopenWriteInteger8(uint8_t node, uint16_t index, uint8_t subindex, int8_t value);
int32_t TCPopenWriteInteger16(uint8_t node, uint16_t index, uint8_t subindex, int16_t value);
int32_t TCPopenWriteInteger32(uint8_t node, uint16_t index, uint8_t subindex, int32_t value);
int32_t TCPopenWriteUnsigned8(uint8_t node, uint16_t index, uint8_t subindex, uint8_t value);
int32_t TCPopenWriteUnsigned16(uint8_t node, uint16_t index, uint8_t subindex, uint16_t value);
int32_t TCPopenWriteUnsigned32(uint8_t node, uint16_t index, uint8_t subindex, uint32_t value);
/* A reply cut at the line limit fills the buffer with what arrived and
 * fails with -70. */
int32_t TCPopenReadSDO(uint8_t node, uint16_t index, uint8_t subindex, int16_t *length,
                       uint8_t *data, int16_t maxlength);
int32_t TCPopenReadInteger8(uint8_t node, uint16_t index, uint8_t subindex, int8_t *value);
int32_t TCPopenReadInteger16(uint8_t node, uint16_t index, uint8_t subindex, int16_t *value);
int32_t TCPopenReadInteger32(uint8_t node, uint16_t index, uint8_t subindex, int32_t *value);
int32_t TCPopenReadUnsigned8(uint8_t node, uint16_t index, uint8_t subindex, uint8_t *value);
int32_t TCPopenReadUnsigned16(uint8_t node, uint16_t index, uint8_t subindex, uint16_t *value);
int32_t TCPopenReadUnsigned32(uint8_t node, uint16_t index, uint8_t subindex, uint32_t *value);
int32_t TCPopenStartRemoteNode(uint8_t node);
int32_t TCPopenStopRemoteNode(uint8_t node);
int32_t TCPopenEnterPreOperationalState(uint8_t node);
int32_t TCPopenResetNode(uint8_t node);
int32_t TCPopenResetCommunication(uint8_t node);
/* A length above 8 is refused with -93 before anything is sent. */
int32_t TCPopenTransmitMessage(uint16_t id, int16_t length, const uint8_t *data);
int32_t TCPopenRequestMessage(uint16_t id, int16_t *length, uint8_t *data);
/* -30 when the gateway's queue is empty. */
int32_t TCPopenReadQueue(uint16_t *id, int16_t *length, uint8_t *data);
int32_t TCPopenGetQueueStatus(uint8_t *status);
int32_t TCPopenClearQueue(void);
int32_t TCPopenLSSSwitchModeGlobal(uint8_t mode);
int32_t TCPopenLSSSwitchModeSelective(uint32_t vendor, uint32_t product, uint32_t revision,
                                      uint32_t serial, uint8_t *selected);
int32_t TCPopenLSSConfigureNodeId(uint8_t node, uint8_t *code);
int32_t TCPopenLSSConfigureBitTiming(uint8_t baudrate, uint8_t *code);
int32_t TCPopenLSSActivateBitTiming(uint16_t delay, uint8_t *baudrate);
int32_t TCPopenLSSStoreConfiguration(uint8_t *code);
int32_t TCPopenLSSInquireVendorId(uint32_t *value);
int32_t TCPopenLSSInquireProductCode(uint32_t *value);
int32_t TCPopenLSSInquireRevisionNumber(uint32_t *value);
int32_t TCPopenLSSInquireSerialNumber(uint32_t *value);
int32_t TCPopenLSSInquireNodeId(uint8_t *node);
int32_t TCPopenLMTSwitchModeGlobal(uint8_t mode);
int32_t TCPopenLMTSwitchModeSelective(const char *manufacturer, const char *product,
                                      const char *serial);
int32_t TCPopenLMTConfigureNodeId(uint8_t node, uint8_t *code);
int32_t TCPopenLMTConfigureBitTiming(uint8_t table, uint8_t baudrate, uint8_t *code);
int32_t TCPopenLMTActivateBitTiming(uint16_t delay, uint8_t *baudrate);
int32_t TCPopenLMTStoreConfiguration(uint8_t *code);
int32_t TCPopenLMTInquireManufacturerName(char *name);
int32_t TCPopenLMTInquireProductName(char *name);
int32_t TCPopenLMTInquireSerialNumber(char *serial);
/* "info firmware", "info hardware", "info copyright": the gateway's text,
 * at most size - 1 characters and a NUL. */
int32_t TCPopenGetFirmwareVersion(char *buffer, int16_t size);
int32_t TCPopenGetHardwareVersion(char *buffer, int16_t size);
int32_t TCPopenGetCopyright(char *buffer, int16_t size);
/* Sends "set sdo_timeout MS"; *previous := 0 once a reply came (unknown). */
int32_t TCPopenSetSDOTimeout(uint16_t ms, uint16_t *previous);
/* No request; return 1 with last error -98. */
int32_t TCPopenSetLSSTimeout(uint16_t ms, uint16_t *previous);
int32_t TCPopenSetLMTTimeout(uint16_t ms, uint16_t *previous);
int32_t TCPopenGetLastError(void);
uint32_t TCPopenGetLastAbort(void);
/* The reply time-out is fixed and nothing is repeated: these return their
 * argument (and 0) and change nothing. */
uint16_t TCPopenSetCommTimeout(uint16_t timeout);
int32_t TCPopenSetCommRepeat(int32_t count);
int32_t TCPopenGetCommError(void);
const char *TCPopenGetVersion(void);

#ifdef __cplusplus
}
#endif
#endif
