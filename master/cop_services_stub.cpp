/* Placeholder services: every service answers -98 (not supported) until the
 * real modules replace this file in the build. */
#include "master/cop_sdo.h"
#include "master/cop_nms.h"
#include "master/cop_lss.h"
#include "master/cop_lmt.h"

extern "C" {
// The parameters are unnamed because none is looked at: node 0 or a null `data` gives -98 here
// too, not -90 or -99. The parameter types must stay those of the header, since two functions with
// C linkage and one name cannot differ in them.
int32_t sdo_write(uint8_t, uint16_t, uint8_t, int16_t, const uint8_t *) { return -98; }
// Neither `*length` nor the data buffer is written, so a caller must test the result before using
// them.
int32_t sdo_read(uint8_t, uint16_t, uint8_t, int16_t *, uint8_t *, int16_t) { return -98; }
// The return type is unsigned and carries a previous time-out, not a result: -98 would arrive as
// 65438 ms. The value passed in is dropped, so a second call returns 0 again.
uint16_t sdo_timeout(uint16_t) { return 0; }
int32_t sdo_write_8bit(uint8_t, uint16_t, uint8_t, uint8_t) { return -98; }
int32_t sdo_write_16bit(uint8_t, uint16_t, uint8_t, uint16_t) { return -98; }
int32_t sdo_write_32bit(uint8_t, uint16_t, uint8_t, uint32_t) { return -98; }
// The three typed reads leave `*value` as the caller had it.
int32_t sdo_read_8bit(uint8_t, uint16_t, uint8_t, uint8_t *) { return -98; }
int32_t sdo_read_16bit(uint8_t, uint16_t, uint8_t, uint16_t *) { return -98; }
int32_t sdo_read_32bit(uint8_t, uint16_t, uint8_t, uint32_t *) { return -98; }
// A string literal with static storage: the caller must neither free nor change it.
const char * sdo_version(void) { return "placeholder"; }
int32_t nmt_start_remote_node(uint8_t) { return -98; }
int32_t nmt_stop_remote_node(uint8_t) { return -98; }
int32_t nmt_enter_preoperational(uint8_t) { return -98; }
int32_t nmt_reset_node(uint8_t) { return -98; }
int32_t nmt_reset_communication(uint8_t) { return -98; }
int32_t lss_switch_mode_global(uint8_t) { return -98; }
int32_t lss_switch_mode_selective(uint32_t, uint32_t, uint32_t, uint32_t) { return -98; }
int32_t lss_configure_node_id(uint8_t) { return -98; }
int32_t lss_configure_bit_timing(uint8_t) { return -98; }
// Returns at once, without the wait of twice the delay that cop_svc_activate_bit_timing makes
// after a successful send.
int32_t lss_activate_bit_timing(uint16_t) { return -98; }
int32_t lss_store_configuration(void) { return -98; }
int32_t lss_inquire_vendor_id(uint32_t *) { return -98; }
int32_t lss_inquire_product_code(uint32_t *) { return -98; }
int32_t lss_inquire_revision_number(uint32_t *) { return -98; }
int32_t lss_inquire_serial_number(uint32_t *) { return -98; }
int32_t lss_inquire_node_id(uint8_t *) { return -98; }
int32_t lss_identify_remote_slaves(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return -98; }
int32_t lss_identify_non_configured_remote_slaves(void) { return -98; }
uint16_t lss_timeout(uint16_t) { return 0; }
const char * lss_version(void) { return "placeholder"; }
int32_t lmt_switch_mode_global(uint8_t) { return -98; }
int32_t lmt_switch_mode_selective(const char *, const char *, const char *) { return -98; }
int32_t lmt_configure_node_id(uint8_t) { return -98; }
int32_t lmt_configure_bit_timing(uint8_t, uint8_t) { return -98; }
int32_t lmt_activate_bit_timing(uint16_t) { return -98; }
int32_t lmt_store_configuration(void) { return -98; }
// Not even a terminating zero is stored, so the caller's buffer is no valid string unless it was
// one before.
int32_t lmt_inquire_manufacturer_name(char *) { return -98; }
int32_t lmt_inquire_product_name(char *) { return -98; }
int32_t lmt_inquire_serial_number(char *) { return -98; }
int32_t lmt_identify_remote_slaves(const char *, const char *, const char *, const char *) { return -98; }
uint16_t lmt_timeout(uint16_t) { return 0; }
const char * lmt_version(void) { return "placeholder"; }
}
