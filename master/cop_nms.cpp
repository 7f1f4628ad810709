/* NMT master commands: 000h [command specifier, node-id], send only. */
#include "master/cop_nms.h"

#include "master/cop_svc.h"
#include "platform/co_proto.h"

namespace {

// Sends a two-byte command directly with cop_transmit and records the outcome through
// cop_svc_result. The exported functions differ only in the command they pass. Node 0 is accepted
// because it addresses all nodes, while 128 is refused before the shared buffer changes.
int32_t nmt_command(uint8_t cs, uint8_t node) {
    if (node > CO_NODE_ID_MAX) return cop_svc_result(COP_ERR_NODE);
    cop_svc_buffer[0] = cs;
    cop_svc_buffer[1] = node;
    return cop_svc_result(cop_transmit(CO_COBID_NMT, 2, cop_svc_buffer));
}

} // namespace

extern "C" {

int32_t nmt_start_remote_node(uint8_t node) { return nmt_command(CO_NMT_CS_START, node); }
int32_t nmt_stop_remote_node(uint8_t node) { return nmt_command(CO_NMT_CS_STOP, node); }
int32_t nmt_enter_preoperational(uint8_t node) { return nmt_command(CO_NMT_CS_ENTER_PREOP, node); }
int32_t nmt_reset_node(uint8_t node) { return nmt_command(CO_NMT_CS_RESET_NODE, node); }
int32_t nmt_reset_communication(uint8_t node) { return nmt_command(CO_NMT_CS_RESET_COMM, node); }

} // extern "C"
