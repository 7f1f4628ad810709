/* Public interface of the driver library libsocketcandrv.so: the CANopen
 * master core (frame, SDO, NMT, LSS, LMT) over Linux SocketCAN (or the
 * virtual bus), plus the glue's bit rate, error detail and bus restart.
 * masterapi binds these names; programs may also load the library directly. */
#ifndef FERRULE_MASTER_GLUE_SOCKETCAN_SOCKETCANDRV_H
#define FERRULE_MASTER_GLUE_SOCKETCAN_SOCKETCANDRV_H

#include "master/cop_api.h"
#include "master/cop_lmt.h"
#include "master/cop_lss.h"
#include "master/cop_nms.h"
#include "master/cop_sdo.h"
#include "master/glue/socketcan/sock_ctrl.h"

#endif
