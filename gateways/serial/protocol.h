/* Frame protocol of serialgatedrv: one message at a time between the host
 * and the serial converter, over a port of the serial port layer.  A request
 * frame is answered with ACK (or NAK); an ENQ is answered with the reply
 * frame (or NAK while the reply is not ready); the host ends every exchange
 * with EOT.  Frames, control characters and error codes: brisk_proto.h.
 *
 * Each attempt of an exchange starts with a purge of the port and runs
 * against one deadline, the comm time-out (default 100 ms); an exchange has
 * at most the repeat count of attempts (default 1).  Both settings keep
 * their values for the life of the library.  One exchange at a time.
 */
#ifndef FERRULE_GATEWAYS_SERIAL_PROTOCOL_H
#define FERRULE_GATEWAYS_SERIAL_PROTOCOL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens port `index` (0 = COM1) at `rate` bit/s.  1, or 0 with error -99
 * (also when a port is already open). */
int32_t frame_open(int32_t index, uint32_t rate);
/* Closes the port.  1, or 0 with error -99. */
int32_t frame_close(void);
/* Sends `length` payload bytes (at most BRISK_PAYLOAD_MAX) as a request
 * frame; 1 when the converter acknowledged it, else 0 with the error. */
int32_t frame_send(const uint8_t *payload, int32_t length);
/* As frame_send, but the EOT that ends an acknowledged request is left
 * pending: the next frame_receive writes it together with its ENQ (the same
 * bytes on the line in one write); any other exchange, frame_end or
 * frame_close writes it first.  For a request whose reply is asked for at
 * once. */
int32_t frame_request(const uint8_t *payload, int32_t length);
/* Writes a pending EOT now (nothing when none is pending). */
void frame_end(void);
/* Asks for the reply frame and stores its unescaped payload in `buffer`
 * (room for `capacity` bytes), its length in `*count`.  1 when a frame with
 * a correct CRC arrived, else 0 with the error and `*count` 0. */
int32_t frame_receive(uint8_t *buffer, int32_t *count, int32_t capacity);
/* Comm time-out in ms: returns the previous value; 0 changes nothing. */
uint16_t frame_set_timeout(uint16_t ms);
/* Repeat count: returns the previous value; 0 or less changes nothing. */
int32_t frame_set_repeat(int32_t count);
/* The last protocol error (0 none, BRISK_FRAME_...). */
int32_t frame_error(void);
/* Index of the open port, -1 when none. */
int32_t frame_port(void);
/* Version text of the module. */
const char *frame_version(void);

#ifdef __cplusplus
}
#endif
#endif
