/* Frames as text, in the notation of the bus tool:
 *   123#11223344      standard frame (up to 3 hex digits), 0 to 8 data bytes
 *   1ABCDEF0#00.11    extended frame (4 to 8 hex digits); "." may separate bytes
 *   701#R  701#R2     remote request, optional requested length 0 to 8
 * An error frame of the controller is printed (never parsed) as
 *   ERR 040  [8]  00 00 00 00 00 00 00 00   (error class in hex, detail bytes)
 */
#ifndef FERRULE_TOOLS_BUS_FRAME_TEXT_H
#define FERRULE_TOOLS_BUS_FRAME_TEXT_H

#include "platform/can_transport.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Parses `text` into `frame`.  0, or -1 with a short reason in `why`. */
int frame_parse(const char *text, fcan_frame *frame, char *why, size_t why_size);

/* Formats the identifier, "[len]" and the data bytes (or "R" for a remote
 * request) the way `ferrule-bus dump` prints them.  Returns `buf`. */
const char *frame_format(const fcan_frame *frame, char *buf, size_t size);

#ifdef __cplusplus
}
#endif
#endif
