// Forwarded services of masterapi: every generic service after loading and
// binding.  A CAN driver's core result becomes the last error (and, for SDO
// transfers, the last abort); a gateway driver gets the generic arguments
// unchanged and keeps its own last error and abort.
#include "masterapi/api_internal.h"

#include "platform/text.h"

namespace {

// Shared tail of the SDO services for a CAN driver. For example, an abort code 06020000h comes
// back as the positive number 100794368: it is stored as last abort, the last error becomes 4 and
// the caller gets 0. A negative result such as -98 becomes the last error and leaves the last
// abort alone.
int32_t sdo_result(int32_t r) { return api_sdo_result(r); }

// Result of an LSS/LMT configure or store service of the CAN flavour: a
// positive result is the slave's error code, reported through `code`.
int32_t slave_code_result(int32_t r, uint8_t *code) {
    // The raw result is kept whatever its sign, so CANopenGetLastError returns a slave's positive
    // code as well as a negative driver error.
    api_state.last_error = r;
    if (r == 0) {
        // Clearing the code on success means the caller need not preset it.
        if (code) *code = 0;
        return 1;
    }
    // With r = 2 the caller gets code 2, last error 2 and return value 0. With a negative r no
    // slave code exists, so `code` keeps its old content and the cause has to be read from the
    // last error.
    if (r > 0 && code) *code = static_cast<uint8_t>(r);
    return 0;
}

// Copies a driver's text into the caller's buffer of `size` characters;
// the copy is always terminated inside the buffer.
int32_t copy_text(const char *text, char *buffer, int16_t size) {
    // Either pointer being null fails the call, including a driver that returns no text.
    if (!text || !buffer) {
        api_state.last_error = CANOPEN_ERR_NULL;
        return 0;
    }
    // A size of zero or less leaves no room even for the terminator, so nothing is written and the
    // call still succeeds. The test also keeps a negative size from turning into a huge size_t in
    // the cast.
    if (size > 0) plat_copy_text(buffer, static_cast<size_t>(size), text);
    return 1;
}

// A configure-bit-timing service that worked records the index, which the
// activation of the CAN flavour then reports.
int32_t record_pending(int32_t ok, uint8_t baudrate) {
    // A refused configuration must not change the index, because a later activation would then
    // report a bit rate the slave did not accept.
    if (ok) api_state.pending_baudrate = baudrate;
    return ok;
}

// Finishes an activation by reporting the index stored by record_pending. The value is masterapi's
// own record and is not read back from the slave; after a failure `baudrate` stays unwritten.
int32_t activated(int32_t r, uint8_t *baudrate) {
    if (r == 0 && baudrate) *baudrate = api_state.pending_baudrate;
    return api_result(r);
}

} // namespace

// Common shape of a forwarded service: not loaded, gateway pass-through,
// CAN flavour handled by the statement that follows.
#define API_FORWARD(gateway_call)                   \
    if (!api_state.loaded) return api_not_loaded(); \
    if (api_state.gateway) return api_gateway.gateway_call

extern "C" {

// ---- controller ----------------------------------------------------------

int32_t CANopenSetCANNodeId(uint8_t node, uint8_t *previous) {
    // The master's own node-id is fixed; no driver is asked, not even a
    // gateway.
    if (!api_state.loaded) return api_not_loaded();
    // Written before the comparison, so a refused request still tells the caller which node-id is
    // in force.
    if (previous) *previous = api_state.own_node;
    // Asking for the id already in use is a success that changes nothing, the last error included.
    if (node == api_state.own_node) return 1;
    api_state.last_error = CANOPEN_ERR_NOT_SUPPORTED;
    // The failure is masterapi's own: keep it from being replaced by the
    // gateway's last error on the next CANopenGetLastError.
    if (api_state.gateway) api_set_error_held(1);
    return 0;
}

// Past API_FORWARD only a CAN driver can be loaded. This order matters throughout the file: with a
// gateway the members of api_can are null, and with nothing loaded neither table may be called. A
// gateway's return value is handed on directly, and its error is fetched later by
// CANopenGetLastError.
int32_t CANopenGetCANNodeId(uint8_t *node) {
    API_FORWARD(GetCANNodeId(node));
    if (node) *node = api_state.own_node;
    return 1;
}

int32_t CANopenSetCANBaudrate(uint8_t baudrate, uint8_t *previous) {
    API_FORWARD(SetCANBaudrate(baudrate, previous));
    // The old index has to be handed out before the reset, since success overwrites it below. It
    // is therefore delivered even when the change fails.
    if (previous) *previous = api_state.baudrate;
    const int32_t r = api_can.cop_reset(baudrate);
    // The new index is adopted only after the driver accepted it, because CANopenResetCANInterface
    // restarts the controller with this stored value.
    if (r == 0) api_state.baudrate = baudrate;
    return api_result(r);
}

int32_t CANopenGetCANBaudrate(uint8_t *baudrate) {
    API_FORWARD(GetCANBaudrate(baudrate));
    if (baudrate) *baudrate = api_state.baudrate;
    return 1;
}

int32_t CANopenGetCANStatus(uint8_t *status) {
    API_FORWARD(GetCANStatus(status));
    // The second argument is the bus load output, which this service does not offer;
    // CANopenGetCANBusLoad passes a real pointer there.
    return api_result(api_can.cop_status(status, nullptr));
}

// Written out without API_FORWARD because the gateway branch has to fill in `load` itself and then
// borrows the plain status service.
int32_t CANopenGetCANBusLoad(uint8_t *load, uint8_t *status) {
    if (!api_state.loaded) return api_not_loaded();
    if (api_state.gateway) {
        if (load) *load = 255; // gateways do not report a load figure
        return api_gateway.GetCANStatus(status);
    }
    return api_result(api_can.cop_status(status, load));
}

// ---- SDO -------------------------------------------------------------------

int32_t CANopenWriteSDO(uint8_t node, uint16_t index, uint8_t subindex, int16_t length,
                        const uint8_t *data) {
    API_FORWARD(WriteSDO(node, index, subindex, length, data));
    // The arguments go to the core unchecked, and sdo_result sorts its answer into success, abort
    // or error.
    return sdo_result(api_can.sdo_write(node, index, subindex, length, data));
}

int32_t CANopenReadSDO(uint8_t node, uint16_t index, uint8_t subindex, int16_t *length,
                       uint8_t *data, int16_t maxlength) {
    API_FORWARD(ReadSDO(node, index, subindex, length, data, maxlength));
    // `length` is an output and `maxlength` the capacity of `data`, so the caller must not state
    // more than the buffer holds.
    return sdo_result(api_can.sdo_read(node, index, subindex, length, data, maxlength));
}

int32_t CANopenWriteInteger8(uint8_t node, uint16_t index, uint8_t subindex, int8_t value) {
    API_FORWARD(WriteInteger8(node, index, subindex, value));
    // The core has one write entry per width, and the cast keeps the bit pattern: -2 is sent as
    // FEh.
    return sdo_result(api_can.sdo_write_8bit(node, index, subindex, static_cast<uint8_t>(value)));
}

int32_t CANopenWriteInteger16(uint8_t node, uint16_t index, uint8_t subindex, int16_t value) {
    API_FORWARD(WriteInteger16(node, index, subindex, value));
    // Same bits, unsigned type: -2 becomes FFFEh.
    return sdo_result(api_can.sdo_write_16bit(node, index, subindex, static_cast<uint16_t>(value)));
}

int32_t CANopenWriteInteger32(uint8_t node, uint16_t index, uint8_t subindex, int32_t value) {
    API_FORWARD(WriteInteger32(node, index, subindex, value));
    // Same bits, unsigned type: -2 becomes FFFFFFFEh.
    return sdo_result(api_can.sdo_write_32bit(node, index, subindex, static_cast<uint32_t>(value)));
}

int32_t CANopenWriteUnsigned8(uint8_t node, uint16_t index, uint8_t subindex, uint8_t value) {
    API_FORWARD(WriteUnsigned8(node, index, subindex, value));
    return sdo_result(api_can.sdo_write_8bit(node, index, subindex, value));
}

int32_t CANopenWriteUnsigned16(uint8_t node, uint16_t index, uint8_t subindex, uint16_t value) {
    API_FORWARD(WriteUnsigned16(node, index, subindex, value));
    return sdo_result(api_can.sdo_write_16bit(node, index, subindex, value));
}

int32_t CANopenWriteUnsigned32(uint8_t node, uint16_t index, uint8_t subindex, uint32_t value) {
    API_FORWARD(WriteUnsigned32(node, index, subindex, value));
    return sdo_result(api_can.sdo_write_32bit(node, index, subindex, value));
}

// The signed reads share the unsigned entries: the bytes are the same.
int32_t CANopenReadInteger8(uint8_t node, uint16_t index, uint8_t subindex, int8_t *value) {
    API_FORWARD(ReadInteger8(node, index, subindex, value));
    // The entry stores through the caller's own variable, so a received FEh reads as -2 without
    // any conversion step. C++ permits access to an object through the unsigned form of its type.
    return sdo_result(
        api_can.sdo_read_8bit(node, index, subindex, reinterpret_cast<uint8_t *>(value)));
}

int32_t CANopenReadInteger16(uint8_t node, uint16_t index, uint8_t subindex, int16_t *value) {
    API_FORWARD(ReadInteger16(node, index, subindex, value));
    return sdo_result(
        api_can.sdo_read_16bit(node, index, subindex, reinterpret_cast<uint16_t *>(value)));
}

int32_t CANopenReadInteger32(uint8_t node, uint16_t index, uint8_t subindex, int32_t *value) {
    API_FORWARD(ReadInteger32(node, index, subindex, value));
    return sdo_result(
        api_can.sdo_read_32bit(node, index, subindex, reinterpret_cast<uint32_t *>(value)));
}

int32_t CANopenReadUnsigned8(uint8_t node, uint16_t index, uint8_t subindex, uint8_t *value) {
    API_FORWARD(ReadUnsigned8(node, index, subindex, value));
    return sdo_result(api_can.sdo_read_8bit(node, index, subindex, value));
}

int32_t CANopenReadUnsigned16(uint8_t node, uint16_t index, uint8_t subindex, uint16_t *value) {
    API_FORWARD(ReadUnsigned16(node, index, subindex, value));
    return sdo_result(api_can.sdo_read_16bit(node, index, subindex, value));
}

int32_t CANopenReadUnsigned32(uint8_t node, uint16_t index, uint8_t subindex, uint32_t *value) {
    API_FORWARD(ReadUnsigned32(node, index, subindex, value));
    return sdo_result(api_can.sdo_read_32bit(node, index, subindex, value));
}

// ---- NMT -------------------------------------------------------------------

int32_t CANopenStartRemoteNode(uint8_t node) {
    // The node number is forwarded without a range check. In CANopen, node 0 addresses every node
    // on the network, and NMT commands are not answered, so success does not prove that a node
    // changed its state.
    API_FORWARD(StartRemoteNode(node));
    return api_result(api_can.nmt_start_remote_node(node));
}

int32_t CANopenStopRemoteNode(uint8_t node) {
    API_FORWARD(StopRemoteNode(node));
    return api_result(api_can.nmt_stop_remote_node(node));
}

int32_t CANopenEnterPreOperationalState(uint8_t node) {
    API_FORWARD(EnterPreOperationalState(node));
    return api_result(api_can.nmt_enter_preoperational(node));
}

int32_t CANopenResetNode(uint8_t node) {
    API_FORWARD(ResetNode(node));
    return api_result(api_can.nmt_reset_node(node));
}

int32_t CANopenResetCommunication(uint8_t node) {
    API_FORWARD(ResetCommunication(node));
    return api_result(api_can.nmt_reset_communication(node));
}

// ---- raw CAN messages --------------------------------------------------------

int32_t CANopenTransmitMessage(uint16_t id, int16_t length, const uint8_t *data) {
    // Tested ahead of the arguments, so that a call without a driver reports -9999 even if `data`
    // is null as well.
    if (!api_state.loaded) return api_not_loaded();
    // A length with no data to send is the caller's mistake, not a frame
    // of zero bytes: refused for every driver.
    if (data == nullptr && length > 0) return api_result(CANOPEN_ERR_NULL);
    // The gateway test is separate from the loaded test so that the null check stands between them
    // and covers gateways too. A null `data` with length 0 passes, as an empty frame needs no
    // bytes.
    if (api_state.gateway) return api_gateway.TransmitMessage(id, length, data);
    return api_result(api_can.cop_transmit(id, length, data));
}

int32_t CANopenRequestMessage(uint16_t id, int16_t *length, uint8_t *data) {
    API_FORWARD(RequestMessage(id, length, data));
    return api_result(api_can.cop_request(id, length, data));
}

int32_t CANopenReadQueue(uint16_t *id, int16_t *length, uint8_t *data) {
    API_FORWARD(ReadQueue(id, length, data));
    // The core writes a 32-bit identifier while the caller's variable has 16 bits, so passing `id`
    // directly would overwrite its neighbours.
    int32_t identifier = 0;
    const int32_t r = api_can.cop_queue_read(&identifier, length, data);
    // Copied only after a successful read; otherwise the caller's `id` keeps its value and does
    // not show the initial 0.
    if (r == 0 && id) *id = static_cast<uint16_t>(identifier);
    return api_result(r);
}

int32_t CANopenGetQueueStatus(uint8_t *status) {
    API_FORWARD(GetQueueStatus(status));
    // The core returns the queue status (0, -30, -40), not the read's.
    return api_result(api_can.cop_queue_status(status, nullptr));
}

// Clearing an already empty queue counts as a failure, and here that result is recorded as last
// error. CANopenInitialize calls the entry directly and resets the error for this reason.
int32_t CANopenClearQueue(void) {
    API_FORWARD(ClearQueue());
    return api_result(api_can.cop_queue_clear());
}

// ---- LSS -------------------------------------------------------------------

int32_t CANopenLSSSwitchModeGlobal(uint8_t mode) {
    API_FORWARD(LSSSwitchModeGlobal(mode));
    return api_result(api_can.lss_switch_mode_global(mode));
}

int32_t CANopenLSSSwitchModeSelective(uint32_t vendor, uint32_t product, uint32_t revision,
                                      uint32_t serial, uint8_t *selected) {
    API_FORWARD(LSSSwitchModeSelective(vendor, product, revision, serial, selected));
    const int32_t r = api_can.lss_switch_mode_selective(vendor, product, revision, serial);
    // Three outcomes: 0 sets `selected` to 1 and succeeds; a positive result sets it to 0 and
    // fails; a negative result fails without touching it. A caller that wants to tell the last two
    // apart by `selected` has to preset it.
    if (r == 0) {
        if (selected) *selected = 1;
    } else if (r > 0 && selected) {
        *selected = 0;
    }
    return api_result(r);
}

int32_t CANopenLSSConfigureNodeId(uint8_t node, uint8_t *code) {
    API_FORWARD(LSSConfigureNodeId(node, code));
    // A slave's refusal and a driver error both return 0; a positive last error marks the refusal.
    return slave_code_result(api_can.lss_configure_node_id(node), code);
}

int32_t CANopenLSSConfigureBitTiming(uint8_t baudrate, uint8_t *code) {
    if (!api_state.loaded) return api_not_loaded();
    // Both flavours pass through record_pending, which is why API_FORWARD with its early return
    // cannot be used here. If index 3 is accepted, the pending index becomes 3 and
    // CANopenLSSActivateBitTiming later reports 3 for a CAN driver.
    return record_pending(api_state.gateway
                              ? api_gateway.LSSConfigureBitTiming(baudrate, code)
                              : slave_code_result(api_can.lss_configure_bit_timing(baudrate), code),
                          baudrate);
}

int32_t CANopenLSSActivateBitTiming(uint16_t delay, uint8_t *baudrate) {
    API_FORWARD(LSSActivateBitTiming(delay, baudrate));
    // `delay` goes to the driver unchanged. Configure must have succeeded first for the reported
    // index to mean anything; until then it is the one set by CANopenInitialize.
    return activated(api_can.lss_activate_bit_timing(delay), baudrate);
}

int32_t CANopenLSSStoreConfiguration(uint8_t *code) {
    API_FORWARD(LSSStoreConfiguration(code));
    return slave_code_result(api_can.lss_store_configuration(), code);
}

int32_t CANopenLSSInquireVendorId(uint32_t *value) {
    API_FORWARD(LSSInquireVendorId(value));
    // The core writes straight into the caller's variable, and any nonzero result, positive or
    // negative, becomes the last error with return value 0.
    return api_result(api_can.lss_inquire_vendor_id(value));
}

int32_t CANopenLSSInquireProductCode(uint32_t *value) {
    API_FORWARD(LSSInquireProductCode(value));
    return api_result(api_can.lss_inquire_product_code(value));
}

int32_t CANopenLSSInquireRevisionNumber(uint32_t *value) {
    API_FORWARD(LSSInquireRevisionNumber(value));
    return api_result(api_can.lss_inquire_revision_number(value));
}

int32_t CANopenLSSInquireSerialNumber(uint32_t *value) {
    API_FORWARD(LSSInquireSerialNumber(value));
    return api_result(api_can.lss_inquire_serial_number(value));
}

int32_t CANopenLSSInquireNodeId(uint8_t *node) {
    API_FORWARD(LSSInquireNodeId(node));
    return api_result(api_can.lss_inquire_node_id(node));
}

// ---- LMT -------------------------------------------------------------------

int32_t CANopenLMTSwitchModeGlobal(uint8_t mode) {
    API_FORWARD(LMTSwitchModeGlobal(mode));
    return api_result(api_can.lmt_switch_mode_global(mode));
}

int32_t CANopenLMTSwitchModeSelective(const char *manufacturer, const char *product,
                                      const char *serial) {
    API_FORWARD(LMTSwitchModeSelective(manufacturer, product, serial));
    // Unlike the LSS variant there is no `selected` output, so the last error is the only hint at
    // why a selection failed.
    return api_result(api_can.lmt_switch_mode_selective(manufacturer, product, serial));
}

int32_t CANopenLMTConfigureNodeId(uint8_t node, uint8_t *code) {
    API_FORWARD(LMTConfigureNodeId(node, code));
    return slave_code_result(api_can.lmt_configure_node_id(node), code);
}

int32_t CANopenLMTConfigureBitTiming(uint8_t table, uint8_t baudrate, uint8_t *code) {
    if (!api_state.loaded) return api_not_loaded();
    // Only the index within the table is recorded, not `table` itself. The record is shared with
    // LSS, so the latest successful configuration of either protocol determines what the next
    // activation reports.
    return record_pending(
        api_state.gateway
            ? api_gateway.LMTConfigureBitTiming(table, baudrate, code)
            : slave_code_result(api_can.lmt_configure_bit_timing(table, baudrate), code),
        baudrate);
}

int32_t CANopenLMTActivateBitTiming(uint16_t delay, uint8_t *baudrate) {
    API_FORWARD(LMTActivateBitTiming(delay, baudrate));
    // Reports the shared pending index, just as the LSS activation does.
    return activated(api_can.lmt_activate_bit_timing(delay), baudrate);
}

int32_t CANopenLMTStoreConfiguration(uint8_t *code) {
    API_FORWARD(LMTStoreConfiguration(code));
    return slave_code_result(api_can.lmt_store_configuration(), code);
}

// No size accompanies this buffer or those of the next two services, so the caller must provide
// room for the whole text the driver writes.
int32_t CANopenLMTInquireManufacturerName(char *name) {
    API_FORWARD(LMTInquireManufacturerName(name));
    return api_result(api_can.lmt_inquire_manufacturer_name(name));
}

int32_t CANopenLMTInquireProductName(char *name) {
    API_FORWARD(LMTInquireProductName(name));
    return api_result(api_can.lmt_inquire_product_name(name));
}

int32_t CANopenLMTInquireSerialNumber(char *serial) {
    API_FORWARD(LMTInquireSerialNumber(serial));
    return api_result(api_can.lmt_inquire_serial_number(serial));
}

// ---- version texts and time-outs ---------------------------------------------

int32_t CANopenGetFirmwareVersion(char *buffer, int16_t size) {
    API_FORWARD(GetFirmwareVersion(buffer, size));
    // The core returns a pointer to its text, whereas the generic interface fills a caller's
    // buffer; copy_text bridges the two and cuts a text that is too long.
    return copy_text(api_can.cop_software(), buffer, size);
}

int32_t CANopenGetHardwareVersion(char *buffer, int16_t size) {
    API_FORWARD(GetHardwareVersion(buffer, size));
    return copy_text(api_can.cop_hardware(), buffer, size);
}

int32_t CANopenSetSDOTimeout(uint16_t ms, uint16_t *previous) {
    API_FORWARD(SetSDOTimeout(ms, previous));
    // One call sets the new time-out and returns the former one, so a caller can restore it later.
    // The entry has no error result; hence the fixed success and the untouched last error.
    const uint16_t old = api_can.sdo_timeout(ms);
    if (previous) *previous = old;
    return 1;
}

int32_t CANopenSetLSSTimeout(uint16_t ms, uint16_t *previous) {
    API_FORWARD(SetLSSTimeout(ms, previous));
    // The LSS time-out has its own driver entry, so changing it here does not go through the SDO
    // or LMT setting.
    const uint16_t old = api_can.lss_timeout(ms);
    if (previous) *previous = old;
    return 1;
}

int32_t CANopenSetLMTTimeout(uint16_t ms, uint16_t *previous) {
    API_FORWARD(SetLMTTimeout(ms, previous));
    const uint16_t old = api_can.lmt_timeout(ms);
    if (previous) *previous = old;
    return 1;
}

} // extern "C"
