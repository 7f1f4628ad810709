/* can-utils' log format, as `candump -l` writes it and `canplayer`,
 * `log2asc` and python-can's `can.player` read it: one frame a line,
 *
 *   (1436509052.249713) vcan0 123#11223344
 *   (1436509052.250000) vcan0 1ABCDEF0#00.11      (extended: 8 hex digits)
 *   (1436509052.250100) vcan0 701#R               (remote request; 701#R2 with a length)
 *   (1436509052.250200) vcan0 20000004#0004000000000000   (error frame)
 *
 * time stamp in seconds since the epoch with six decimals, the interface
 * name, and the frame in the notation of `ferrule-bus send`.  An error
 * frame is written as candump writes it: the error class with the error
 * flag (20000000h) as an 8-digit identifier, and the eight detail bytes.
 * The reader also takes a trailing direction flag (" R", " T": a frame this
 * program sent) that newer candump writes, and blank lines.  Lines it
 * cannot take (CAN FD "##", CAN XL "###", anything malformed) are skipped
 * and counted, so that one bad line does not cost the rest of the file.
 */
#ifndef FERRULE_APP_NETWORK_CANDUMP_LOG_H
#define FERRULE_APP_NETWORK_CANDUMP_LOG_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/network/trace_store.h"

namespace net {

/* One line, with its line feed, into `buf`; returns the length, or 0 when
 * `buf` is too small (64 bytes plus the interface name always suffice).
 * Blanks and control characters in the name become '_' (a name with a
 * space would make a line no reader takes). */
size_t candump_format(int64_t time_us, const fcan_frame &frame, const char *iface, char *buf,
                      size_t size);

/* Parses one line (without or with its line feed).  False with a reason in
 * `why` for a malformed line; `iface` (may be null) receives the name. */
bool candump_parse(const char *line, int64_t &time_us, fcan_frame &frame, std::string *iface,
                   std::string &why);
/* The same into a record: `sent` is set for a line marked " T". */
bool candump_parse(const char *line, TraceRecord &record, std::string *iface, std::string &why);

/* The lines a reader skipped: how many, and the first one's number and
 * reason. */
struct CandumpSkips {
    uint64_t lines = 0;
    unsigned long first_line = 0;
    std::string first_reason;
};

/* "FILE: 2 lines skipped (first: line 7: CAN FD frames are not read)", or
 * "" when nothing was skipped. */
std::string candump_skip_text(const char *path, const CandumpSkips &skips);

/* Reads a log file line by line, handing each frame to `take` in order
 * (context bytes 0), without holding the file: a caller keeps what it
 * wants.  Lines that cannot be read are counted in `skips`.  False only
 * when the file cannot be opened or read, with the system's reason in
 * `err` (frames handed on before a read error stay handed on). */
bool candump_read_each(const char *path, const std::function<void(const TraceRecord &)> &take,
                       CandumpSkips &skips, std::string &err);

/* Reads a whole log file into `out` (appended).  As candump_read_each;
 * on failure `out` is as it was. */
bool candump_read(const char *path, std::vector<TraceRecord> &out, CandumpSkips &skips,
                  std::string &err);

/* Writes rows first..last of `store` (inclusive; first > last or an empty
 * store: an empty log) to `path` through a temporary file renamed over it,
 * so that a failed save leaves the old file as it was.  A target that is
 * not a regular file (a device, a FIFO) is refused.  False with the reason
 * in `err`. */
bool candump_write(const char *path, const TraceStore &store, size_t first, size_t last,
                   const char *iface, std::string &err);

} // namespace net

#endif
