/* Public interface of the driver library libvectordrv.so: the CANopen
 * master core (frame, SDO, NMT, LSS, LMT) over an XL driver library, plus
 * the board table and the bit rate of the Vector XL glue.
 * masterapi binds these names; programs may also load the library directly. */
#ifndef FERRULE_MASTER_GLUE_VECTOR_VECTORDRV_H
#define FERRULE_MASTER_GLUE_VECTOR_VECTORDRV_H

#include "master/cop_api.h"
#include "master/cop_lmt.h"
#include "master/cop_lss.h"
#include "master/cop_nms.h"
#include "master/cop_sdo.h"
#include "master/glue/vector/vxl_ctrl.h"

#endif
