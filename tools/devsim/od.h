/* Object dictionary of one simulated CANopen device.
 *
 * Entries are described the way device description files write them (data
 * type code, access type, limits and default value as text); the dictionary
 * turns those texts into values for a given node-id (the model's codec,
 * app/model/CANopenValues.h) and enforces access types, lengths and limits
 * on writes with the SDO abort code a device gives.
 */
#ifndef FERRULE_TOOLS_DEVSIM_OD_H
#define FERRULE_TOOLS_DEVSIM_OD_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/model/CANopenValues.h"
#include "platform/co_proto.h"

namespace devsim {

/* The simulator's short names for the vocabulary (platform/co_proto.h). */

/* SDO abort codes the simulated devices give. */
namespace sdo_abort {
constexpr uint32_t toggle = CO_SDO_AC_TOGGLE;
constexpr uint32_t timeout = CO_SDO_AC_TIMEOUT;
constexpr uint32_t command = CO_SDO_AC_NO_CS;
constexpr uint32_t unsupported = CO_SDO_AC_NO_ACCESS;
constexpr uint32_t write_only = CO_SDO_AC_NO_READ;
constexpr uint32_t read_only = CO_SDO_AC_NO_WRITE;
constexpr uint32_t no_object = CO_SDO_AC_NO_OBJ;
constexpr uint32_t not_mappable = CO_SDO_AC_NO_PDO;
constexpr uint32_t pdo_length = CO_SDO_AC_PDO_LEN;
constexpr uint32_t length = CO_SDO_AC_TYPE_LEN;
constexpr uint32_t too_long = CO_SDO_AC_TYPE_LEN_HI;
constexpr uint32_t too_short = CO_SDO_AC_TYPE_LEN_LO;
constexpr uint32_t no_sub = CO_SDO_AC_NO_SUB;
constexpr uint32_t range = CO_SDO_AC_PARAM_VAL;
constexpr uint32_t too_high = CO_SDO_AC_PARAM_HI;
constexpr uint32_t too_low = CO_SDO_AC_PARAM_LO;
constexpr uint32_t general = CO_SDO_AC_ERROR;
constexpr uint32_t state = CO_SDO_AC_DATA_DEV;
} // namespace sdo_abort

/* Data type codes.  000Bh is UNICODE_STRING here, as in device files. */
namespace dtype {
constexpr uint16_t boolean = CO_DEFTYPE_BOOLEAN, int8 = CO_DEFTYPE_INTEGER8;
constexpr uint16_t int16 = CO_DEFTYPE_INTEGER16, int32 = CO_DEFTYPE_INTEGER32;
constexpr uint16_t uint8 = CO_DEFTYPE_UNSIGNED8, uint16 = CO_DEFTYPE_UNSIGNED16;
constexpr uint16_t uint32 = CO_DEFTYPE_UNSIGNED32, real32 = CO_DEFTYPE_REAL32;
constexpr uint16_t visible_string = CO_DEFTYPE_VISIBLE_STRING;
constexpr uint16_t octet_string = CO_DEFTYPE_OCTET_STRING;
constexpr uint16_t unicode = CO_DEFTYPE_UNICODE_STRING;
constexpr uint16_t time_of_day = CO_DEFTYPE_TIME_OF_DAY, time_diff = CO_DEFTYPE_TIME_DIFF;
constexpr uint16_t domain = CO_DEFTYPE_DOMAIN;
constexpr uint16_t int24 = CO_DEFTYPE_INTEGER24, real64 = CO_DEFTYPE_REAL64;
constexpr uint16_t int40 = CO_DEFTYPE_INTEGER40, int48 = CO_DEFTYPE_INTEGER48;
constexpr uint16_t int56 = CO_DEFTYPE_INTEGER56, int64 = CO_DEFTYPE_INTEGER64;
constexpr uint16_t uint24 = CO_DEFTYPE_UNSIGNED24, uint40 = CO_DEFTYPE_UNSIGNED40;
constexpr uint16_t uint48 = CO_DEFTYPE_UNSIGNED48, uint56 = CO_DEFTYPE_UNSIGNED56;
constexpr uint16_t uint64 = CO_DEFTYPE_UNSIGNED64;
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

    /* Largest accepted length of a variable-length value, and of a DOMAIN
     * (which block transfers fill). */
    static constexpr size_t max_variable = 65535;
    static constexpr size_t max_domain = 16u << 20;
    /* The largest length an entry of `type` takes (variable-length types). */
    static size_t max_length(uint16_t type) {
        return type == dtype::domain ? max_domain : max_variable;
    }

private:
    static uint32_t key(uint16_t index, uint8_t sub) { return (uint32_t(index) << 8) | sub; }
    uint32_t check_limits(const Entry &e, const std::vector<uint8_t> &v) const;
    std::map<uint32_t, Entry> entries_;
    std::set<uint16_t> objects_;
    uint8_t node_id_ = 0;
};

} // namespace devsim
#endif
