/* SocketCAN controller glue: the hardware access of the master core over
 * the CAN transport (platform/can_transport.h), with no vendor library in
 * between.  Board type: the kernel's index of a CAN network interface
 * (what `ip link` shows before the name), or 0 for the default transport
 * ($FERRULE_CAN_TRANSPORT, else the virtual bus "default").  The board
 * parameter record is not used and may be null. */
#ifndef FERRULE_MASTER_GLUE_SOCKETCAN_SOCK_CTRL_H
#define FERRULE_MASTER_GLUE_SOCKETCAN_SOCK_CTRL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of the glue (-601 to -699). */
#define SOCK_ERR_NO_INTERFACE (-601) /* no such network interface (removed, unplugged) */
#define SOCK_ERR_NOT_CAN (-602)      /* the interface is not a CAN interface */
#define SOCK_ERR_DOWN (-603)         /* the interface is down */
#define SOCK_ERR_DENIED (-604)       /* a change the program may not make (CAP_NET_ADMIN) */
#define SOCK_ERR_BITRATE (-605)      /* the interface refused the bit rate */
#define SOCK_ERR_NO_SOCKETCAN (-606) /* the kernel has no SocketCAN */
#define SOCK_ERR_BOARD (-690)        /* board type that names no interface */
#define SOCK_ERR_OTHER (-699)        /* any other failure of the transport */

/* Baud-rate index of the last successful start; FFh before any. */
extern uint8_t socketcan_baudrate;

/* The glue's own account of failure `code` (which interface, which rate,
 * the command that helps), or null when the last failure of the glue was
 * another code.  The text lives until the next failure. */
const char *drv_error_detail(int32_t code);

/* Restarts a bus-off controller (the kernel's restart, or the interface
 * down and up; needs CAP_NET_ADMIN): 0 or an error code of the glue. */
int32_t drv_bus_restart(void);

#ifdef __cplusplus
}
#endif
#endif
