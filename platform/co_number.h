/* Numbers as device description files write them, with $NODEID.
 *
 * One parser for every reader of such texts (the device simulator's object
 * dictionary today; the model's readers keep $NODEID texts as written).
 * Accepted: decimal, octal (leading 0) and hexadecimal (0x) terms, each with
 * optional signs, summed in any order with $NODEID in any letter case:
 * "0x180", "-1", "$NODEID+0x180", "0x180 + $nodeid".  The result is the
 * two's-complement bit pattern in 64 bits; a term beyond 64 bits, an
 * operator without operand or two operands in a row fail.
 */
#ifndef FERRULE_PLATFORM_CO_NUMBER_H
#define FERRULE_PLATFORM_CO_NUMBER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the `length` bytes at `text` (blanks around are skipped); $NODEID
 * stands for `node_id`.  1 with *value set, 0 when the text is no number. */
int co_parse_number(const char *text, size_t length, uint8_t node_id, uint64_t *value);

/* The same text as an exact value, for range checks: its magnitude and
 * sign ("-1" gives 1 and negative, "0xFFFFFFFFFFFFFFFF" 2^64-1).  0 when
 * the text is no number or the sum lies beyond 64 bits either way. */
int co_parse_number_exact(const char *text, size_t length, uint8_t node_id,
                          uint64_t *magnitude, int *negative);

#ifdef __cplusplus
}
#endif
#endif
