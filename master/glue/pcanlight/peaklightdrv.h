/* Public interface of the driver library libpeaklightdrv.so: the CANopen
 * master core (frame, SDO, NMT, LSS, LMT) over PEAK's PCAN-Light board
 * libraries, plus the board table and the bit rate of the PCAN-Light glue.
 * masterapi binds these names; programs may also load the library directly. */
#ifndef FERRULE_MASTER_GLUE_PCANLIGHT_PEAKLIGHTDRV_H
#define FERRULE_MASTER_GLUE_PCANLIGHT_PEAKLIGHTDRV_H

#include "master/cop_api.h"
#include "master/cop_lmt.h"
#include "master/cop_lss.h"
#include "master/cop_nms.h"
#include "master/cop_sdo.h"
#include "master/glue/pcanlight/pcan_ctrl.h"

#endif
