/* Operating-system error texts, always in US English whatever the locale. */
#ifndef FERRULE_PLATFORM_SYSERR_H
#define FERRULE_PLATFORM_SYSERR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the text of system error number `err` into `buf` (always
 * terminated) and returns `buf`.  Unknown numbers give "Unknown error N". */
const char *plat_strerror(int err, char *buf, size_t size);

#ifdef __cplusplus
}
#endif
#endif
