/* PEAK's own PCAN-Basic library for Linux, taken ahead of ferrule's
 * stand-in wherever a PCAN-Basic library is used (the PCAN-Basic glue and
 * the board catalogue's probe).
 *
 * PEAK installs its library as libpcanbasic.so; ferrule's stand-in is
 * libPCANBasic.so beside the driver.  $FERRULE_PCANBASIC_LIBRARY names the
 * file to try instead of libpcanbasic.so (a name for the loader's search or
 * a path); set but empty, PEAK's library is not tried and the stand-in
 * serves. */
#ifndef FERRULE_PLATFORM_VENDORS_PCANBASIC_PCAN_VENDOR_LIB_H
#define FERRULE_PLATFORM_VENDORS_PCANBASIC_PCAN_VENDOR_LIB_H

#include "platform/dynlib.h"

#include <stdlib.h>

#define PCB_VENDOR_LIBRARY "libpcanbasic.so"
#define PCB_VENDOR_LIBRARY_VAR "FERRULE_PCANBASIC_LIBRARY"

/* Loads PEAK's library when the loader finds it: the handle (unload it with
 * plat_lib_close), or NULL when it is not installed or not wanted. */
static inline void *pcb_open_vendor_library(void) {
    const char *file = getenv(PCB_VENDOR_LIBRARY_VAR);
    if (file == NULL) file = PCB_VENDOR_LIBRARY;
    if (file[0] == '\0') return NULL;
    return plat_lib_open_exact(file, NULL);
}

#endif
