/* Opening input files: regular files only, never blocking on a FIFO or a
 * device. */
#ifndef FERRULE_PLATFORM_FILEIO_H
#define FERRULE_PLATFORM_FILEIO_H

#ifdef __cplusplus
extern "C" {
#endif

/* Opens `path` read-only (close-on-exec).  Returns the descriptor, or -1
 * with *err set to the system error number (EISDIR for a directory, EINVAL
 * for any other file that is not a regular file). */
int plat_open_regular(const char *path, int *err);

#ifdef __cplusplus
}
#endif
#endif
