/* LMT master services (CiA DS-205) on 7E5h (master) / 7E4h (slave).
 *
 * Results as for the LSS services.  Names are 7 characters without a
 * terminating zero; serial numbers are 14 decimal digit characters (the
 * identify request takes the digits as values 0 to 9).
 */
#ifndef FERRULE_MASTER_COP_LMT_H
#define FERRULE_MASTER_COP_LMT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Same service as lss_switch_mode_global. */
int32_t lmt_switch_mode_global(uint8_t mode);
/* Send-only: 01h manufacturer name, 02h product name, 03h serial (BCD). */
int32_t lmt_switch_mode_selective(const char *manufacturer, const char *product,
                                  const char *serial);
int32_t lmt_configure_node_id(uint8_t node);
int32_t lmt_configure_bit_timing(uint8_t table, uint8_t index);
/* Same service as lss_activate_bit_timing. */
int32_t lmt_activate_bit_timing(uint16_t delay);
int32_t lmt_store_configuration(void);
/* Outputs: 7 characters (names) or 14 characters (serial), no zero added. */
int32_t lmt_inquire_manufacturer_name(char *name);
int32_t lmt_inquire_product_name(char *name);
int32_t lmt_inquire_serial_number(char *serial);
/* Send-only: 05h..08h; serial bounds are 14 digit values 0 to 9 each. */
int32_t lmt_identify_remote_slaves(const char *manufacturer, const char *product,
                                   const char *serial_low, const char *serial_high);
uint16_t lmt_timeout(uint16_t ms);
const char *lmt_version(void);

#ifdef __cplusplus
}
#endif
#endif
