/* Public interface of the driver library libixxatdrv.so: the CANopen master
 * core (frame, SDO, NMT, LSS, LMT) over the VCI V2 libraries, plus the
 * board table and the bit rate of the IXXAT VCI V2 glue.  An open writes
 * the chosen board's type and registry key into the board parameter record
 * when one is given.
 * masterapi binds these names; programs may also load the library directly. */
#ifndef FERRULE_MASTER_GLUE_IXXAT_IXXATDRV_H
#define FERRULE_MASTER_GLUE_IXXAT_IXXATDRV_H

#include "master/cop_api.h"
#include "master/cop_lmt.h"
#include "master/cop_lss.h"
#include "master/cop_nms.h"
#include "master/cop_sdo.h"
#include "master/glue/ixxat/vci_ctrl.h"

#endif
