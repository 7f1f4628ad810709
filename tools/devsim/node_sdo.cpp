/* SDO server of the simulated node: expedited and segmented transfers and
 * the write rules of the communication objects. */
#include "tools/devsim/node.h"

#include <algorithm>
#include <cstring>

#include "tools/devsim/node_internal.h"

namespace devsim {

void Node::sdo_answer(const uint8_t data[8], int64_t now, bool initiate) {
    const Faults &ft = cfg_.faults;
    ++sdo_answers_;
    if (ft.drop_every && sdo_answers_ % ft.drop_every == 0) return;
    uint8_t d[8];
    std::memcpy(d, data, 8);
    bool abort = (d[0] & 0xE0) == 0x80;
    if (!abort && ft.wrong_command) d[0] ^= 0x20;
    if (!abort && !initiate && ft.wrong_toggle) d[0] ^= 0x10;
    int64_t delay = ms(ft.answer_delay_ms);
    if (initiate)
        for (uint32_t i = 0; i < ft.spurious_before; ++i) {
            uint8_t s[8] = {0x4F, uint8_t(~d[1]), uint8_t(~d[2]), uint8_t(~d[3]),
                            0x5A, 0x5A,           0x5A,           0x5A};
            send(0x580u + node_id_, s, 8, now, delay);
        }
    send(0x580u + node_id_, d, 8, now, delay);
}

void Node::sdo_abort(uint16_t idx, uint8_t sub, uint32_t code, int64_t now) {
    uint8_t d[8] = {0x80, uint8_t(idx), uint8_t(idx >> 8), sub, 0, 0, 0, 0};
    put32(d + 4, code);
    sdo_answer(d, now, true);
}

void Node::on_sdo(const fcan_frame &f, int64_t now) {
    if (cfg_.faults.no_answer) return;
    uint8_t d[8] = {};
    std::memcpy(d, f.data, std::min<size_t>(f.len, 8));
    uint8_t cs = d[0] >> 5;
    uint16_t idx = le16(d + 1);
    uint8_t sub = d[3];
    uint8_t a[8] = {};

    switch (cs) {
        case 4: /* abort from the client */
            sdo_ = Sdo::Idle;
            sdo_deadline_ = INT64_MAX;
            return;
        case 1: { /* initiate download */
            sdo_ = Sdo::Idle;
            sdo_deadline_ = INT64_MAX;
            bool e = d[0] & 2, s = d[0] & 1;
            if (e) {
                /* A size of 0 sets the otherwise unused bit 4 (n = 4). */
                size_t n = s ? ((d[0] & 0x10) ? 0 : 4 - ((d[0] >> 2) & 3)) : 4;
                uint32_t r = sdo_write(idx, sub, d + 4, n, s, now);
                if (r) return sdo_abort(idx, sub, r, now);
                a[0] = 0x60;
                a[1] = d[1];
                a[2] = d[2];
                a[3] = d[3];
                return sdo_answer(a, now, true);
            }
            const Entry *en = od_.find(idx, sub);
            if (!en)
                return sdo_abort(
                    idx, sub, od_.has_object(idx) ? sdo_abort::no_sub : sdo_abort::no_object, now);
            if (!en->writable()) return sdo_abort(idx, sub, sdo_abort::read_only, now);
            size_t size = s ? le32(d + 4) : 0;
            size_t tsize = type_size(en->desc.type);
            if (s && tsize && size > tsize) return sdo_abort(idx, sub, sdo_abort::too_long, now);
            if (s && tsize && size < tsize) return sdo_abort(idx, sub, sdo_abort::too_short, now);
            if (s && size > Dictionary::max_variable)
                return sdo_abort(idx, sub, sdo_abort::too_long, now);
            sdo_ = Sdo::Download;
            sdo_index_ = idx;
            sdo_sub_ = sub;
            sdo_toggle_ = 0;
            sdo_sized_ = s;
            sdo_size_ = size;
            sdo_buf_.clear();
            sdo_deadline_ = now + ms(cfg_.sdo_timeout_ms);
            a[0] = 0x60;
            a[1] = d[1];
            a[2] = d[2];
            a[3] = d[3];
            return sdo_answer(a, now, true);
        }
        case 0: { /* download segment */
            if (sdo_ != Sdo::Download)
                return sdo_abort(sdo_index_, sdo_sub_, sdo_abort::command, now);
            uint8_t t = d[0] & 0x10;
            if (t != sdo_toggle_) {
                sdo_ = Sdo::Idle;
                sdo_deadline_ = INT64_MAX;
                return sdo_abort(sdo_index_, sdo_sub_, sdo_abort::toggle, now);
            }
            size_t n = 7 - ((d[0] >> 1) & 7);
            sdo_buf_.insert(sdo_buf_.end(), d + 1, d + 1 + n);
            bool last = d[0] & 1;
            if (sdo_buf_.size() > Dictionary::max_variable ||
                (sdo_sized_ && sdo_buf_.size() > sdo_size_)) {
                sdo_ = Sdo::Idle;
                sdo_deadline_ = INT64_MAX;
                return sdo_abort(sdo_index_, sdo_sub_,
                                 sdo_sized_ ? sdo_abort::length : sdo_abort::too_long, now);
            }
            sdo_toggle_ ^= 0x10;
            sdo_deadline_ = now + ms(cfg_.sdo_timeout_ms);
            if (last) {
                sdo_ = Sdo::Idle;
                sdo_deadline_ = INT64_MAX;
                if (sdo_sized_ && sdo_buf_.size() != sdo_size_)
                    return sdo_abort(sdo_index_, sdo_sub_, sdo_abort::length, now);
                uint32_t r =
                    sdo_write(sdo_index_, sdo_sub_, sdo_buf_.data(), sdo_buf_.size(), true, now);
                if (r) return sdo_abort(sdo_index_, sdo_sub_, r, now);
            }
            a[0] = uint8_t(0x20 | t);
            return sdo_answer(a, now, false);
        }
        case 2: { /* initiate upload */
            sdo_ = Sdo::Idle;
            sdo_deadline_ = INT64_MAX;
            std::vector<uint8_t> v;
            uint32_t r = od_.read(idx, sub, v);
            if (r) return sdo_abort(idx, sub, r, now);
            a[1] = d[1];
            a[2] = d[2];
            a[3] = d[3];
            if (!v.empty() && v.size() <= 4) {
                a[0] = uint8_t(0x43 | ((4 - v.size()) << 2));
                std::memcpy(a + 4, v.data(), v.size());
                return sdo_answer(a, now, true);
            }
            a[0] = 0x41;
            put32(a + 4, uint32_t(v.size()));
            sdo_ = Sdo::Upload;
            sdo_index_ = idx;
            sdo_sub_ = sub;
            sdo_toggle_ = 0;
            sdo_buf_ = std::move(v);
            sdo_pos_ = 0;
            sdo_deadline_ = now + ms(cfg_.sdo_timeout_ms);
            return sdo_answer(a, now, true);
        }
        case 3: { /* upload segment */
            if (sdo_ != Sdo::Upload)
                return sdo_abort(sdo_index_, sdo_sub_, sdo_abort::command, now);
            uint8_t t = d[0] & 0x10;
            if (t != sdo_toggle_) {
                sdo_ = Sdo::Idle;
                sdo_deadline_ = INT64_MAX;
                return sdo_abort(sdo_index_, sdo_sub_, sdo_abort::toggle, now);
            }
            size_t rem = sdo_buf_.size() - sdo_pos_;
            size_t n = std::min<size_t>(7, rem);
            bool last = rem == n;
            a[0] = uint8_t(t | ((7 - n) << 1) | (last ? 1 : 0));
            if (n) std::memcpy(a + 1, sdo_buf_.data() + sdo_pos_, n);
            sdo_pos_ += n;
            sdo_toggle_ ^= 0x10;
            if (last) {
                sdo_ = Sdo::Idle;
                sdo_deadline_ = INT64_MAX;
            } else {
                sdo_deadline_ = now + ms(cfg_.sdo_timeout_ms);
            }
            return sdo_answer(a, now, false);
        }
        default: /* block transfers and unknown specifiers */
            sdo_ = Sdo::Idle;
            sdo_deadline_ = INT64_MAX;
            return sdo_abort(idx, sub, sdo_abort::command, now);
    }
}

uint32_t Node::sdo_write(uint16_t idx, uint8_t sub, const uint8_t *d, size_t n, bool sized,
                         int64_t now) {
    uint32_t r = od_.check_write(idx, sub, d, n, sized);
    if (r) return r;
    const Entry *e = od_.find(idx, sub);
    size_t size = type_size(e->desc.type);
    if (size && !sized) n = size;
    r = check_special_write(idx, sub, d, n);
    if (r) return r;
    od_.store(idx, sub, d, n);
    after_write(idx, now);
    return 0;
}

/* Rules of the communication objects beyond access and limits. */
uint32_t Node::check_special_write(uint16_t idx, uint8_t sub, const uint8_t *d, size_t n) const {
    const Entry *e = od_.find(idx, sub);
    if (e && e->value.size() == n && std::equal(d, d + n, e->value.begin()))
        return 0; /* unchanged */
    bool comm = is_rpdo_comm(idx) || is_tpdo_comm(idx);
    bool map = is_rpdo_map(idx) || is_tpdo_map(idx);
    uint64_t v = 0;
    for (size_t i = 0; i < n && i < 8; ++i) v |= uint64_t(d[i]) << (8 * i);
    if ((comm || map) && state_ == NmtState::Operational) return sdo_abort::state;
    if (idx == 0x1005 && (v & 0x20000000u)) return sdo_abort::range;
    if (comm) {
        bool tx = is_tpdo_comm(idx);
        if (sub == 1) {
            uint32_t cur = uint32_t(od_.get_u64(idx, 1, 0x80000000u));
            bool cur_valid = !(cur & 0x80000000u), new_valid = !(v & 0x80000000u);
            if (v & 0x20000000u) return sdo_abort::range; /* no 29-bit identifiers */
            if (new_valid && (v & 0x7FF) == 0) return sdo_abort::range;
            if (cur_valid && new_valid && (cur & 0x7FF) != (v & 0x7FF)) return sdo_abort::range;
        } else if (sub == 2) {
            if (tx && v >= 241 && v <= 251) return sdo_abort::range;
            if (!tx && v >= 241 && v <= 253) return sdo_abort::range;
        }
        return 0;
    }
    if (!map) return 0;
    bool tx = is_tpdo_map(idx);
    uint16_t comm_idx = uint16_t(idx - 0x200);
    auto check_map = [&](uint32_t m) -> uint32_t {
        if (m == 0) return 0;
        uint16_t oi = uint16_t(m >> 16);
        uint8_t os = uint8_t(m >> 8), bits = uint8_t(m);
        if (!tx && dummy_bits(oi)) return dummy_bits(oi) == bits ? 0 : sdo_abort::not_mappable;
        const Entry *me = od_.find(oi, os);
        if (!me) return od_.has_object(oi) ? sdo_abort::no_sub : sdo_abort::no_object;
        size_t sz = type_size(me->desc.type);
        if (!me->desc.mappable || sz == 0) return sdo_abort::not_mappable;
        if (tx ? !me->readable() : !me->writable()) return sdo_abort::not_mappable;
        bool ok = bits == sz * 8 || (me->desc.type == dtype::boolean && bits == 1);
        return ok ? 0 : sdo_abort::not_mappable;
    };
    if (sub == 0) {
        uint32_t cob = uint32_t(od_.get_u64(comm_idx, 1, 0x80000000u));
        if (od_.find(comm_idx, 1) && !(cob & 0x80000000u)) return sdo_abort::unsupported;
        if (v > 64) return sdo_abort::pdo_length;
        unsigned total = 0;
        for (unsigned i = 1; i <= v; ++i) {
            uint32_t m = uint32_t(od_.get_u64(idx, uint8_t(i), 0));
            if (uint32_t r = check_map(m)) return r;
            total += m & 0xFF;
        }
        return total > 64 ? sdo_abort::pdo_length : 0;
    }
    if (od_.get_u64(idx, 0, 0) != 0) return sdo_abort::unsupported;
    return check_map(uint32_t(v));
}

void Node::after_write(uint16_t idx, int64_t now) {
    if (in(idx, 0x1400, 0x1BFF)) pdo_dirty_ = true;
    if (idx == 0x1005) sync_cob_ = uint32_t(od_.get_u64(0x1005, 0, 0x80)) & 0x7FF;
    if (idx == 0x1017) {
        /* A new heartbeat time takes effect at once. */
        uint64_t hb = heartbeat_ms();
        next_heartbeat_ = (hb && node_id_ != NO_NODE_ID) ? now + ms(int64_t(hb)) : INT64_MAX;
    }
}

} // namespace devsim
