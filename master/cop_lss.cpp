/* LSS master services: requests on 7E5h, answers on 7E4h, all frames 8
 * bytes (the exchange itself is in cop_svc.cpp, shared with LMT). */
#include "master/cop_lss.h"

#include <string.h>

#include "master/cop_lmt.h"
#include "master/cop_svc.h"

namespace {

// Carries 32-bit identity values and small configuration bytes in requests built in
// cop_svc_buffer, and reads answers back from the same buffer. Addressing services send a run of
// frames, one value each, and stop at the first failed send. Inquiries wait up to this time-out
// for one answer and write the caller's output only on success. Each service ends by passing its
// outcome through cop_svc_result or cop_svc_configure.
uint16_t lss_time_out = 500;

// The value goes low byte first into bytes 1 to 4: 0x12345678 is sent as 78 56 34 12.
void put_u32(uint8_t cs, uint32_t value) {
    cop_svc_put_request(cs);
    co_put_le32(cop_svc_buffer + 1, value);
}

// Valid only right after a successful exchange, before another request overwrites the buffer.
uint32_t get_u32() { return co_get_le32(cop_svc_buffer + 1); }

int32_t inquire_u32(uint8_t cs, uint32_t *value) {
    if (value == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    cop_svc_put_request(cs);
    const int32_t r = cop_svc_exchange(lss_time_out, cs);
    if (r == COP_OK) *value = get_u32();
    return cop_svc_result(r);
}

} // namespace

extern "C" {

// The alias below needs this definition in the same source file, and C linkage so that the symbol
// name matches its string.
int32_t lss_switch_mode_global(uint8_t mode) {
    cop_svc_put_request(CO_LSS_CS_SWITCH_GLOBAL);
    cop_svc_buffer[1] = mode;
    return cop_svc_result(cop_svc_send());
}

/* The LMT name of the same service. */
int32_t lmt_switch_mode_global(uint8_t mode) __attribute__((alias("lss_switch_mode_global")));

int32_t lss_switch_mode_selective(uint32_t vendor, uint32_t product, uint32_t revision,
                                  uint32_t serial) {
    const uint32_t values[3] = {vendor, product, revision};
    for (int i = 0; i < 3; ++i) {
        // The specifiers are consecutive, so the order of values[] matters: vendor 40h, product
        // 41h, revision 42h.
        put_u32(static_cast<uint8_t>(CO_LSS_CS_SWITCH_SEL_VENDOR + i), values[i]);
        const int32_t r = cop_svc_send();
        if (r != COP_OK) return cop_svc_result(r);
    }
    // The serial number stays out of the loop because its frame is the one that gets an answer,
    // under a specifier of its own.
    put_u32(CO_LSS_CS_SWITCH_SEL_SERIAL, serial);
    return cop_svc_result(cop_svc_exchange(lss_time_out, CO_LSS_CS_SWITCH_SEL_RES));
}

int32_t lss_configure_node_id(uint8_t node) {
    cop_svc_put_request(CO_LSS_CS_CFG_NODE_ID);
    cop_svc_buffer[1] = node;
    return cop_svc_configure(lss_time_out, CO_LSS_CS_CFG_NODE_ID);
}

int32_t lss_configure_bit_timing(uint8_t index) {
    cop_svc_put_request(CO_LSS_CS_CFG_BIT_TIMING);
    // The table is fixed here; lmt_configure_bit_timing lets the caller choose it.
    cop_svc_buffer[1] = CO_LSS_BT_TABLE_STANDARD;
    cop_svc_buffer[2] = index;
    return cop_svc_configure(lss_time_out, CO_LSS_CS_CFG_BIT_TIMING);
}

int32_t lss_activate_bit_timing(uint16_t delay) {
    return cop_svc_result(cop_svc_activate_bit_timing(delay));
}

/* The LMT name of the same service. */
int32_t lmt_activate_bit_timing(uint16_t delay) __attribute__((alias("lss_activate_bit_timing")));

int32_t lss_store_configuration(void) {
    cop_svc_put_request(CO_LSS_CS_STORE);
    return cop_svc_configure(lss_time_out, CO_LSS_CS_STORE);
}

int32_t lss_inquire_vendor_id(uint32_t *value) { return inquire_u32(CO_LSS_CS_INQ_VENDOR, value); }
int32_t lss_inquire_product_code(uint32_t *value) {
    return inquire_u32(CO_LSS_CS_INQ_PRODUCT, value);
}
int32_t lss_inquire_revision_number(uint32_t *value) {
    return inquire_u32(CO_LSS_CS_INQ_REVISION, value);
}
int32_t lss_inquire_serial_number(uint32_t *value) {
    return inquire_u32(CO_LSS_CS_INQ_SERIAL, value);
}

int32_t lss_inquire_node_id(uint8_t *node) {
    if (node == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    cop_svc_put_request(CO_LSS_CS_INQ_NODE_ID);
    const int32_t r = cop_svc_exchange(lss_time_out, CO_LSS_CS_INQ_NODE_ID);
    if (r == COP_OK) *node = cop_svc_buffer[1];
    return cop_svc_result(r);
}

int32_t lss_identify_remote_slaves(uint32_t vendor, uint32_t product, uint32_t revision_low,
                                   uint32_t revision_high, uint32_t serial_low,
                                   uint32_t serial_high) {
    const uint32_t values[6] = {vendor,        product,    revision_low,
                                revision_high, serial_low, serial_high};
    for (int i = 0; i < 6; ++i) {
        // Again the order of values[] picks the specifier: revision_low (i = 2) goes out as 48h,
        // serial_high (i = 5) as 4Bh.
        put_u32(static_cast<uint8_t>(CO_LSS_CS_ID_VENDOR + i), values[i]);
        const int32_t r = cop_svc_send();
        if (r != COP_OK) return cop_svc_result(r);
    }
    // All six frames were sent; this does not tell whether a slave matched.
    return cop_svc_result(0);
}

int32_t lss_identify_non_configured_remote_slaves(void) {
    cop_svc_put_request(CO_LSS_CS_ID_NON_CFG);
    return cop_svc_result(cop_svc_send());
}

// Separate from the LMT time-out, and not used by lss_fastscan, which listens for its own window.
uint16_t lss_timeout(uint16_t ms) {
    const uint16_t previous = lss_time_out;
    lss_time_out = ms;
    return previous;
}

const char *lss_version(void) { return "cop_lss 1.0 (ferrule LSS master)"; }

} // extern "C"
