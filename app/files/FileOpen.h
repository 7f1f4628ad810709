// Opening description files for reading: regular files only, never blocking
// on a FIFO or device.
#ifndef FERRULE_APP_FILES_FILEOPEN_H
#define FERRULE_APP_FILES_FILEOPEN_H

namespace ferrule_files {

// Opens `path` read-only.  Returns the descriptor, or -1 with *err set to
// the system error number (EISDIR for a directory, EINVAL for any other
// file that is not a regular file).
int OpenRegularFile(const char *path, int *err);

} // namespace ferrule_files

#endif
