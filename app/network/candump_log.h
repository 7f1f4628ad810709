/* can-utils' log format, as `candump -l` writes it and `canplayer`,
 * `log2asc` and python-can's `can.player` read it: one frame a line,
 *
 *   (1436509052.249713) vcan0 123#11223344
 *   (1436509052.250000) vcan0 1ABCDEF0#00.11      (extended: 8 hex digits)
 *   (1436509052.250100) vcan0 701#R               (remote request; 701#R2 with a length)
 *
 * time stamp in seconds since the epoch with six decimals, the interface
 * name, and the frame in the notation of `ferrule-bus send`.  The reader
 * also takes a trailing direction flag (" R", " T") that newer candump
 * writes, and blank lines; CAN FD frames ("##") and every other line are an
 * error that names the line.
 */
#ifndef FERRULE_APP_NETWORK_CANDUMP_LOG_H
#define FERRULE_APP_NETWORK_CANDUMP_LOG_H

#include <cstddef>
#include <string>
#include <vector>

#include "app/network/trace_store.h"

namespace net {

/* One line, with its line feed, into `buf`; returns the length, or 0 when
 * `buf` is too small (64 bytes plus the interface name always suffice). */
size_t candump_format(int64_t time_us, const fcan_frame &frame, const char *iface, char *buf,
                      size_t size);

/* Parses one line (without or with its line feed).  False with a reason in
 * `why` for a malformed line; `iface` (may be null) receives the name. */
bool candump_parse(const char *line, int64_t &time_us, fcan_frame &frame, std::string *iface,
                   std::string &why);

/* Reads a whole log file into `out` (appended; context bytes 0).  False
 * with "FILE: line N: reason" or the system's reason in `err`; then `out`
 * is as it was. */
bool candump_read(const char *path, std::vector<TraceRecord> &out, std::string &err);

/* Writes rows first..last of `store` (inclusive) to `path`, replacing it.
 * False with the reason in `err`; a file cut short is removed. */
bool candump_write(const char *path, const TraceStore &store, size_t first, size_t last,
                   const char *iface, std::string &err);

} // namespace net

#endif
