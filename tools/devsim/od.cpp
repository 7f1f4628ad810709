/*
 * Holds the entries of one device, each with its value as little-endian bytes, and answers reads
 * and writes with 0 or an abort code. Default texts become bytes in add and reset, and the node-id
 * remembered there is used again when limit texts are evaluated. A checked write runs through
 * check_write and then store; store and set_u64 can also be called directly and then skip access
 * and limits.
 */
#include "tools/devsim/od.h"

#include <algorithm>
#include <cstring>

namespace devsim {

namespace {

// Low byte first: 0x1234 with n = 2 gives 34 12. n must not exceed 8, since a shift by 64 bits or
// more is undefined.
std::vector<uint8_t> le_bytes(uint64_t v, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(v >> (8 * i));
    return out;
}

} // namespace

// No sign extension: an int8 of -1 is the byte FF and comes back as 255. An empty value gives 0.
uint64_t Entry::as_u64() const {
    uint64_t v = 0;
    for (size_t i = 0; i < value.size() && i < 8; ++i) v |= uint64_t(value[i]) << (8 * i);
    return v;
}

void Dictionary::add(const EntryDesc &desc, uint8_t node_id) {
    uint32_t k = key(desc.index, desc.sub);
    objects_.insert(desc.index);
    if (entries_.count(k)) return;
    Entry e;
    e.desc = desc;
    e.value = DescriptionTextToValue(desc.deflt, desc.type, node_id);
    entries_.emplace(k, std::move(e));
    node_id_ = node_id;
}

void Dictionary::clear() {
    entries_.clear();
    objects_.clear();
}

Entry *Dictionary::find(uint16_t index, uint8_t sub) {
    auto it = entries_.find(key(index, sub));
    return it == entries_.end() ? nullptr : &it->second;
}

const Entry *Dictionary::find(uint16_t index, uint8_t sub) const {
    auto it = entries_.find(key(index, sub));
    return it == entries_.end() ? nullptr : &it->second;
}

// The new node-id also counts for entries outside the range, because later limit checks evaluate
// their texts with it.
void Dictionary::reset(uint8_t node_id, uint16_t from, uint16_t to) {
    node_id_ = node_id;
    for (auto &[k, e] : entries_)
        if (e.desc.index >= from && e.desc.index <= to)
            e.value = DescriptionTextToValue(e.desc.deflt, e.desc.type, node_id);
}

uint32_t Dictionary::read(uint16_t index, uint8_t sub, std::vector<uint8_t> &out) const {
    const Entry *e = find(index, sub);
    if (!e) return has_object(index) ? sdo_abort::no_sub : sdo_abort::no_object;
    if (!e->readable()) return sdo_abort::write_only;
    out = e->value;
    return 0;
}

uint32_t Dictionary::check_limits(const Entry &e, const std::vector<uint8_t> &v) const {
    uint16_t t = e.desc.type;
    // Variable-length types have no limits; leaving here also keeps v[0] below from touching an
    // empty vector.
    if (DataTypeSize(t) == 0) return 0;
    if (t == dtype::boolean && v[0] > 1) return sdo_abort::range;
    uint64_t tmp;
    // tmp is discarded: the call just tests that the text is a number, so an unparsable integer
    // limit is ignored. Real types skip that test.
    if (!e.desc.high.empty() && (DataTypeIsReal(t) || DescriptionTextToNumber(e.desc.high, node_id_, tmp))) {
        if (CompareValues(v, DescriptionTextToValue(e.desc.high, t, node_id_), t) > 0) return sdo_abort::too_high;
    }
    if (!e.desc.low.empty() && (DataTypeIsReal(t) || DescriptionTextToNumber(e.desc.low, node_id_, tmp))) {
        if (CompareValues(v, DescriptionTextToValue(e.desc.low, t, node_id_), t) < 0) return sdo_abort::too_low;
    }
    return 0;
}

uint32_t Dictionary::check_write(uint16_t index, uint8_t sub, const uint8_t *data, size_t n,
                                 bool sized) const {
    const Entry *e = find(index, sub);
    if (!e) return has_object(index) ? sdo_abort::no_sub : sdo_abort::no_object;
    if (!e->writable()) return sdo_abort::read_only;
    size_t size = DataTypeSize(e->desc.type);
    if (size == 0) return n > max_length(e->desc.type) ? sdo_abort::too_long : 0;
    // Without a size, surplus bytes are dropped: 4 bytes for a uint16 count as 2. Fewer bytes than
    // the type needs still end in too_short.
    if (!sized && n >= size) n = size;
    if (n > size) return sdo_abort::too_long;
    if (n < size) return sdo_abort::too_short;
    // The current value written again is always accepted, also when it lies
    // outside the limits (an empty or missing default reads as zero).
    if (e->value.size() == n && std::equal(data, data + n, e->value.begin())) return 0;
    return check_limits(*e, std::vector<uint8_t>(data, data + n));
}

uint32_t Dictionary::write(uint16_t index, uint8_t sub, const uint8_t *data, size_t n, bool sized) {
    uint32_t r = check_write(index, sub, data, n, sized);
    if (r) return r;
    // n is the caller's length, not the one check_write trimmed; store cuts it to the type's size
    // again.
    store(index, sub, data, n);
    return 0;
}

void Dictionary::store(uint16_t index, uint8_t sub, const uint8_t *data, size_t n) {
    Entry *e = find(index, sub);
    if (!e) return;
    size_t size = DataTypeSize(e->desc.type);
    if (size == 0) {
        e->value.assign(data, data + std::min(n, max_length(e->desc.type)));
    } else {
        // Zeroing first fills the high bytes when the data is short: 05 into a uint32 becomes 05
        // 00 00 00.
        e->value.assign(size, 0);
        if (data && n) std::memcpy(e->value.data(), data, std::min(n, size));
    }
}

uint64_t Dictionary::get_u64(uint16_t index, uint8_t sub, uint64_t dflt) const {
    const Entry *e = find(index, sub);
    return e ? e->as_u64() : dflt;
}

void Dictionary::set_u64(uint16_t index, uint8_t sub, uint64_t value) {
    Entry *e = find(index, sub);
    if (!e) return;
    size_t n = DataTypeSize(e->desc.type);
    // A variable-length entry keeps its present length, cut to 8, so an empty one stays empty.
    if (n == 0) n = e->value.size() > 8 ? 8 : e->value.size();
    std::vector<uint8_t> b = le_bytes(value, n);
    e->value = b;
}

} // namespace devsim
