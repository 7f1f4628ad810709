/* Public interface of the driver library libpeakbasicdrv.so: the CANopen
 * master core (frame, SDO, NMT, LSS, LMT) over PEAK's PCAN-Basic library,
 * plus the board table and the bit rate of the PCAN-Basic glue.
 * masterapi binds these names; programs may also load the library directly. */
#ifndef FERRULE_MASTER_GLUE_PCAN_PEAKBASICDRV_H
#define FERRULE_MASTER_GLUE_PCAN_PEAKBASICDRV_H

#include "master/cop_api.h"
#include "master/cop_lmt.h"
#include "master/cop_lss.h"
#include "master/cop_nms.h"
#include "master/cop_sdo.h"
#include "master/glue/pcan/pcan_ctrl.h"

#endif
