/* Reading the replies of a CiA 309-3 ASCII gateway: the word scanner, the
 * number and text syntax and the seven evaluators that turn a reply line
 * into a service's result code and out-values.  Internal to the TCP gateway
 * client (and shared with ferrule-gateway for the number syntax).
 *
 * A reply line: blanks, "[", blanks, the sequence number, blanks, "]", then
 * the body after blanks.  Blanks are space and tab; the line ends at its
 * NUL; what follows the part an evaluator needs (CR LF included) is ignored.
 *
 * Result codes: 0 success; 4 the gateway reported an SDO abort (its code goes
 * to *last_abort); -30 the gateway's receive queue is empty; -70 the reply
 * does not fit the grammar; -94 an out-value address needed for the reply's
 * data is null; -600 - n the gateway reported error n (100 to 103 give -700
 * to -703). */
#ifndef FERRULE_GATEWAYS_TCP_TCP_EVAL_H
#define FERRULE_GATEWAYS_TCP_TCP_EVAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Base of the codes for gateway error numbers: -600 - n. */
#define TCP_ERR_GATEWAY_BASE (-600)
/* Error numbers from this value on are SDO abort codes. */
#define TCP_ABORT_FIRST 0x05000000

/* Codes of the word scanner.  Short forms share the code of their long form
 * (comm, exec, preop, p, r, recv, w); "e" shares the code of "error". */
enum tcp_word {
    TCP_WORD_NONE = 0,
    TCP_WORD_B,
    TCP_WORD_COMMUNICATION,
    TCP_WORD_COPYRIGHT,
    TCP_WORD_DISABLE,
    TCP_WORD_D,
    TCP_WORD_EMCY,
    TCP_WORD_ENABLE,
    TCP_WORD_ERROR,
    TCP_WORD_EVENT,
    TCP_WORD_EXECUTE,
    TCP_WORD_EXIT,
    TCP_WORD_FIRMWARE,
    TCP_WORD_GUARDING,
    TCP_WORD_HARDWARE,
    TCP_WORD_HEARTBEAT,
    TCP_WORD_I8,
    TCP_WORD_I16,
    TCP_WORD_I24,
    TCP_WORD_I32,
    TCP_WORD_I40,
    TCP_WORD_I48,
    TCP_WORD_I56,
    TCP_WORD_I64,
    TCP_WORD_ID,
    TCP_WORD_INFO,
    TCP_WORD_INIT,
    TCP_WORD_NETWORK,
    TCP_WORD_NODE,
    TCP_WORD_OK,
    TCP_WORD_OS,
    TCP_WORD_PDO,
    TCP_WORD_PREOPERATIONAL,
    TCP_WORD_R32,
    TCP_WORD_R64,
    TCP_WORD_READ,
    TCP_WORD_RECEIVE,
    TCP_WORD_RESTORE,
    TCP_WORD_RESET,
    TCP_WORD_RPDO,
    TCP_WORD_RTR,
    TCP_WORD_SDO_TIMEOUT,
    TCP_WORD_SET,
    TCP_WORD_SEND,
    TCP_WORD_SOFTWARE,
    TCP_WORD_START,
    TCP_WORD_STOP,
    TCP_WORD_STORE,
    TCP_WORD_SYNC,
    TCP_WORD_TD,
    TCP_WORD_TPDO,
    TCP_WORD_T,
    TCP_WORD_U8,
    TCP_WORD_U16,
    TCP_WORD_U24,
    TCP_WORD_U32,
    TCP_WORD_U40,
    TCP_WORD_U48,
    TCP_WORD_U56,
    TCP_WORD_U64,
    TCP_WORD_USER,
    TCP_WORD_US,
    TCP_WORD_VERSION,
    TCP_WORD_VS,
    TCP_WORD_WAIT,
    TCP_WORD_WRITE
};

/* Skips blanks, then compares the text without regard to case with the
 * scanner's words in their fixed order, each as a prefix; the first word
 * that the text begins with wins and *text moves past that word only.
 * TCP_WORD_NONE (and *text after the blanks) when no word fits. */
int tcp_scan_word(const char **text);

/* Reads a number after blanks: "0x"/"0X" and hexadecimal digits (at most
 * bits/4 significant digits), "0" and octal digits (the value must fit in
 * `bits`; "8" or "9" ends the number), or decimal digits up to the type's
 * maximum; signed types also "-" or "+" and decimal digits down to the
 * type's minimum.  Hexadecimal and octal numbers give the bit pattern, sign
 * extended for signed types.  `bits` is 8 to 64.  Stores the value (as a
 * 64-bit pattern, also when invalid), moves *text to the first character
 * that is not a digit of the number's base and returns 1 for a valid
 * number, 0 otherwise. */
int tcp_number(const char **text, int bits, int is_signed, uint64_t *value);

/* Reads the sequence number of a line as the transport does: the line must
 * begin with "[" and an integer (decimal, "0x" hexadecimal or "0" octal,
 * optionally signed, blanks before the digits).  0 when it does not. */
int64_t tcp_line_sequence(const char *line);

/* The evaluators.  `last_abort` receives an abort code, or 0 where the
 * reply carries data. */
int32_t tcp_eval_plain(const char *line);
int32_t tcp_eval_write(const char *line, uint32_t *last_abort);
/* `value` points to an integer of `bits` (8, 16 or 32) bits. */
int32_t tcp_eval_number(const char *line, int bits, int is_signed, void *value,
                        uint32_t *last_abort);
int32_t tcp_eval_domain(const char *line, int16_t *length, uint8_t *data, int16_t size,
                        uint32_t *last_abort);
int32_t tcp_eval_text(const char *line, char *buffer, int16_t size, uint32_t *last_abort);
int32_t tcp_eval_message(const char *line, uint16_t *id, int16_t *length, uint8_t *data);
/* `*length` holds the requested length on entry. */
int32_t tcp_eval_remote(const char *line, int16_t *length, uint8_t *data);

#ifdef __cplusplus
}
#endif
#endif
