/* NMT master commands: 000h [command specifier, node-id], send only. */
#include "master/cop_nms.h"

#include "master/cop_svc.h"

namespace {

int32_t nmt_command(uint8_t cs, uint8_t node) {
    if (node > 127) return cop_svc_result(-90);
    cop_svc_buffer[0] = cs;
    cop_svc_buffer[1] = node;
    return cop_svc_result(cop_transmit(0, 2, cop_svc_buffer));
}

} // namespace

extern "C" {

int32_t nmt_start_remote_node(uint8_t node) { return nmt_command(0x01, node); }
int32_t nmt_stop_remote_node(uint8_t node) { return nmt_command(0x02, node); }
int32_t nmt_enter_preoperational(uint8_t node) { return nmt_command(0x80, node); }
int32_t nmt_reset_node(uint8_t node) { return nmt_command(0x81, node); }
int32_t nmt_reset_communication(uint8_t node) { return nmt_command(0x82, node); }

} // extern "C"
