/* NMT master commands (CiA 301): one node (1 to 127) or all nodes (0).
 * Each sends 000h [command, node] and returns 0, -90 for a node-id above
 * 127, or the failure of the transmission.  The result is also stored in
 * the frame's last error. */
#ifndef FERRULE_MASTER_COP_NMS_H
#define FERRULE_MASTER_COP_NMS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t nmt_start_remote_node(uint8_t node);
int32_t nmt_stop_remote_node(uint8_t node);
int32_t nmt_enter_preoperational(uint8_t node);
int32_t nmt_reset_node(uint8_t node);
int32_t nmt_reset_communication(uint8_t node);

#ifdef __cplusplus
}
#endif
#endif
