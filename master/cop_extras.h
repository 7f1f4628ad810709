/* The optional entries of the CAN driver interface, listed once.
 *
 * Beside the 54 fixed entries (cop_entries.h) a CAN driver library may
 * export these; masterapi looks each one up by name when it binds a driver
 * and answers "not supported" (-98) for those that are missing, so drivers
 * built before an entry existed keep working.  Every CAN driver built here
 * exports them all (master/CMakeLists.txt reads the names from the lines
 * below, one entry a line).  X-macro as in cop_entries.h: X(return type,
 * name, (parameters)).  Adding an optional entry is one line here, its
 * prototype in the core's header and its generic function in masterapi.
 */
#ifndef FERRULE_MASTER_COP_EXTRAS_H
#define FERRULE_MASTER_COP_EXTRAS_H

// clang-format off
#define COP_DRIVER_EXTRAS(X) \
    X(int32_t, sdo_block_write, (uint8_t, uint16_t, uint8_t, uint32_t, const uint8_t *, sdo_progress_t, void *)) \
    X(int32_t, sdo_block_read, (uint8_t, uint16_t, uint8_t, uint32_t *, uint8_t *, uint32_t, sdo_progress_t, void *)) \
    X(int32_t, sdo_block_settings, (uint8_t, uint8_t)) \
    X(int32_t, lss_fastscan, (uint16_t, uint32_t *, uint32_t *)) \
    X(int32_t, bus_monitor, (int32_t)) \
    X(int32_t, bus_monitor_read, (cop_bus_frame *, int32_t, int32_t *, uint32_t *)) \
    X(int32_t, sdo_segmented_write, (uint8_t, uint16_t, uint8_t, uint32_t, const uint8_t *, sdo_progress_t, void *))
// clang-format on

#endif
