/* LSS master services (CiA DSP-305) on 7E5h (master) / 7E4h (slave).
 *
 * Results: 0 success, a positive error code reported by the slave
 * (configure and store services, 1 to 255), or a negative core error code
 * (-50 no answer in time, -60 answer of wrong length, -70 unexpected command
 * specifier, -99 null output pointer, and the controller failures).  Every
 * service stores its result in the frame's last error.
 */
#ifndef FERRULE_MASTER_COP_LSS_H
#define FERRULE_MASTER_COP_LSS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Send-only: 04h mode (0 operation, 1 configuration).  Same service as
 * lmt_switch_mode_global. */
int32_t lss_switch_mode_global(uint8_t mode);
/* 40h..43h with the four address values, then waits for 44h. */
int32_t lss_switch_mode_selective(uint32_t vendor, uint32_t product, uint32_t revision,
                                  uint32_t serial);
int32_t lss_configure_node_id(uint8_t node);
/* 13h, table 0, `index` (CiA bit-timing index). */
int32_t lss_configure_bit_timing(uint8_t index);
/* Send-only: 15h with the switch delay, then waits 2 x delay ms.  Same
 * service as lmt_activate_bit_timing. */
int32_t lss_activate_bit_timing(uint16_t delay);
int32_t lss_store_configuration(void);
int32_t lss_inquire_vendor_id(uint32_t *value);
int32_t lss_inquire_product_code(uint32_t *value);
int32_t lss_inquire_revision_number(uint32_t *value);
int32_t lss_inquire_serial_number(uint32_t *value);
int32_t lss_inquire_node_id(uint8_t *node);
/* Send-only: 46h..4Bh with the address bounds; answers go to the queue. */
int32_t lss_identify_remote_slaves(uint32_t vendor, uint32_t product, uint32_t revision_low,
                                   uint32_t revision_high, uint32_t serial_low,
                                   uint32_t serial_high);
/* Send-only: 4Ch; answers go to the queue. */
int32_t lss_identify_non_configured_remote_slaves(void);
/* Fastscan: finds the non-configured slave (no node-id, waiting state)
 * with the smallest identity and leaves it in configuration state, so that
 * its node-id and bit timing can be configured.  identity[0..3] receives
 * vendor, product, revision and serial number.  Every probe listens
 * `window_ms` (0: LSS_FASTSCAN_WINDOW_MS) for answers.  A word whose
 * confirmation goes unanswered is scanned again with a window twice and
 * four times as long.  0 found, -50 no non-configured slave answered, -70
 * the scan ended early: a word stayed unconfirmed (the slave answers too
 * late or went silent), -71 two devices confirmed the identity found
 * (identity[] receives it; both are in configuration state), -99 null
 * identity.
 * `probes` (may be NULL) receives the probes sent: 1 + 4 x 33 for a
 * complete scan without repetition. */
#define LSS_FASTSCAN_WINDOW_MS 20u
int32_t lss_fastscan(uint16_t window_ms, uint32_t *identity, uint32_t *probes);
/* Sets the time-out of one answer (default 500 ms); returns the previous. */
uint16_t lss_timeout(uint16_t ms);
const char *lss_version(void);

#ifdef __cplusplus
}
#endif
#endif
