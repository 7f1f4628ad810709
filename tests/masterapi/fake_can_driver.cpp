// A CAN driver library for masterapi tests: every entry of the lower-case
// core interface (one left out with FAKE_OMIT_LMT_VERSION), each logging its
// call into fake_log.  cop_init answers $FAKE_COP_INIT_RESULT (default 0).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
char fake_log[4096];
}

static void note(const char *text) {
    const size_t used = strlen(fake_log);
    snprintf(fake_log + used, sizeof fake_log - used, "%s;", text);
}

static int32_t env_result(const char *name, int32_t fallback) {
    const char *v = getenv(name);
    return v && *v ? static_cast<int32_t>(strtol(v, nullptr, 0)) : fallback;
}

#define SIMPLE(ret, name, params, value) \
    ret name params {                    \
        note(#name);                     \
        return value;                    \
    }

extern "C" {
int32_t cop_init(int32_t board, const void *param, uint8_t baudrate) {
    char text[96];
    snprintf(text, sizeof text, "cop_init(%d,%s,%u)", board, param ? "param" : "null", baudrate);
    note(text);
    return env_result("FAKE_COP_INIT_RESULT", 0);
}
int32_t cop_reset(uint8_t baudrate) {
    char text[32];
    snprintf(text, sizeof text, "cop_reset(%u)", baudrate);
    note(text);
    return 0;
}
SIMPLE(int32_t, cop_exit, (void), env_result("FAKE_COP_EXIT_RESULT", 0))
SIMPLE(int32_t, sdo_write, (uint8_t, uint16_t, uint8_t, int16_t, const uint8_t *), 0)
SIMPLE(int32_t, sdo_read, (uint8_t, uint16_t, uint8_t, int16_t *, uint8_t *, int16_t), 0)
SIMPLE(uint16_t, sdo_timeout, (uint16_t), 500)
SIMPLE(int32_t, sdo_write_8bit, (uint8_t, uint16_t, uint8_t, uint8_t), 0)
SIMPLE(int32_t, sdo_read_8bit, (uint8_t, uint16_t, uint8_t, uint8_t *), 0)
SIMPLE(int32_t, sdo_write_16bit, (uint8_t, uint16_t, uint8_t, uint16_t), 0)
SIMPLE(int32_t, sdo_read_16bit, (uint8_t, uint16_t, uint8_t, uint16_t *), 0)
SIMPLE(int32_t, sdo_write_32bit, (uint8_t, uint16_t, uint8_t, uint32_t), 0)
SIMPLE(int32_t, sdo_read_32bit, (uint8_t, uint16_t, uint8_t, uint32_t *), 0)
SIMPLE(int32_t, nmt_start_remote_node, (uint8_t), 0)
SIMPLE(int32_t, nmt_stop_remote_node, (uint8_t), 0)
SIMPLE(int32_t, nmt_enter_preoperational, (uint8_t), 0)
SIMPLE(int32_t, nmt_reset_node, (uint8_t), 0)
SIMPLE(int32_t, nmt_reset_communication, (uint8_t), 0)
SIMPLE(int32_t, lss_switch_mode_global, (uint8_t), 0)
SIMPLE(int32_t, lss_switch_mode_selective, (uint32_t, uint32_t, uint32_t, uint32_t), 0)
SIMPLE(int32_t, lss_configure_node_id, (uint8_t), 0)
SIMPLE(int32_t, lss_configure_bit_timing, (uint8_t), 0)
SIMPLE(int32_t, lss_activate_bit_timing, (uint16_t), 0)
SIMPLE(int32_t, lss_store_configuration, (void), 0)
SIMPLE(int32_t, lss_inquire_vendor_id, (uint32_t *), 0)
SIMPLE(int32_t, lss_inquire_product_code, (uint32_t *), 0)
SIMPLE(int32_t, lss_inquire_revision_number, (uint32_t *), 0)
SIMPLE(int32_t, lss_inquire_serial_number, (uint32_t *), 0)
SIMPLE(int32_t, lss_inquire_node_id, (uint8_t *), 0)
SIMPLE(int32_t, lss_identify_remote_slaves,
       (uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t), 0)
SIMPLE(int32_t, lss_identify_non_configured_remote_slaves, (void), 0)
SIMPLE(uint16_t, lss_timeout, (uint16_t), 500)
SIMPLE(int32_t, lmt_switch_mode_global, (uint8_t), 0)
SIMPLE(int32_t, lmt_switch_mode_selective, (const char *, const char *, const char *), 0)
SIMPLE(int32_t, lmt_configure_node_id, (uint8_t), 0)
SIMPLE(int32_t, lmt_configure_bit_timing, (uint8_t, uint8_t), 0)
SIMPLE(int32_t, lmt_activate_bit_timing, (uint16_t), 0)
SIMPLE(int32_t, lmt_store_configuration, (void), 0)
SIMPLE(int32_t, lmt_inquire_manufacturer_name, (char *), 0)
SIMPLE(int32_t, lmt_inquire_product_name, (char *), 0)
SIMPLE(int32_t, lmt_inquire_serial_number, (char *), 0)
SIMPLE(int32_t, lmt_identify_remote_slaves,
       (const char *, const char *, const char *, const char *), 0)
SIMPLE(uint16_t, lmt_timeout, (uint16_t), 500)
SIMPLE(int32_t, cop_transmit, (int32_t, int16_t, const uint8_t *), 0)
SIMPLE(int32_t, cop_request, (int32_t, int16_t *, uint8_t *), 0)
SIMPLE(int32_t, cop_status, (uint8_t *, uint8_t *), 0)
SIMPLE(int32_t, cop_queue_read, (int32_t *, int16_t *, uint8_t *), -30)
SIMPLE(int32_t, cop_queue_clear, (void), -30)
SIMPLE(int32_t, cop_queue_status, (uint8_t *, uint8_t *), 0)
SIMPLE(const char *, cop_hardware, (void), "fake hardware")
SIMPLE(const char *, cop_software, (void), "fake software")
SIMPLE(const char *, cop_version, (void), "fake CAN driver 1")
SIMPLE(const char *, sdo_version, (void), "fake sdo")
SIMPLE(const char *, lss_version, (void), "fake lss")
#ifndef FAKE_OMIT_LMT_VERSION
SIMPLE(const char *, lmt_version, (void), "fake lmt")
#endif
}
