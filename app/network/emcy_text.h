/* Texts of emergency messages: the error code's class and meaning from the
 * communication profile's table, and the error register's bits.
 *
 * The texts are static and never null; a code outside the table gets its
 * class's text, a code outside every class "unknown error code". */
#ifndef FERRULE_APP_NETWORK_EMCY_TEXT_H
#define FERRULE_APP_NETWORK_EMCY_TEXT_H

#include <cstddef>
#include <cstdint>

namespace net {

/* The class of an error code: "generic", "current", "voltage",
 * "temperature", "device hardware", "device software", "additional
 * modules", "monitoring", "external", "additional functions", "device
 * specific", "no error", or "unknown class". */
const char *emcy_class_text(uint16_t code);

/* The most specific text the table holds for `code`: the code's own
 * ("CAN overrun (objects lost)"), else its sub-class's ("communication"),
 * else its class's. */
const char *emcy_code_text(uint16_t code);

/* The set bits of an error register by name, comma-separated ("generic,
 * temperature"), or "none".  Returns `buf`. */
const char *emcy_register_text(uint8_t reg, char *buf, size_t size);

} // namespace net

#endif
