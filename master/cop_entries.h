/* The entries of the CAN driver interface, listed once.
 *
 * Every CAN driver library exports exactly these 54 names (lower case, C
 * linkage; prototypes in cop_api.h, cop_sdo.h, cop_nms.h, cop_lss.h and
 * cop_lmt.h), and masterapi binds them in this order.  The list is an
 * X-macro: COP_DRIVER_ENTRIES(X) expands X(return type, name, (parameters))
 * once per entry.  From it come masterapi's binding table and its
 * compile-time check against the prototypes, the drivers' export lists
 * (master/CMakeLists.txt reads the names from the lines below, one entry a
 * line) and the test drivers.
 */
#ifndef FERRULE_MASTER_COP_ENTRIES_H
#define FERRULE_MASTER_COP_ENTRIES_H

// clang-format off
#define COP_DRIVER_ENTRIES(X) \
    X(int32_t, cop_init, (int32_t board, const void *param, uint8_t baudrate)) \
    X(int32_t, cop_exit, (void)) \
    X(int32_t, cop_reset, (uint8_t baudrate)) \
    X(int32_t, sdo_write, (uint8_t, uint16_t, uint8_t, int16_t, const uint8_t *)) \
    X(int32_t, sdo_read, (uint8_t, uint16_t, uint8_t, int16_t *, uint8_t *, int16_t)) \
    X(uint16_t, sdo_timeout, (uint16_t)) \
    X(int32_t, sdo_write_8bit, (uint8_t, uint16_t, uint8_t, uint8_t)) \
    X(int32_t, sdo_read_8bit, (uint8_t, uint16_t, uint8_t, uint8_t *)) \
    X(int32_t, sdo_write_16bit, (uint8_t, uint16_t, uint8_t, uint16_t)) \
    X(int32_t, sdo_read_16bit, (uint8_t, uint16_t, uint8_t, uint16_t *)) \
    X(int32_t, sdo_write_32bit, (uint8_t, uint16_t, uint8_t, uint32_t)) \
    X(int32_t, sdo_read_32bit, (uint8_t, uint16_t, uint8_t, uint32_t *)) \
    X(int32_t, nmt_start_remote_node, (uint8_t)) \
    X(int32_t, nmt_stop_remote_node, (uint8_t)) \
    X(int32_t, nmt_enter_preoperational, (uint8_t)) \
    X(int32_t, nmt_reset_node, (uint8_t)) \
    X(int32_t, nmt_reset_communication, (uint8_t)) \
    X(int32_t, lss_switch_mode_global, (uint8_t)) \
    X(int32_t, lss_switch_mode_selective, (uint32_t, uint32_t, uint32_t, uint32_t)) \
    X(int32_t, lss_configure_node_id, (uint8_t)) \
    X(int32_t, lss_configure_bit_timing, (uint8_t)) \
    X(int32_t, lss_activate_bit_timing, (uint16_t)) \
    X(int32_t, lss_store_configuration, (void)) \
    X(int32_t, lss_inquire_vendor_id, (uint32_t *)) \
    X(int32_t, lss_inquire_product_code, (uint32_t *)) \
    X(int32_t, lss_inquire_revision_number, (uint32_t *)) \
    X(int32_t, lss_inquire_serial_number, (uint32_t *)) \
    X(int32_t, lss_inquire_node_id, (uint8_t *)) \
    X(int32_t, lss_identify_remote_slaves, (uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)) \
    X(int32_t, lss_identify_non_configured_remote_slaves, (void)) \
    X(uint16_t, lss_timeout, (uint16_t)) \
    X(int32_t, lmt_switch_mode_global, (uint8_t)) \
    X(int32_t, lmt_switch_mode_selective, (const char *, const char *, const char *)) \
    X(int32_t, lmt_configure_node_id, (uint8_t)) \
    X(int32_t, lmt_configure_bit_timing, (uint8_t, uint8_t)) \
    X(int32_t, lmt_activate_bit_timing, (uint16_t)) \
    X(int32_t, lmt_store_configuration, (void)) \
    X(int32_t, lmt_inquire_manufacturer_name, (char *)) \
    X(int32_t, lmt_inquire_product_name, (char *)) \
    X(int32_t, lmt_inquire_serial_number, (char *)) \
    X(int32_t, lmt_identify_remote_slaves, (const char *, const char *, const char *, const char *)) \
    X(uint16_t, lmt_timeout, (uint16_t)) \
    X(int32_t, cop_transmit, (int32_t, int16_t, const uint8_t *)) \
    X(int32_t, cop_request, (int32_t, int16_t *, uint8_t *)) \
    X(int32_t, cop_status, (uint8_t *status, uint8_t *load)) \
    X(int32_t, cop_queue_read, (int32_t *, int16_t *, uint8_t *)) \
    X(int32_t, cop_queue_clear, (void)) \
    X(int32_t, cop_queue_status, (uint8_t *status, uint8_t *load)) \
    X(const char *, cop_hardware, (void)) \
    X(const char *, cop_software, (void)) \
    X(const char *, cop_version, (void)) \
    X(const char *, sdo_version, (void)) \
    X(const char *, lss_version, (void)) \
    X(const char *, lmt_version, (void))
// clang-format on

/* Number of entries: (0 COP_DRIVER_ENTRIES(COP_ENTRY_COUNT_ONE)). */
#define COP_ENTRY_COUNT_ONE(ret, name, params) +1
#define COP_DRIVER_ENTRY_COUNT (0 COP_DRIVER_ENTRIES(COP_ENTRY_COUNT_ONE))

#endif
