/* Base64 (RFC 4648, standard alphabet) for the domain values of the TCP
 * gateway protocol: encoding of written data, the lenient decoding of
 * replies.  Used by the gateway client and by ferrule-gateway. */
#ifndef FERRULE_GATEWAYS_TCP_BASE64_H
#define FERRULE_GATEWAYS_TCP_BASE64_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Number of characters that b64_encode writes for `length` bytes, padding
 * included (4 for every started group of 3 bytes). */
size_t b64_encoded_size(size_t length);

/* Writes the Base64 text of `length` bytes of `data` to `out`: complete
 * groups of four characters, a final group of one byte as two characters
 * and "==", of two bytes as three characters and "=".  At most `room`
 * characters are written, without a terminating NUL.  Returns the number of
 * characters written. */
size_t b64_encode(const uint8_t *data, size_t length, char *out, size_t room);

/* Decodes the run of alphabet characters at the start of `text` (after
 * blanks), as the gateway client reads a domain value:
 *   - every complete group of four characters gives three bytes;
 *   - a final group of three or two characters gives two or one bytes, and
 *     one byte more when the low bits of its last character that carry no
 *     whole byte are not zero;
 *   - a single final character gives one byte holding its six bits in the
 *     high part.
 * Bytes are stored from out[0] on while they fit `size` (nothing for a size
 * of 0 or less); the rest are dropped.  Returns the number of bytes stored.
 * `*total` (when given) receives the number of bytes the text decodes to;
 * `*end` (when given) points after the run and the "=" characters that
 * follow it. */
int b64_decode(const char *text, uint8_t *out, int size, size_t *total, const char **end);

#ifdef __cplusplus
}
#endif
#endif
