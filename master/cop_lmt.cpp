/* LMT master services: the LSS request/answer procedure with name and
 * BCD serial-number addressing.  The global switch and the bit-timing
 * activation are the LSS implementations, exported under both names. */
#include "master/cop_lmt.h"

#include <string.h>

#include "master/cop_svc.h"

namespace {

// Builds one request at a time in cop_svc_buffer and lets the cop_svc functions send it. An answer
// arrives in that same buffer, so it must be copied out before the next request is put there.
// Requests without an answer use cop_svc_send, inquiries cop_svc_exchange, configure and store
// requests cop_svc_configure. The services share the buffer and this answer time-out in
// milliseconds.
uint16_t lmt_time_out = 500;

/* cs followed by the 7 characters of a name, copied byte for byte. */
void put_name(uint8_t cs, const char *name) {
    cop_svc_put_request(cs);
    memcpy(cop_svc_buffer + 1, name, CO_LMT_NAME_SIZE);
}

/* Two characters per byte: the first in the high nibble; the second less
 * `low_bias` in the low nibble, both truncated to 8 bits. */
void put_packed(uint8_t cs, const char *digits, int low_bias) {
    cop_svc_put_request(cs);
    for (int i = 0; i < 7; ++i) {
        const int hi = static_cast<unsigned char>(digits[2 * i]);
        const int lo = static_cast<unsigned char>(digits[2 * i + 1]) - low_bias;
        // Truncation drops the upper half of the first character, so only the second needs a bias:
        // "12" with 0x30 gives 0x310 | 2 = 0x312, stored as 0x12. With bias 0 the second must
        // already be a value 0 to 9, or its upper bits would mix into the first digit.
        cop_svc_buffer[1 + i] = static_cast<uint8_t>((hi << 4) | lo);
    }
}

// name needs room for CO_LMT_NAME_SIZE characters and stays untouched unless the exchange
// succeeds.
int32_t inquire_name(uint8_t cs, char *name) {
    if (name == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    cop_svc_put_request(cs);
    const int32_t r = cop_svc_exchange(lmt_time_out, cs);
    if (r == COP_OK) memcpy(name, cop_svc_buffer + 1, CO_LMT_NAME_SIZE);
    return cop_svc_result(r);
}

} // namespace

extern "C" {

int32_t lmt_switch_mode_selective(const char *manufacturer, const char *product,
                                  const char *serial) {
    // Checked before the first frame, so a null argument cannot leave the slaves with part of an
    // address.
    if (manufacturer == nullptr || product == nullptr || serial == nullptr)
        return cop_svc_result(COP_ERR_NO_DATA);
    put_name(CO_LMT_CS_SWITCH_SEL_MANUFACTURER, manufacturer);
    int32_t r = cop_svc_send();
    if (r == COP_OK) {
        put_name(CO_LMT_CS_SWITCH_SEL_PRODUCT, product);
        r = cop_svc_send();
    }
    if (r == COP_OK) {
        put_packed(CO_LMT_CS_SWITCH_SEL_SERIAL, serial, 0x30);
        r = cop_svc_send();
    }
    // COP_OK means that the three frames went out; no slave has confirmed the switch.
    return cop_svc_result(r);
}

int32_t lmt_configure_node_id(uint8_t node) {
    cop_svc_put_request(CO_LMT_CS_CFG_NODE_ID);
    cop_svc_buffer[1] = node;
    return cop_svc_configure(lmt_time_out, CO_LMT_CS_CFG_NODE_ID);
}

int32_t lmt_configure_bit_timing(uint8_t table, uint8_t index) {
    cop_svc_put_request(CO_LMT_CS_CFG_BIT_TIMING);
    cop_svc_buffer[1] = table;
    cop_svc_buffer[2] = index;
    return cop_svc_configure(lmt_time_out, CO_LMT_CS_CFG_BIT_TIMING);
}

int32_t lmt_store_configuration(void) {
    cop_svc_put_request(CO_LMT_CS_STORE);
    return cop_svc_configure(lmt_time_out, CO_LMT_CS_STORE);
}

int32_t lmt_inquire_manufacturer_name(char *name) {
    return inquire_name(CO_LMT_CS_INQ_MANUFACTURER, name);
}
int32_t lmt_inquire_product_name(char *name) { return inquire_name(CO_LMT_CS_INQ_PRODUCT, name); }

int32_t lmt_inquire_serial_number(char *serial) {
    if (serial == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    cop_svc_put_request(CO_LMT_CS_INQ_SERIAL);
    const int32_t r = cop_svc_exchange(lmt_time_out, CO_LMT_CS_INQ_SERIAL);
    if (r == COP_OK) {
        // Reverses the packing: 0x42 becomes '4' and '2'. A nibble of 0xA would come out as ':'.
        for (int i = 0; i < 7; ++i) {
            const uint8_t b = cop_svc_buffer[1 + i];
            serial[2 * i] = static_cast<char>((b >> 4) + 0x30);
            serial[2 * i + 1] = static_cast<char>((b & 0x0F) + 0x30);
        }
    }
    return cop_svc_result(r);
}

int32_t lmt_identify_remote_slaves(const char *manufacturer, const char *product,
                                   const char *serial_low, const char *serial_high) {
    if (manufacturer == nullptr || product == nullptr || serial_low == nullptr ||
        serial_high == nullptr)
        return cop_svc_result(COP_ERR_NO_DATA);
    put_name(CO_LMT_CS_ID_MANUFACTURER, manufacturer);
    int32_t r = cop_svc_send();
    if (r == COP_OK) {
        put_name(CO_LMT_CS_ID_PRODUCT, product);
        r = cop_svc_send();
    }
    if (r == COP_OK) {
        // Bias 0, because the bounds are digit values and not the characters that the selective
        // switch takes.
        put_packed(CO_LMT_CS_ID_SERIAL_LOW, serial_low, 0);
        r = cop_svc_send();
    }
    if (r == COP_OK) {
        put_packed(CO_LMT_CS_ID_SERIAL_HIGH, serial_high, 0);
        r = cop_svc_send();
    }
    return cop_svc_result(r);
}

// Applies from the next exchange on; the returned value lets a caller restore the old setting.
uint16_t lmt_timeout(uint16_t ms) {
    const uint16_t previous = lmt_time_out;
    lmt_time_out = ms;
    return previous;
}

const char *lmt_version(void) { return "cop_lmt 1.0 (ferrule LMT master)"; }

} // extern "C"
