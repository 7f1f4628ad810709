// The optional services of masterapi: forwarded to the entries of
// master/cop_extras.h when the loaded CAN driver has them, else "not
// supported" (-98).  Gateways have none of them.
#include "masterapi/api_internal.h"

#include <cstddef>

namespace {

// The optional entry cannot be called: nothing loaded (-9999), or not
// offered by the driver (-98; for a gateway it is held, so that the
// gateway's own last error does not replace it).  Failure.
int32_t unavailable() {
    if (!api_state.loaded) return api_not_loaded();
    api_state.last_error = CANOPEN_ERR_NOT_SUPPORTED;
    if (api_state.gateway) api_set_error_held(1);
    return 0;
}

} // namespace

// Not loaded, a gateway or a driver without the entry: the failure above.
#define API_EXTRA(entry) \
    if (!api_state.loaded || api_state.gateway || api_extra.entry == nullptr) return unavailable()

extern "C" {

int32_t CANopenWriteSDOBlock(uint8_t node, uint16_t index, uint8_t subindex, uint32_t length,
                             const uint8_t *data) {
    return CANopenWriteSDOBlockProgress(node, index, subindex, length, data, nullptr, nullptr);
}

int32_t CANopenReadSDOBlock(uint8_t node, uint16_t index, uint8_t subindex, uint32_t *length,
                            uint8_t *data, uint32_t maxlength) {
    return CANopenReadSDOBlockProgress(node, index, subindex, length, data, maxlength, nullptr,
                                       nullptr);
}

int32_t CANopenWriteSDOBlockProgress(uint8_t node, uint16_t index, uint8_t subindex,
                                     uint32_t length, const uint8_t *data, CANopenProgress progress,
                                     void *context) {
    API_EXTRA(sdo_block_write);
    return api_sdo_result(
        api_extra.sdo_block_write(node, index, subindex, length, data, progress, context));
}

int32_t CANopenReadSDOBlockProgress(uint8_t node, uint16_t index, uint8_t subindex,
                                    uint32_t *length, uint8_t *data, uint32_t maxlength,
                                    CANopenProgress progress, void *context) {
    API_EXTRA(sdo_block_read);
    return api_sdo_result(api_extra.sdo_block_read(node, index, subindex, length, data, maxlength,
                                                   progress, context));
}

int32_t CANopenWriteSDOSegmentedProgress(uint8_t node, uint16_t index, uint8_t subindex,
                                         uint32_t length, const uint8_t *data,
                                         CANopenProgress progress, void *context) {
    API_EXTRA(sdo_segmented_write);
    return api_sdo_result(
        api_extra.sdo_segmented_write(node, index, subindex, length, data, progress, context));
}

int32_t CANopenSetSDOBlockSettings(uint8_t blksize, uint8_t pst) {
    API_EXTRA(sdo_block_settings);
    return api_result(api_extra.sdo_block_settings(blksize, pst));
}

int32_t CANopenLSSFastscan(uint16_t window_ms, uint32_t identity[4], uint32_t *probes) {
    API_EXTRA(lss_fastscan);
    return api_result(api_extra.lss_fastscan(window_ms, identity, probes));
}

int32_t CANopenMonitorBus(int32_t on) {
    API_EXTRA(bus_monitor);
    return api_result(api_extra.bus_monitor(on));
}

int32_t CANopenReadBus(CANopenBusFrame *frames, int32_t max, int32_t *count, uint32_t *lost) {
    if (count) *count = 0;
    API_EXTRA(bus_monitor_read);
    return api_result(api_extra.bus_monitor_read(reinterpret_cast<cop_bus_frame *>(frames), max,
                                                 count, lost));
}

} // extern "C"

// The two records are one layout.
static_assert(sizeof(CANopenBusFrame) == sizeof(cop_bus_frame));
static_assert(offsetof(CANopenBusFrame, TimeUs) == offsetof(cop_bus_frame, time_us));
static_assert(offsetof(CANopenBusFrame, Id) == offsetof(cop_bus_frame, id));
static_assert(offsetof(CANopenBusFrame, Length) == offsetof(cop_bus_frame, length));
static_assert(offsetof(CANopenBusFrame, Flags) == offsetof(cop_bus_frame, flags));
static_assert(offsetof(CANopenBusFrame, Data) == offsetof(cop_bus_frame, data));
static_assert(CANOPEN_FRAME_EXT == COP_FRAME_EXT && CANOPEN_FRAME_RTR == COP_FRAME_RTR &&
              CANOPEN_FRAME_ERR == COP_FRAME_ERR && CANOPEN_FRAME_SENT == COP_FRAME_SENT &&
              CANOPEN_FRAME_TAKEN == COP_FRAME_TAKEN);
