/* PCAN-Light style board libraries, as the PCAN-Light controller glue uses
 * them: one library per board kind (libpcan_isa.so, libpcan_2isa.so,
 * libpcan_dng.so, libpcan_dnp.so, libpcan_pci.so, libpcan_2pci.so,
 * libpcan_pcc.so, libpcan_2pcc.so, libpcan_usb.so), each exporting the same
 * functions under the prefix CAN_ (first channel of a board kind) or CAN2_
 * (second channel).  On this platform they are ferrule's own stand-ins over
 * a CAN transport, see docs/drivers.md.
 *
 * Status words, message types and the message record are those of
 * PCANBasic.h.  The glue binds the functions by name, so only their types
 * are declared here.
 */
#ifndef FERRULE_VENDOR_PCANLIGHT_H
#define FERRULE_VENDOR_PCANLIGHT_H

#include "platform/vendors/pcanbasic/PCANBasic.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Init of a plug-and-play board: bit-timing word, message type (0:
 * standard frames). */
typedef uint32_t (*pcl_init_pnp_fn)(uint16_t btr0btr1, int msgtype);
/* Init of a board that needs its port and interrupt. */
typedef uint32_t (*pcl_init_fn)(uint16_t btr0btr1, int msgtype, int hwtype, uint32_t ioport,
                                uint16_t interrupt);
typedef uint32_t (*pcl_void_fn)(void);        /* Close, Status, ResetClient */
typedef uint32_t (*pcl_msg_fn)(pcb_msg *msg); /* Write, Read */
/* Writes the version text (at most 255 characters and the terminator). */
typedef uint32_t (*pcl_version_fn)(char *buffer);
/* Extension of the stand-ins (looked up optionally, prefix + "WaitForMessage"):
 * sleeps until a message can be read or `timeout_us` passes; PCB_OK or
 * PCB_QRCVEMPTY. */
typedef uint32_t (*pcl_wait_fn)(int64_t timeout_us);

/* Length of the buffer VersionInfo writes. */
#define PCL_VERSION_SIZE 256

#ifdef __cplusplus
}
#endif
#endif
