/* masterapi: the generic CANopen master interface.
 *
 * CANopenInitialize loads one driver library chosen by a library number
 * (100 ixxatdrv, 200 peaklightdrv, 300 vectordrv, 400 peakbasicdrv,
 * 500 socketcandrv, 700 ipgatedrv, 800 analyzerdrv, 900 serialgatedrv, any
 * other genericdrv),
 * binds its entries and forwards every service to it.
 *
 * Every function returns 1 for success and 0 for failure unless noted; the
 * reason of a failure is fetched with CANopenGetLastError, the abort code of
 * an aborted SDO transfer with CANopenGetLastAbort.  Error numbers:
 *   -9999        no driver library loaded
 *   -10000 - n   loading, binding or unloading the driver failed with
 *                system error number n
 *   -98          function not supported
 *   -94          missing pointer, or no text from the driver
 *   4            SDO transfer aborted (abort code in the last abort)
 *   other        the driver's own codes
 * One caller thread at a time.
 */
#ifndef FERRULE_MASTERAPI_MASTERAPI_H
#define FERRULE_MASTERAPI_MASTERAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CANOPEN_ERR_NO_DRIVER (-9999)
#define CANOPEN_ERR_SYSTEM_BASE (-10000)
#define CANOPEN_ERR_NOT_SUPPORTED (-98)
#define CANOPEN_ERR_NULL (-94)
#define CANOPEN_ERR_SDO_ABORT 4

/* Library numbers. */
#define CANOPEN_LIB_IXXAT 100
#define CANOPEN_LIB_PEAKLIGHT 200
#define CANOPEN_LIB_VECTOR 300
#define CANOPEN_LIB_PEAKBASIC 400
#define CANOPEN_LIB_SOCKETCAN 500 /* Linux SocketCAN (socketcandrv) */
#define CANOPEN_LIB_TCPGATEWAY 700
#define CANOPEN_LIB_ANALYZER 800
#define CANOPEN_LIB_SERIALGATEWAY 900

/* Board parameter record: meaning by driver (I/O port and interrupt,
 * hardware index and channel, IPv4 address and TCP port, serial port number
 * and bit rate).  Only read: no driver writes into it, so it may be a
 * constant. */
typedef struct CANopenBoardParam {
    uint32_t value1;
    uint32_t value2;
} CANopenBoardParam;

/* ---- driver selection and binding ---- */

/* Loads and binds the driver of `library`, opens board `board` with `param`
 * (may be NULL) and starts it with CiA baud-rate index `baudrate`. */
int32_t CANopenInitialize(int16_t library, int32_t board, const CANopenBoardParam *param,
                          uint8_t baudrate);
int32_t CANopenTerminate(void);
/* Restarts the CAN controller with the recorded baud-rate index. */
int32_t CANopenResetCANInterface(void);
int32_t CANopenGetLastError(void);
uint32_t CANopenGetLastAbort(void);
/* File name of the loaded driver, "(null)" when none. */
const char *CANopenGetLibraryName(void);
/* Revision text of the loaded driver, NULL when none. */
const char *CANopenGetLibraryVersion(void);
/* Revision text of masterapi itself. */
const char *CANopenGetVersion(void);
/* Copies the notice text into `buffer` (at most `size` characters). */
int32_t CANopenGetCopyright(char *buffer, int16_t size);

/* ---- controller ---- */

int32_t CANopenSetCANNodeId(uint8_t node, uint8_t *previous);
int32_t CANopenGetCANNodeId(uint8_t *node);
int32_t CANopenSetCANBaudrate(uint8_t baudrate, uint8_t *previous);
int32_t CANopenGetCANBaudrate(uint8_t *baudrate);
int32_t CANopenGetCANStatus(uint8_t *status);
int32_t CANopenGetCANBusLoad(uint8_t *load, uint8_t *status);

/* ---- SDO (node 1 to 127) ---- */

int32_t CANopenWriteSDO(uint8_t node, uint16_t index, uint8_t subindex, int16_t length,
                        const uint8_t *data);
int32_t CANopenReadSDO(uint8_t node, uint16_t index, uint8_t subindex, int16_t *length,
                       uint8_t *data, int16_t maxlength);
int32_t CANopenWriteInteger8(uint8_t node, uint16_t index, uint8_t subindex, int8_t value);
int32_t CANopenWriteInteger16(uint8_t node, uint16_t index, uint8_t subindex, int16_t value);
int32_t CANopenWriteInteger32(uint8_t node, uint16_t index, uint8_t subindex, int32_t value);
int32_t CANopenWriteUnsigned8(uint8_t node, uint16_t index, uint8_t subindex, uint8_t value);
int32_t CANopenWriteUnsigned16(uint8_t node, uint16_t index, uint8_t subindex, uint16_t value);
int32_t CANopenWriteUnsigned32(uint8_t node, uint16_t index, uint8_t subindex, uint32_t value);
int32_t CANopenReadInteger8(uint8_t node, uint16_t index, uint8_t subindex, int8_t *value);
int32_t CANopenReadInteger16(uint8_t node, uint16_t index, uint8_t subindex, int16_t *value);
int32_t CANopenReadInteger32(uint8_t node, uint16_t index, uint8_t subindex, int32_t *value);
int32_t CANopenReadUnsigned8(uint8_t node, uint16_t index, uint8_t subindex, uint8_t *value);
int32_t CANopenReadUnsigned16(uint8_t node, uint16_t index, uint8_t subindex, uint16_t *value);
int32_t CANopenReadUnsigned32(uint8_t node, uint16_t index, uint8_t subindex, uint32_t *value);

/* ---- NMT (node 0 to 127, 0 = all nodes) ---- */

int32_t CANopenStartRemoteNode(uint8_t node);
int32_t CANopenStopRemoteNode(uint8_t node);
int32_t CANopenEnterPreOperationalState(uint8_t node);
int32_t CANopenResetNode(uint8_t node);
int32_t CANopenResetCommunication(uint8_t node);

/* ---- raw CAN messages ---- */

int32_t CANopenTransmitMessage(uint16_t id, int16_t length, const uint8_t *data);
/* *length: in, low byte = data length code of the remote frame; out, length
 * of the answer.  data: 8 bytes. */
int32_t CANopenRequestMessage(uint16_t id, int16_t *length, uint8_t *data);
/* id may be NULL; data: 8 bytes. */
int32_t CANopenReadQueue(uint16_t *id, int16_t *length, uint8_t *data);
int32_t CANopenGetQueueStatus(uint8_t *status);
int32_t CANopenClearQueue(void);

/* ---- LSS (CiA DSP-305) ---- */

int32_t CANopenLSSSwitchModeGlobal(uint8_t mode);
int32_t CANopenLSSSwitchModeSelective(uint32_t vendor, uint32_t product, uint32_t revision,
                                      uint32_t serial, uint8_t *selected);
int32_t CANopenLSSConfigureNodeId(uint8_t node, uint8_t *code);
int32_t CANopenLSSConfigureBitTiming(uint8_t baudrate, uint8_t *code);
int32_t CANopenLSSActivateBitTiming(uint16_t delay, uint8_t *baudrate);
int32_t CANopenLSSStoreConfiguration(uint8_t *code);
int32_t CANopenLSSInquireVendorId(uint32_t *value);
int32_t CANopenLSSInquireProductCode(uint32_t *value);
int32_t CANopenLSSInquireRevisionNumber(uint32_t *value);
int32_t CANopenLSSInquireSerialNumber(uint32_t *value);
int32_t CANopenLSSInquireNodeId(uint8_t *node);

/* ---- LMT (CiA DS-205) ---- */

int32_t CANopenLMTSwitchModeGlobal(uint8_t mode);
/* manufacturer and product: 7 characters; serial: 14 decimal digits. */
int32_t CANopenLMTSwitchModeSelective(const char *manufacturer, const char *product,
                                      const char *serial);
int32_t CANopenLMTConfigureNodeId(uint8_t node, uint8_t *code);
int32_t CANopenLMTConfigureBitTiming(uint8_t table, uint8_t baudrate, uint8_t *code);
int32_t CANopenLMTActivateBitTiming(uint16_t delay, uint8_t *baudrate);
int32_t CANopenLMTStoreConfiguration(uint8_t *code);
int32_t CANopenLMTInquireManufacturerName(char *name);
int32_t CANopenLMTInquireProductName(char *name);
int32_t CANopenLMTInquireSerialNumber(char *serial);

/* ---- version texts and time-outs ---- */

int32_t CANopenGetFirmwareVersion(char *buffer, int16_t size);
int32_t CANopenGetHardwareVersion(char *buffer, int16_t size);
int32_t CANopenSetSDOTimeout(uint16_t ms, uint16_t *previous);
int32_t CANopenSetLSSTimeout(uint16_t ms, uint16_t *previous);
int32_t CANopenSetLMTTimeout(uint16_t ms, uint16_t *previous);

/* ---- optional driver services (only some CAN drivers offer them) ---- */

/* Copies the driver's own account of its last failure into `buffer` (which
 * interface, which bit rate, the command that helps), at most `size`
 * characters, always terminated, when that failure had error code `code`.
 * 1 when the driver had one; 0 (buffer empty) when not.  The last error is
 * left as it is. */
int32_t CANopenGetErrorDetail(int32_t code, char *buffer, int16_t size);

/* Restarts a CAN controller that went bus-off.  -98 when the driver does
 * not offer it. */
int32_t CANopenRestartCANController(void);
/* ---- optional services ----
 *
 * Offered by the CAN drivers built with this interface; a driver without
 * them, and every gateway, answers -98 (function not supported). */

/* Called after every acknowledged sub-block with the bytes done and the
 * total (0 when unknown); a non-zero return cancels the transfer (the node
 * gets abort 08000021h, which is also the last abort). */
typedef int32_t (*CANopenProgress)(uint32_t done, uint32_t total, void *context);

/* SDO block download and upload of values of any size (node 1 to 127).
 * The read stores at most `maxlength` bytes and reports the count in
 * `*length`; a longer value fails (-60) after aborting the transfer. */
int32_t CANopenWriteSDOBlock(uint8_t node, uint16_t index, uint8_t subindex, uint32_t length,
                             const uint8_t *data);
int32_t CANopenReadSDOBlock(uint8_t node, uint16_t index, uint8_t subindex, uint32_t *length,
                            uint8_t *data, uint32_t maxlength);
int32_t CANopenWriteSDOBlockProgress(uint8_t node, uint16_t index, uint8_t subindex,
                                     uint32_t length, const uint8_t *data,
                                     CANopenProgress progress, void *context);
int32_t CANopenReadSDOBlockProgress(uint8_t node, uint16_t index, uint8_t subindex,
                                    uint32_t *length, uint8_t *data, uint32_t maxlength,
                                    CANopenProgress progress, void *context);
/* Expedited or segmented download of a value of any size, for nodes
 * without block transfer (CANopenWriteSDO carries at most 32767 bytes).
 * `progress` hears 0 once the node has taken the initiate, then every
 * kibibyte and the end; a non-zero return cancels as above. */
int32_t CANopenWriteSDOSegmentedProgress(uint8_t node, uint16_t index, uint8_t subindex,
                                         uint32_t length, const uint8_t *data,
                                         CANopenProgress progress, void *context);
/* Segments per sub-block that reads ask for (1 to 127, default 127) and
 * the protocol switch threshold they offer (bytes; 0, the default, asks
 * the node never to switch to a normal upload). */
int32_t CANopenSetSDOBlockSettings(uint8_t blksize, uint8_t pst);

/* After a failed block transfer: 1 when its last error and last abort say
 * the node refused block transfer or did not answer (time-out, an answer
 * of another kind, abort 05040001h "command specifier not valid or
 * unknown"), so that the normal transfer is worth one try; else 0. */
static inline int CANopenBlockRefused(int32_t error, uint32_t abort_code) {
    return error == -50 || error == -70 ||
           (error == CANOPEN_ERR_SDO_ABORT && abort_code == 0x05040001u);
}

/* LSS fastscan: finds the non-configured node (no node-id) with the
 * smallest identity without knowing any of it, and leaves it in LSS
 * configuration state, ready for CANopenLSSConfigureNodeId and the bit
 * timing services.  Every probe waits `window_ms` for answers (0: 20 ms).
 * `identity` receives vendor, product, revision and serial number;
 * `probes` (may be NULL) the probes sent (133 for a complete scan).  Last
 * error -50 when no non-configured node answers, -70 when the scan ended
 * early (the identity could not be confirmed), -71 when two devices answer
 * as the identity found (`identity` receives it). */
int32_t CANopenLSSFastscan(uint16_t window_ms, uint32_t identity[4], uint32_t *probes);

/* The bus monitor: every frame the driver receives (also those a service
 * takes for itself, remote, 29-bit and error frames) and every frame this
 * master sends, in order, each with its flags and the time it arrived
 * (where the transport gives one: the kernel's time stamp on SocketCAN)
 * or was sent.  Beside the received-message queue, which it leaves as it
 * is.  CAN drivers only; -98 elsewhere. */
#define CANOPEN_FRAME_EXT 0x01  /* 29-bit identifier */
#define CANOPEN_FRAME_RTR 0x02  /* remote request */
#define CANOPEN_FRAME_ERR 0x04  /* error frame: Id holds the error class bits */
#define CANOPEN_FRAME_SENT 0x08 /* sent by this master */
#define CANOPEN_FRAME_TAKEN 0x10 /* received and taken by a service, not queued */
typedef struct CANopenBusFrame {
    int64_t TimeUs; /* microseconds, monotonic clock (CLOCK_MONOTONIC) */
    uint32_t Id;
    uint8_t Length;
    uint8_t Flags; /* CANOPEN_FRAME_... */
    uint8_t Data[8];
} CANopenBusFrame;
/* 1 starts monitoring with an empty store (16384 frames), 0 stops it. */
int32_t CANopenMonitorBus(int32_t on);
/* Moves up to `max` of the oldest monitored frames into `frames`: `*count`
 * their number, `*lost` (may be NULL) the frames the full store dropped
 * since the last call. */
int32_t CANopenReadBus(CANopenBusFrame *frames, int32_t max, int32_t *count, uint32_t *lost);

#ifdef __cplusplus
}
#endif
#endif
