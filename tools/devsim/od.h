/* Object dictionary of one simulated CANopen device.
 *
 * Entries are described the way device description files write them (data
 * type code, access type, limits and default value as text); the dictionary
 * turns those texts into values for a given node-id and enforces access
 * types, lengths and limits on writes with the SDO abort code a device gives.
 */
#ifndef FERRULE_TOOLS_DEVSIM_OD_H
#define FERRULE_TOOLS_DEVSIM_OD_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace devsim {

/* SDO abort codes the simulated devices give. */
namespace sdo_abort {
constexpr uint32_t toggle = 0x05030000u;
constexpr uint32_t timeout = 0x05040000u;
constexpr uint32_t command = 0x05040001u;
constexpr uint32_t unsupported = 0x06010000u;
constexpr uint32_t write_only = 0x06010001u;
constexpr uint32_t read_only = 0x06010002u;
constexpr uint32_t no_object = 0x06020000u;
constexpr uint32_t not_mappable = 0x06040041u;
constexpr uint32_t pdo_length = 0x06040042u;
constexpr uint32_t length = 0x06070010u;
constexpr uint32_t too_long = 0x06070012u;
constexpr uint32_t too_short = 0x06070013u;
constexpr uint32_t no_sub = 0x06090011u;
constexpr uint32_t range = 0x06090030u;
constexpr uint32_t too_high = 0x06090031u;
constexpr uint32_t too_low = 0x06090032u;
constexpr uint32_t general = 0x08000000u;
constexpr uint32_t state = 0x08000022u;
} // namespace sdo_abort

/* Data type codes (CiA 301 numbering). */
namespace dtype {
constexpr uint16_t boolean = 0x01, int8 = 0x02, int16 = 0x03, int32 = 0x04;
constexpr uint16_t uint8 = 0x05, uint16 = 0x06, uint32 = 0x07, real32 = 0x08;
constexpr uint16_t visible_string = 0x09, octet_string = 0x0A, unicode = 0x0B;
constexpr uint16_t time_of_day = 0x0C, time_diff = 0x0D, domain = 0x0F;
constexpr uint16_t int24 = 0x10, real64 = 0x11, int40 = 0x12, int48 = 0x13;
constexpr uint16_t int56 = 0x14, int64 = 0x15, uint24 = 0x16, uint40 = 0x18;
constexpr uint16_t uint48 = 0x19, uint56 = 0x1A, uint64 = 0x1B;
} // namespace dtype

/* Access types, numbered as the model numbers them. */
enum Access : uint8_t {
    ACC_CONST = 0,
    ACC_RO = 1,
    ACC_WO = 2,
    ACC_RW = 3,
    ACC_RWR = 4,
    ACC_RWW = 5
};

/* Size in bytes of a value of `type`; 0 for the variable-length types. */
size_t type_size(uint16_t type);
bool type_is_signed(uint16_t type);
bool type_is_real(uint16_t type);
bool type_is_variable(uint16_t type);

/* Reads a numeric text as device description files write it: decimal,
 * octal (leading 0) or hexadecimal (0x), with an optional sign, and sums
 * such as "$NODEID+0x180" or "0x180+$NODEID" ($NODEID is `node_id`).
 * The result is the two's-complement bit pattern in 64 bits. */
bool parse_number(const std::string &text, uint8_t node_id, uint64_t &value);

/* Turns a default value text into the bytes of a value of `type`
 * (little-endian for numbers; strings as written; octet strings from hex
 * digits).  An empty or unreadable text gives zeros of the type's size. */
std::vector<uint8_t> parse_value(const std::string &text, uint16_t type, uint8_t node_id);

/* Description of one entry, the fields a device description gives. */
struct EntryDesc {
    uint16_t index = 0;
    uint8_t sub = 0;
    std::string name;
    uint16_t type = dtype::uint8;
    uint8_t access = ACC_RW;
    bool mappable = false;
    std::string low, high, deflt;
};

struct Entry {
    EntryDesc desc;
    std::vector<uint8_t> value;

    bool readable() const { return desc.access != ACC_WO; }
    bool writable() const { return desc.access >= ACC_WO; }
    /* Value as an unsigned number (little-endian, at most 8 bytes). */
    uint64_t as_u64() const;
};

class Dictionary {
public:
    /* Adds an entry; a second entry with the same index and subindex is
     * ignored (the first one counts).  The value starts from the default. */
    void add(const EntryDesc &desc, uint8_t node_id);
    void clear();
    /* Declares an object that has no entries (its subindexes do not exist). */
    void add_object(uint16_t index) { objects_.insert(index); }

    Entry *find(uint16_t index, uint8_t sub);
    const Entry *find(uint16_t index, uint8_t sub) const;
    bool has_object(uint16_t index) const { return objects_.count(index) != 0; }
    size_t size() const { return entries_.size(); }
    const std::map<uint32_t, Entry> &entries() const { return entries_; }

    /* Values of all entries with index in [from, to] back to their
     * defaults, evaluated for `node_id`. */
    void reset(uint8_t node_id, uint16_t from = 0, uint16_t to = 0xFFFF);

    /* SDO upload: 0 and the value, or the abort code. */
    uint32_t read(uint16_t index, uint8_t sub, std::vector<uint8_t> &out) const;

    /* Checks an SDO download of `n` bytes (access, length, limits) without
     * storing it: 0 or the abort code.  `sized` is false for an expedited
     * transfer that did not indicate its size (the entry's size counts). */
    uint32_t check_write(uint16_t index, uint8_t sub, const uint8_t *data, size_t n,
                         bool sized = true) const;
    /* check_write, then store. */
    uint32_t write(uint16_t index, uint8_t sub, const uint8_t *data, size_t n, bool sized = true);
    /* Stores without any check except the size of fixed-size types
     * (used by receive PDOs and by the device itself). */
    void store(uint16_t index, uint8_t sub, const uint8_t *data, size_t n);

    uint64_t get_u64(uint16_t index, uint8_t sub, uint64_t dflt = 0) const;
    void set_u64(uint16_t index, uint8_t sub, uint64_t value);

    /* Largest accepted length of a variable-length value. */
    static constexpr size_t max_variable = 65535;

private:
    static uint32_t key(uint16_t index, uint8_t sub) { return (uint32_t(index) << 8) | sub; }
    uint32_t check_limits(const Entry &e, const std::vector<uint8_t> &v) const;
    std::map<uint32_t, Entry> entries_;
    std::set<uint16_t> objects_;
    uint8_t node_id_ = 0;
};

} // namespace devsim
#endif
