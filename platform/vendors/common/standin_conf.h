// The one configuration file of ferrule's stand-in vendor libraries
// (PCAN-Basic, PCAN-Light, XL, VCI V2): which devices each presents and on
// which CAN transport.  Format and search order in docs/drivers.md.
//
// Lines are "KEY = VALUE"; '#' starts a comment; keys are compared without
// regard to ASCII case; a later line wins over an earlier one; lines that do
// not parse are ignored.  Only a regular file of at most 1 MiB is read (a
// FIFO or a device never blocks a caller); it is read again only when it
// has changed since, so a stand-in always sees the current settings.
#ifndef FERRULE_PLATFORM_VENDORS_COMMON_STANDIN_CONF_H
#define FERRULE_PLATFORM_VENDORS_COMMON_STANDIN_CONF_H

#include <stdint.h>

#include <string>
#include <vector>

namespace standin {

struct conf_entry {
    std::string key;
    std::string value;
};

// The file's entries in file order; false (and no entries) when there is
// no file.
bool read_conf(std::vector<conf_entry> &entries);

// The value of the last entry with `key`, or null.
const char *conf_value(const std::vector<conf_entry> &entries, const char *key);

// $FERRULE_CAN_TRANSPORT, else "vbus:default".
const char *default_transport();

// "none" or "off": the device is not there.
bool is_none(const std::string &value);

// A number in C notation (decimal, 0x.. hexadecimal) or with an h suffix
// (51h); the whole text must be the number.
bool parse_number(const std::string &text, uint32_t &value);

// "major.minor[.build]" (decimal numbers, major up to 255) as
// major << major_shift | minor << minor_shift | build; false when a number
// does not fit its field.
bool parse_version(const std::string &text, uint32_t &value, int major_shift, int minor_shift);

// Bounded copy of `text` into `dst` (always terminated).
void copy_text(char *dst, size_t size, const std::string &text);

} // namespace standin
#endif
