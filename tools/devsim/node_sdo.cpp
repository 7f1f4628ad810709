/* SDO server of the simulated node: expedited and segmented transfers and
 * the write rules of the communication objects (block transfers are in
 * node_sdo_block.cpp). */
#include "tools/devsim/node.h"

#include <algorithm>
#include <cstring>

#include "tools/devsim/node_internal.h"

namespace devsim {

// Applies the configured faults to an outgoing answer. Callers set the transfer state before they
// call, so a dropped or altered answer does not undo what the server has done.
void Node::sdo_answer(const uint8_t data[8], int64_t now, bool initiate, bool block) {
    const Faults &ft = cfg_.faults;
    ++sdo_answers_;
    // Dropped answers count too: with drop_every = 3 the 3rd, 6th and 9th are lost.
    if (ft.drop_every && sdo_answers_ % ft.drop_every == 0) return;
    uint8_t d[8];
    std::memcpy(d, data, 8);
    bool abort = CO_SDO_CS_GET(d[0]) == CO_SDO_CS_ABORT;
    if (!abort && ft.wrong_command) d[0] ^= 0x20; /* a neighbouring specifier */
    // Only segment answers carry a toggle bit, so initiate and block answers are left alone.
    if (!abort && !initiate && !block && ft.wrong_toggle) d[0] ^= CO_SDO_SEG_TOGGLE;
    int64_t delay = ms(ft.answer_delay_ms);
    // Aborts count as initiate answers, so the spurious frames precede them as well.
    if (initiate && !block)
        for (uint32_t i = 0; i < ft.spurious_before; ++i) {
            // The inverted index and subindex can never match those of the real answer that
            // follows.
            uint8_t s[8] = {kSpuriousAnswer,
                            uint8_t(~d[1]),
                            uint8_t(~d[2]),
                            uint8_t(~d[3]),
                            0x5A,
                            0x5A,
                            0x5A,
                            0x5A};
            send(CO_COBID_SDO_TX + node_id_, s, 8, now, delay);
        }
    send(CO_COBID_SDO_TX + node_id_, d, 8, now, delay);
}

// Sends the abort but does not touch the transfer state. A caller that wants to end a transfer
// must set it to idle itself.
void Node::sdo_abort(uint16_t idx, uint8_t sub, uint32_t code, int64_t now) {
    uint8_t d[8] = {CO_SDO_CS_ABORT, 0, 0, sub, 0, 0, 0, 0};
    co_put_le16(d + 1, idx);
    co_put_le32(d + 4, code);
    sdo_answer(d, now, true);
}

void Node::on_sdo(const fcan_frame &f, int64_t now) {
    if (cfg_.faults.no_answer) return;
    // A frame shorter than 8 bytes is padded with zeros, so the code below can read all eight.
    uint8_t d[8] = {};
    std::memcpy(d, f.data, std::min<size_t>(f.len, 8));
    uint8_t cs = CO_SDO_CS_GET(d[0]);
    uint16_t idx = co_get_le16(d + 1);
    uint8_t sub = d[3];
    uint8_t a[8] = {};
    /* Inside a block download every frame is a segment (or an abort). */
    if (sdo_ == Sdo::BlockDownload) {
        // 80h is unambiguous here: as a segment it would be the last one with sequence number 0,
        // and sequence numbers start at 1.
        if (d[0] == CO_SDO_CS_ABORT) return sdo_idle();
        return block_download_segment(d, now);
    }
    /* A segment whose toggle bit did not alternate ends the transfer. */
    auto toggle_wrong = [&](uint8_t t) {
        // Compares with the toggle expected next, which starts at 0 and flips after each accepted
        // segment. The abort names the stored index because a segment carries none.
        if (t == sdo_toggle_) return false;
        sdo_ = Sdo::Idle;
        sdo_deadline_ = INT64_MAX;
        sdo_abort(sdo_index_, sdo_sub_, sdo_abort::toggle, now);
        return true;
    };

    switch (cs) {
        // An abort is not answered.
        case CO_SDO_CS_ABORT: /* abort from the client */
            sdo_ = Sdo::Idle;
            sdo_deadline_ = INT64_MAX;
            return;
        case CO_SDO_CCS_DN_INI_REQ: {
            // A new initiate request silently drops whatever transfer was running.
            sdo_ = Sdo::Idle;
            sdo_deadline_ = INT64_MAX;
            bool e = d[0] & CO_SDO_INI_SIZE_EXP, s = d[0] & CO_SDO_INI_SIZE_IND;
            if (e) {
                /* A size of 0 sets the otherwise unused bit 4 (n = 4). */
                size_t n =
                    s ? ((d[0] & CO_SDO_INI_SIZE_EXP_ZERO) ? 0 : CO_SDO_INI_SIZE_EXP_GET(d[0]))
                      : CO_SDO_INI_DATA_SIZE;
                // Without a size indication all four bytes are passed with `s` false, and
                // sdo_write() cuts them to the length of the object's type.
                uint32_t r = sdo_write(idx, sub, d + 4, n, s, now);
                if (r) return sdo_abort(idx, sub, r, now);
                a[0] = CO_SDO_SCS_DN_INI_RES;
                a[1] = d[1];
                a[2] = d[2];
                a[3] = d[3];
                return sdo_answer(a, now, true);
            }
            // Whatever can be refused from the announced size is refused now, before the client
            // sends any segment. For an UNSIGNED32, 6 announced bytes are too long and 2 too
            // short.
            const Entry *en = od_.find(idx, sub);
            if (!en)
                return sdo_abort(
                    idx, sub, od_.has_object(idx) ? sdo_abort::no_sub : sdo_abort::no_object, now);
            if (!en->writable()) return sdo_abort(idx, sub, sdo_abort::read_only, now);
            size_t size = s ? co_get_le32(d + 4) : 0;
            size_t tsize = DataTypeSize(en->desc.type);
            if (s && tsize && size > tsize) return sdo_abort(idx, sub, sdo_abort::too_long, now);
            if (s && tsize && size < tsize) return sdo_abort(idx, sub, sdo_abort::too_short, now);
            /* A DOMAIN takes as much by segments as by blocks. */
            if (s && size > Dictionary::max_length(en->desc.type))
                return sdo_abort(idx, sub, sdo_abort::too_long, now);
            if (uint32_t r = boot_check_size(idx, sub, s, size)) return sdo_abort(idx, sub, r, now);
            sdo_ = Sdo::Download;
            sdo_index_ = idx;
            sdo_sub_ = sub;
            sdo_toggle_ = 0;
            sdo_sized_ = s;
            sdo_size_ = size;
            sdo_buf_.clear();
            sdo_deadline_ = now + ms(cfg_.sdo_timeout_ms);
            a[0] = CO_SDO_SCS_DN_INI_RES;
            a[1] = d[1];
            a[2] = d[2];
            a[3] = d[3];
            return sdo_answer(a, now, true);
        }
        case CO_SDO_CCS_DN_SEG_REQ: {
            // Bytes 1 to 3 of a segment are data, so the abort uses the index of the latest stored
            // transfer instead of idx and sub.
            if (sdo_ != Sdo::Download)
                return sdo_abort(sdo_index_, sdo_sub_, sdo_abort::command, now);
            uint8_t t = d[0] & CO_SDO_SEG_TOGGLE;
            if (toggle_wrong(t)) return;
            size_t n = CO_SDO_SEG_SIZE_GET(d[0]);
            sdo_buf_.insert(sdo_buf_.end(), d + 1, d + 1 + n);
            bool last = d[0] & CO_SDO_SEG_LAST;
            boot_received(now);
            const Entry *en = od_.find(sdo_index_, sdo_sub_);
            const size_t limit =
                en ? Dictionary::max_length(en->desc.type) : Dictionary::max_variable;
            // Checked on every segment, so the buffer exceeds its limit by at most one segment
            // before the transfer ends. With 10 bytes announced, a second full segment makes 14
            // and aborts.
            if (sdo_buf_.size() > limit || (sdo_sized_ && sdo_buf_.size() > sdo_size_)) {
                sdo_ = Sdo::Idle;
                sdo_deadline_ = INT64_MAX;
                return sdo_abort(sdo_index_, sdo_sub_,
                                 sdo_sized_ ? sdo_abort::length : sdo_abort::too_long, now);
            }
            sdo_toggle_ ^= CO_SDO_SEG_TOGGLE;
            sdo_deadline_ = now + ms(cfg_.sdo_timeout_ms);
            if (last) {
                // The transfer is closed before the value is checked and written, so a refused
                // write leaves no download open.
                sdo_ = Sdo::Idle;
                sdo_deadline_ = INT64_MAX;
                // Catches a transfer that ends early: 10 bytes announced but 8 received.
                if (sdo_sized_ && sdo_buf_.size() != sdo_size_)
                    return sdo_abort(sdo_index_, sdo_sub_, sdo_abort::length, now);
                uint32_t r =
                    sdo_write(sdo_index_, sdo_sub_, sdo_buf_.data(), sdo_buf_.size(), true, now);
                if (r) return sdo_abort(sdo_index_, sdo_sub_, r, now);
            }
            // Echoes the toggle of the request, not the flipped sdo_toggle_. For the last segment
            // this answer also confirms that the write succeeded.
            a[0] = uint8_t(CO_SDO_SCS_DN_SEG_RES | t);
            return sdo_answer(a, now, false);
        }
        case CO_SDO_CCS_UP_INI_REQ: {
            sdo_ = Sdo::Idle;
            sdo_deadline_ = INT64_MAX;
            std::vector<uint8_t> v;
            uint32_t r = od_.read(idx, sub, v);
            if (r) return sdo_abort(idx, sub, r, now);
            a[1] = d[1];
            a[2] = d[2];
            a[3] = d[3];
            // Values of 1 to 4 bytes fit into the answer. An empty value goes the segmented way
            // with size 0 and ends with one empty last segment.
            if (!v.empty() && v.size() <= CO_SDO_INI_DATA_SIZE) {
                a[0] = uint8_t(CO_SDO_SCS_UP_INI_RES | CO_SDO_INI_SIZE_EXP | CO_SDO_INI_SIZE_IND |
                               CO_SDO_INI_SIZE_EXP_SET(int(v.size())));
                std::memcpy(a + 4, v.data(), v.size());
                return sdo_answer(a, now, true);
            }
            a[0] = CO_SDO_SCS_UP_INI_RES | CO_SDO_INI_SIZE_IND;
            co_put_le32(a + 4, uint32_t(v.size()));
            sdo_ = Sdo::Upload;
            sdo_index_ = idx;
            sdo_sub_ = sub;
            sdo_toggle_ = 0;
            // The upload works on this copy, so a write to the object meanwhile does not change
            // the data being sent.
            sdo_buf_ = std::move(v);
            sdo_pos_ = 0;
            sdo_deadline_ = now + ms(cfg_.sdo_timeout_ms);
            return sdo_answer(a, now, true);
        }
        case CO_SDO_CCS_UP_SEG_REQ: {
            if (sdo_ != Sdo::Upload)
                return sdo_abort(sdo_index_, sdo_sub_, sdo_abort::command, now);
            uint8_t t = d[0] & CO_SDO_SEG_TOGGLE;
            if (toggle_wrong(t)) return;
            size_t rem = sdo_buf_.size() - sdo_pos_;
            size_t n = std::min<size_t>(CO_SDO_SEG_DATA_SIZE, rem);
            // A value of 10 bytes goes out as 7 and 3. One of exactly 7 bytes is finished by its
            // first segment, without an empty one after it.
            bool last = rem == n;
            a[0] = uint8_t(CO_SDO_SCS_UP_SEG_RES | t | CO_SDO_SEG_SIZE_SET(int(n)) |
                           (last ? CO_SDO_SEG_LAST : 0));
            if (n) std::memcpy(a + 1, sdo_buf_.data() + sdo_pos_, n);
            sdo_pos_ += n;
            sdo_toggle_ ^= CO_SDO_SEG_TOGGLE;
            if (last) {
                sdo_ = Sdo::Idle;
                sdo_deadline_ = INT64_MAX;
            } else {
                sdo_deadline_ = now + ms(cfg_.sdo_timeout_ms);
            }
            return sdo_answer(a, now, false);
        }
        case CO_SDO_CCS_BLK_UP_REQ:
        // Block requests keep their state handling in on_sdo_block(), so nothing is reset here.
        case CO_SDO_CCS_BLK_DN_REQ: return on_sdo_block(d, now);
        default: /* unknown specifiers */
            sdo_ = Sdo::Idle;
            sdo_deadline_ = INT64_MAX;
            return sdo_abort(idx, sub, sdo_abort::command, now);
    }
}

// The common write path of expedited, segmented and block downloads. Returns 0 or the abort code
// to send, and stores nothing until the checks have passed.
uint32_t Node::sdo_write(uint16_t idx, uint8_t sub, const uint8_t *d, size_t n, bool sized,
                         int64_t now) {
    uint32_t r = od_.check_write(idx, sub, d, n, sized);
    if (r) return r;
    // Used without a null check: check_write() must have refused a missing object before this
    // point.
    const Entry *e = od_.find(idx, sub);
    size_t size = DataTypeSize(e->desc.type);
    // An expedited write without a size always brings 4 bytes; an UNSIGNED16 takes the first two.
    if (size && !sized) n = size;
    // With a boot loader these two objects are handed to boot_write(), so the special rules,
    // store() and after_write() below do not apply to them.
    if (has_boot() && (idx == CO_IDX_PROGRAM_DATA || idx == CO_IDX_PROGRAM_CONTROL))
        return boot_write(idx, sub, d, n, now);
    r = check_special_write(idx, sub, d, n);
    if (r) return r;
    od_.store(idx, sub, d, n);
    after_write(idx, now);
    return 0;
}

/* Rules of the communication objects beyond access and limits. */
uint32_t Node::check_special_write(uint16_t idx, uint8_t sub, const uint8_t *d, size_t n) const {
    const Entry *e = od_.find(idx, sub);
    bool comm = is_rpdo_comm(idx) || is_tpdo_comm(idx);
    bool map = is_rpdo_map(idx) || is_tpdo_map(idx);
    /* While a PDO is valid its mapping, inhibit time and SYNC start value
     * take no write at all, not even of the value they hold (as devices
     * do): a configuration tool must switch the PDO off first. */
    const uint16_t comm_of = uint16_t(map ? idx - CO_IDX_PDO_RANGE : idx);
    // A mapping object is judged by the COB-ID of its own communication object, 1A03h by 1803h. If
    // that has no subindex 1, the PDO counts as not valid.
    const bool pdo_valid = (comm || map) && od_.find(comm_of, 1) &&
                           !(od_.get_u64(comm_of, 1, CO_COBID_INVALID) & CO_COBID_INVALID);
    if (pdo_valid && (map || sub == 3 || sub == 6))
        return map ? sdo_abort::unsupported : sdo_abort::range;
    // Must stand after the rule for valid PDOs, which refuses even equal values, and before the
    // state check, so rewriting the same value passes in Operational.
    if (e && e->value.size() == n && std::equal(d, d + n, e->value.begin()))
        return 0; /* unchanged */
    uint64_t v = 0;
    // SDO data is little-endian.
    for (size_t i = 0; i < n && i < 8; ++i) v |= uint64_t(d[i]) << (8 * i);
    if ((comm || map) && state_ == NmtState::Operational) return sdo_abort::state;
    if (idx == CO_IDX_SYNC_COBID && (v & CO_COBID_FRAME)) return sdo_abort::range;
    if (idx == CO_IDX_EMCY_COBID && sub == 0) {
        /* The identifier of a valid EMCY COB-ID does not change. */
        const uint64_t cur = od_.get_u64(idx, 0, CO_COBID_INVALID);
        if (!(cur & CO_COBID_INVALID) && !(v & CO_COBID_INVALID) &&
            ((cur ^ v) & (CO_COBID_FRAME | 0x1FFFFFFFu)) != 0)
            return sdo_abort::range;
    }
    if (comm) {
        bool tx = is_tpdo_comm(idx);
        if (sub == 1) {
            uint32_t cur = uint32_t(od_.get_u64(idx, 1, CO_COBID_INVALID));
            bool cur_valid = !(cur & CO_COBID_INVALID), new_valid = !(v & CO_COBID_INVALID);
            if (v & CO_COBID_FRAME) return sdo_abort::range; /* no 29-bit identifiers */
            if (new_valid && (v & CO_COBID_MASK) == 0) return sdo_abort::range;
            // Moving a valid PDO takes two writes: from 185h to 285h, first 80000285h to switch it
            // off, then 285h.
            if (cur_valid && new_valid && (cur & CO_COBID_MASK) != (v & CO_COBID_MASK))
                return sdo_abort::range;
        } else if (sub == 2) {
            // Types 241 to 251 are reserved; 252 and 253 exist for transmit PDOs only.
            if (tx && v >= 241 && v <= 251) return sdo_abort::range;
            if (!tx && v >= 241 && v <= 253) return sdo_abort::range;
        }
        return 0;
    }
    if (!map) return 0;
    bool tx = is_tpdo_map(idx);
    uint16_t comm_idx = uint16_t(idx - CO_IDX_PDO_RANGE); /* 1A00h -> 1800h, 1600h -> 1400h */
    auto check_map = [&](uint32_t m) -> uint32_t {
        // An empty entry is allowed and adds no bits.
        if (m == 0) return 0;
        uint16_t oi = uint16_t(m >> 16);
        uint8_t os = uint8_t(m >> 8), bits = uint8_t(m);
        // Dummy entries only make sense in receive PDOs, where they skip data; their length must
        // be exactly that of the type.
        if (!tx && dummy_bits(oi)) return dummy_bits(oi) == bits ? 0 : sdo_abort::not_mappable;
        const Entry *me = od_.find(oi, os);
        if (!me) return od_.has_object(oi) ? sdo_abort::no_sub : sdo_abort::no_object;
        size_t sz = DataTypeSize(me->desc.type);
        if (!me->desc.mappable || sz == 0) return sdo_abort::not_mappable;
        // A transmit PDO reads the object and a receive PDO writes it, so the access right needed
        // depends on the direction.
        if (tx ? !me->readable() : !me->writable()) return sdo_abort::not_mappable;
        // Objects are mapped whole: an UNSIGNED16 needs length 10h. Only a BOOLEAN may take a
        // single bit.
        bool ok = bits == sz * 8 || (me->desc.type == dtype::boolean && bits == 1);
        return ok ? 0 : sdo_abort::not_mappable;
    };
    if (sub == 0) {
        uint32_t cob = uint32_t(od_.get_u64(comm_idx, 1, CO_COBID_INVALID));
        if (od_.find(comm_idx, 1) && !(cob & CO_COBID_INVALID)) return sdo_abort::unsupported;
        if (v > 64) return sdo_abort::pdo_length;
        unsigned total = 0;
        // Writing the count activates the mapping, so each entry is checked again and the lengths
        // are added up. Four 16-bit objects fill the 64 bits; a fifth gives pdo_length.
        for (unsigned i = 1; i <= v; ++i) {
            uint32_t m = uint32_t(od_.get_u64(idx, uint8_t(i), 0));
            if (uint32_t r = check_map(m)) return r;
            total += m & 0xFF;
        }
        return total > 64 ? sdo_abort::pdo_length : 0;
    }
    // Entries change only while the count is 0. A client therefore switches the PDO off, clears
    // subindex 0, writes the entries, sets the count and switches the PDO on again.
    if (od_.get_u64(idx, 0, 0) != 0) return sdo_abort::unsupported;
    return check_map(uint32_t(v));
}

// Must run after store(), because it reads the new values back from the dictionary.
void Node::after_write(uint16_t idx, int64_t now) {
    // Covers 1400h to 1BFFh. The PDO lists are only marked stale here; rebuild_pdos() clears the
    // mark.
    if (in(idx, CO_IDX_RPDO_COMM, CO_IDX_TPDO_MAP + CO_IDX_PDO_RANGE - 1)) pdo_dirty_ = true;
    if (idx == CO_IDX_SYNC_COBID)
        sync_cob_ = uint32_t(od_.get_u64(CO_IDX_SYNC_COBID, 0, CO_COBID_SYNC)) & CO_COBID_MASK;
    if (idx == CO_IDX_HEARTBEAT_PRODUCER) {
        /* A new heartbeat time takes effect at once. */
        uint64_t hb = heartbeat_ms();
        // The next heartbeat is one full new period after the write. A time of 0 stops it, and a
        // node without an ID sends none.
        next_heartbeat_ = (hb && node_id_ != NO_NODE_ID) ? now + ms(int64_t(hb)) : INT64_MAX;
    }
}

} // namespace devsim
