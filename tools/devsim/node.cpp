#include "tools/devsim/node.h"

#include <algorithm>
#include <cstring>

namespace devsim {

namespace {

uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

constexpr int64_t ms(int64_t v) { return v * 1000; }

/* Dummy entries that receive PDOs may map: index -> size in bits. */
unsigned dummy_bits(uint16_t idx) {
    switch (idx) {
        case 1: return 1;
        case 2:
        case 5: return 8;
        case 3:
        case 6: return 16;
        case 4:
        case 7: return 32;
        default: return 0;
    }
}

bool in(uint16_t v, uint16_t lo, uint16_t hi) { return v >= lo && v <= hi; }
bool is_rpdo_comm(uint16_t i) { return in(i, 0x1400, 0x15FF); }
bool is_rpdo_map(uint16_t i) { return in(i, 0x1600, 0x17FF); }
bool is_tpdo_comm(uint16_t i) { return in(i, 0x1800, 0x19FF); }
bool is_tpdo_map(uint16_t i) { return in(i, 0x1A00, 0x1BFF); }

void copy_bits(const uint8_t *src, size_t src_bit, uint8_t *dst, size_t dst_bit, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        size_t s = src_bit + i, d = dst_bit + i;
        uint8_t bit = (src[s / 8] >> (s % 8)) & 1;
        dst[d / 8] = uint8_t((dst[d / 8] & ~(1u << (d % 8))) | (bit << (d % 8)));
    }
}

} // namespace

Node::Node(NodeConfig cfg, Dictionary od)
    : cfg_(std::move(cfg)),
      od_(std::move(od)),
      node_id_(cfg_.node_id),
      pending_node_id_(cfg_.node_id),
      stored_node_id_(cfg_.node_id),
      pending_bit_timing_(cfg_.bit_timing),
      active_bit_timing_(cfg_.bit_timing),
      stored_bit_timing_(cfg_.bit_timing) {}

bool Node::silent(int64_t now) const {
    return cfg_.faults.silent_after_ms >= 0 && now - start_us_ >= ms(cfg_.faults.silent_after_ms);
}

void Node::send(uint32_t id, const uint8_t *data, uint8_t len, int64_t now, int64_t delay_us) {
    if (silent(now + delay_us)) return;
    OutFrame o{};
    o.frame.id = id;
    o.frame.len = len;
    if (data) std::memcpy(o.frame.data, data, len);
    o.due_us = now + delay_us;
    out_.push_back(o);
}

std::vector<OutFrame> Node::take_output() {
    std::vector<OutFrame> r;
    r.swap(out_);
    return r;
}

void Node::start(int64_t now) {
    start_us_ = now;
    if (cfg_.faults.spurious_period_ms) next_spurious_ = now + ms(cfg_.faults.spurious_period_ms);
    boot(now, true); /* without a node-id: values and LSS address only, no boot-up */
}

/* Heartbeat time: 1017h, or --heartbeat for a device without 1017h. */
uint64_t Node::heartbeat_ms() const {
    if (od_.find(0x1017, 0)) return od_.get_u64(0x1017, 0, 0);
    return cfg_.heartbeat_ms > 0 ? uint64_t(cfg_.heartbeat_ms) : 0;
}

void Node::boot(int64_t now, bool reset_app) {
    uint8_t id = node_id_;
    uint8_t eval = id == NO_NODE_ID ? 0 : id; /* $NODEID of a node without one */
    if (reset_app) od_.reset(eval);
    else od_.reset(eval, 0x1000, 0x1FFF);
    if (cfg_.has_vendor) od_.set_u64(0x1018, 1, cfg_.vendor);
    if (cfg_.has_product) od_.set_u64(0x1018, 2, cfg_.product);
    if (cfg_.has_revision) od_.set_u64(0x1018, 3, cfg_.revision);
    if (cfg_.has_serial) od_.set_u64(0x1018, 4, cfg_.serial + cfg_.serial_offset);
    else if (cfg_.serial_offset)
        od_.set_u64(0x1018, 4, od_.get_u64(0x1018, 4) + cfg_.serial_offset);
    if (cfg_.heartbeat_ms >= 0) od_.set_u64(0x1017, 0, uint64_t(cfg_.heartbeat_ms));
    sdo_ = Sdo::Idle;
    sdo_deadline_ = INT64_MAX;
    guard_toggle_ = false;
    next_heartbeat_ = INT64_MAX;
    sync_cob_ = uint32_t(od_.get_u64(0x1005, 0, 0x80)) & 0x7FF;
    pdo_dirty_ = true;
    state_ = NmtState::Initialising;
    if (id == NO_NODE_ID) return; /* unconfigured: LSS/LMT only */
    uint8_t zero = 0;
    send(0x700u + id, &zero, 1, now);
    uint64_t hb = heartbeat_ms();
    if (hb) next_heartbeat_ = now + ms(int64_t(hb));
    enter_state(cfg_.auto_start ? NmtState::Operational : NmtState::PreOperational, now);
}

void Node::enter_state(NmtState s, int64_t now) {
    NmtState old = state_;
    state_ = s;
    if (s != NmtState::Operational || old == NmtState::Operational) return;
    rebuild_pdos(now);
    for (auto &p : tpdos_) {
        p.sync_count = 0;
        p.sent_once = false;
        p.pending = false;
        tpdo_payload(p, p.last_data);
        p.next_event_us = (p.event_ms && p.type >= 254) ? now + ms(p.event_ms) : INT64_MAX;
    }
    for (auto &p : rpdos_) p.pending = false;
}

void Node::handle(const fcan_frame &in, int64_t now) {
    if (in.flags & FCAN_FLAG_EFF) return;
    fcan_frame f = in;
    if (f.len > 8) f.len = 8;
    bool rtr = f.flags & FCAN_FLAG_RTR;
    if (!rtr && f.id == 0x7E5) {
        on_lss(f, now);
        return;
    }
    if (node_id_ == NO_NODE_ID) return;
    if (pdo_dirty_) rebuild_pdos(now);
    if (rtr) {
        if (f.id == 0x700u + node_id_) {
            uint8_t b = uint8_t((guard_toggle_ ? 0x80 : 0) | uint8_t(state_));
            guard_toggle_ = !guard_toggle_;
            send(f.id, &b, 1, now);
            return;
        }
        if (state_ != NmtState::Operational) return;
        for (auto &p : tpdos_) {
            if (!p.valid || !p.rtr_allowed || p.cob != f.id) continue;
            if (p.type == 252 && p.pending) {
                send(p.cob, p.pending_data.data(), uint8_t(p.pending_data.size()), now);
                p.last_tx_us = now;
            } else {
                send_tpdo(p, now);
            }
        }
        return;
    }
    if (f.id == 0) {
        on_nmt(f, now);
        return;
    }
    if (state_ == NmtState::Stopped || state_ == NmtState::Initialising) return;
    if (f.id == 0x600u + node_id_) {
        on_sdo(f, now);
    } else if (state_ == NmtState::Operational) {
        if (f.id == sync_cob_) {
            on_sync(f, now);
        } else {
            for (auto &p : rpdos_) {
                if (!p.valid || p.cob != f.id) continue;
                if (p.type <= 240) {
                    p.pending = true;
                    p.pending_data.assign(f.data, f.data + f.len);
                } else {
                    apply_rpdo(p, f.data, f.len, now);
                }
            }
        }
    }
    if (state_ == NmtState::Operational) check_event_pdos(now);
}

void Node::tick(int64_t now) {
    if (node_id_ != NO_NODE_ID && now >= next_heartbeat_) {
        uint64_t hb = heartbeat_ms();
        uint8_t b = uint8_t(state_);
        send(0x700u + node_id_, &b, 1, now);
        if (hb) {
            next_heartbeat_ += ms(int64_t(hb));
            if (next_heartbeat_ <= now) next_heartbeat_ = now + ms(int64_t(hb));
        } else {
            next_heartbeat_ = INT64_MAX;
        }
    }
    if (sdo_ != Sdo::Idle && now >= sdo_deadline_) {
        sdo_abort(sdo_index_, sdo_sub_, sdo_abort::timeout, now);
        sdo_ = Sdo::Idle;
        sdo_deadline_ = INT64_MAX;
    }
    if (now >= next_spurious_) {
        if (node_id_ != NO_NODE_ID) {
            uint8_t d[8] = {0x4F, 0xFF, 0xFF, 0xFF, 0x5A, 0x5A, 0x5A, 0x5A};
            send(0x580u + node_id_, d, 8, now);
        }
        next_spurious_ = now + ms(cfg_.faults.spurious_period_ms);
    }
    if (now >= bit_timing_switch_us_) {
        active_bit_timing_ = pending_bit_timing_;
        bit_timing_switch_us_ = INT64_MAX;
    }
    if (state_ == NmtState::Operational) {
        for (auto &p : tpdos_) {
            if (!p.valid || now < p.next_event_us) continue;
            p.next_event_us = INT64_MAX;
            send_tpdo(p, now);
        }
    }
}

int64_t Node::next_event() const {
    int64_t t = std::min({next_heartbeat_, sdo_deadline_, next_spurious_, bit_timing_switch_us_});
    if (node_id_ == NO_NODE_ID) t = std::min(next_spurious_, bit_timing_switch_us_);
    if (state_ == NmtState::Operational)
        for (auto &p : tpdos_)
            if (p.valid) t = std::min(t, p.next_event_us);
    return t;
}

/* ---- NMT ------------------------------------------------------------- */

void Node::on_nmt(const fcan_frame &f, int64_t now) {
    if (f.len < 2) return;
    uint8_t target = f.data[1];
    if (target != 0 && target != node_id_) return;
    switch (f.data[0]) {
        case 0x01: enter_state(NmtState::Operational, now); break;
        case 0x02: enter_state(NmtState::Stopped, now); break;
        case 0x80: enter_state(NmtState::PreOperational, now); break;
        case 0x81:
        case 0x82:
            node_id_ = pending_node_id_;
            if (node_id_ == NO_NODE_ID) {
                state_ = NmtState::Initialising;
                next_heartbeat_ = INT64_MAX;
                sdo_ = Sdo::Idle;
                sdo_deadline_ = INT64_MAX;
                return;
            }
            boot(now, f.data[0] == 0x81);
            break;
        default: break;
    }
}

/* ---- SDO server ------------------------------------------------------ */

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

/* ---- LSS (CiA 305) and LMT (CiA 205) slave -------------------------- */

/* The LSS address: 1018h as the node shows it, else the options. */
uint32_t Node::lss_vendor() const { return uint32_t(od_.get_u64(0x1018, 1, cfg_.vendor)); }
uint32_t Node::lss_product() const { return uint32_t(od_.get_u64(0x1018, 2, cfg_.product)); }
uint32_t Node::lss_revision() const { return uint32_t(od_.get_u64(0x1018, 3, cfg_.revision)); }
uint32_t Node::lss_serial() const {
    return uint32_t(od_.get_u64(0x1018, 4, uint64_t(cfg_.serial) + cfg_.serial_offset));
}

void Node::lmt_name(const std::string &s, uint8_t out[7]) const {
    for (int i = 0; i < 7; ++i) out[i] = i < int(s.size()) ? uint8_t(s[i]) : ' ';
}

void Node::lmt_serial_bcd(uint8_t out[7]) const {
    std::string digits = cfg_.lmt_serial;
    if (digits.empty()) digits = std::to_string(lss_serial());
    for (auto &c : digits)
        if (c < '0' || c > '9') c = '0';
    if (digits.size() > 14) digits = digits.substr(digits.size() - 14);
    digits.insert(0, 14 - digits.size(), '0');
    for (int i = 0; i < 7; ++i)
        out[i] = uint8_t((digits[2 * i] - '0') << 4 | (digits[2 * i + 1] - '0'));
}

void Node::lss_reply(const uint8_t d[8], int64_t now) {
    send(0x7E4, d, 8, now, ms(cfg_.faults.answer_delay_ms));
}

void Node::on_lss(const fcan_frame &f, int64_t now) {
    uint8_t d[8] = {};
    std::memcpy(d, f.data, std::min<size_t>(f.len, 8));
    uint8_t cs = d[0];
    uint32_t v = le32(d + 1);
    uint8_t a[8] = {};
    a[0] = cs;

    if (cs == 0x04) { /* switch mode global (LSS and LMT) */
        lss_sel_step_ = 0;
        if (d[1] == 1) {
            lss_config_ = true;
        } else if (d[1] == 0) {
            lss_config_ = false;
            if (node_id_ == NO_NODE_ID && pending_node_id_ != NO_NODE_ID) {
                /* First node-id: the device starts now, $NODEID values included. */
                node_id_ = pending_node_id_;
                boot(now, true);
            }
        }
        return;
    }
    if (cs >= 0x40 && cs <= 0x43) { /* switch mode selective */
        unsigned step = cs - 0x40;
        if (step == 0) lss_sel_step_ = 0;
        if (step != lss_sel_step_) {
            lss_sel_step_ = 0;
            return;
        }
        lss_sel_[step] = v;
        lss_sel_step_ = uint8_t(step + 1);
        if (step == 3) {
            lss_sel_step_ = 0;
            if (lss_sel_[0] == lss_vendor() && lss_sel_[1] == lss_product() &&
                lss_sel_[2] == lss_revision() && lss_sel_[3] == lss_serial()) {
                lss_config_ = true;
                a[0] = 0x44;
                lss_reply(a, now);
            }
        }
        return;
    }
    if (cs >= 0x46 && cs <= 0x4B) { /* identify remote slaves */
        unsigned i = cs - 0x46;
        if (i == 0) lss_id_mask_ = 0;
        lss_id_[i] = v;
        lss_id_mask_ |= uint8_t(1u << i);
        if (i == 5) {
            bool match = lss_id_mask_ == 0x3F && lss_id_[0] == lss_vendor() &&
                         lss_id_[1] == lss_product() && lss_id_[2] <= lss_revision() &&
                         lss_revision() <= lss_id_[3] && lss_id_[4] <= lss_serial() &&
                         lss_serial() <= lss_id_[5];
            lss_id_mask_ = 0;
            if (match) {
                a[0] = 0x4F;
                lss_reply(a, now);
            }
        }
        return;
    }
    if (cs == 0x4C) { /* identify non-configured remote slaves */
        if (pending_node_id_ == NO_NODE_ID) {
            a[0] = 0x50;
            lss_reply(a, now);
        }
        return;
    }
    if (on_lmt(f, now)) return;
    if (!lss_config_) return;
    switch (cs) {
        case 0x11: /* configure node-id */
            if ((d[1] >= 1 && d[1] <= 127) || d[1] == NO_NODE_ID) pending_node_id_ = d[1];
            else a[1] = 1;
            lss_reply(a, now);
            break;
        case 0x13: /* configure bit timing */
            if (d[1] == 0 && d[2] <= 8 && ((cfg_.baud_mask >> d[2]) & 1))
                pending_bit_timing_ = d[2];
            else a[1] = 1;
            lss_reply(a, now);
            break;
        case 0x15: /* activate bit timing after the switch delay */
            bit_timing_switch_us_ = now + ms(le16(d + 1));
            break;
        case 0x17: /* store configuration */
            if (cfg_.store_supported) {
                stored_node_id_ = pending_node_id_;
                stored_bit_timing_ = pending_bit_timing_;
            } else {
                a[1] = 1;
            }
            lss_reply(a, now);
            break;
        case 0x5A:
            put32(a + 1, lss_vendor());
            lss_reply(a, now);
            break;
        case 0x5B:
            put32(a + 1, lss_product());
            lss_reply(a, now);
            break;
        case 0x5C:
            put32(a + 1, lss_revision());
            lss_reply(a, now);
            break;
        case 0x5D:
            put32(a + 1, lss_serial());
            lss_reply(a, now);
            break;
        case 0x5E:
            a[1] = node_id_;
            lss_reply(a, now);
            break;
        default: break;
    }
}

/* LMT services that LSS does not share; true when the frame was one. */
bool Node::on_lmt(const fcan_frame &f, int64_t now) {
    uint8_t d[8] = {};
    std::memcpy(d, f.data, std::min<size_t>(f.len, 8));
    uint8_t cs = d[0];
    uint8_t mine[7], a[8] = {};
    a[0] = cs;
    switch (cs) {
        case 0x01:
        case 0x02:
        case 0x03: { /* switch mode selective */
            if (cs == 0x01) lmt_name(cfg_.lmt_manufacturer, mine);
            else if (cs == 0x02) lmt_name(cfg_.lmt_product, mine);
            else lmt_serial_bcd(mine);
            bool match = std::memcmp(mine, d + 1, 7) == 0;
            uint8_t expect = cs == 0x01 ? 0 : cs == 0x02 ? 1 : 3;
            lmt_sel_mask_ =
                (match && (cs == 0x01 || lmt_sel_mask_ == expect)) ? uint8_t(expect * 2 + 1) : 0;
            if (cs == 0x03) {
                if (lmt_sel_mask_ == 7) lss_config_ = true;
                lmt_sel_mask_ = 0;
            }
            return true;
        }
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x08: { /* identify remote slaves */
            if (cs == 0x05) {
                lmt_name(cfg_.lmt_manufacturer, mine);
                lmt_id_mask_ = std::memcmp(mine, d + 1, 7) == 0 ? 1 : 0;
            } else if (cs == 0x06) {
                lmt_name(cfg_.lmt_product, mine);
                lmt_id_mask_ = (lmt_id_mask_ == 1 && std::memcmp(mine, d + 1, 7) == 0) ? 3 : 0;
            } else if (cs == 0x07) {
                std::memcpy(lmt_id_serial_lo_, d + 1, 7);
                lmt_id_mask_ = lmt_id_mask_ == 3 ? 7 : 0;
            } else {
                std::memcpy(lmt_id_serial_hi_, d + 1, 7);
                lmt_serial_bcd(mine);
                bool match = lmt_id_mask_ == 7 && std::memcmp(lmt_id_serial_lo_, mine, 7) <= 0 &&
                             std::memcmp(mine, lmt_id_serial_hi_, 7) <= 0;
                lmt_id_mask_ = 0;
                if (match) {
                    a[0] = 0x09;
                    lss_reply(a, now);
                }
            }
            return true;
        }
        case 0x24:
        case 0x25:
        case 0x26: /* inquire name or serial number */
            if (!lss_config_) return true;
            if (cs == 0x24) lmt_name(cfg_.lmt_manufacturer, a + 1);
            else if (cs == 0x25) lmt_name(cfg_.lmt_product, a + 1);
            else lmt_serial_bcd(a + 1);
            lss_reply(a, now);
            return true;
        default: return false;
    }
}

/* ---- PDOs ------------------------------------------------------------ */

void Node::rebuild_pdos(int64_t now) {
    pdo_dirty_ = false;
    auto build = [&](std::vector<Pdo> &list, uint16_t comm_base, uint32_t default_base) {
        std::vector<Pdo> old;
        old.swap(list);
        for (uint16_t n = 0; n < 512; ++n) {
            uint16_t ci = uint16_t(comm_base + n), mi = uint16_t(comm_base + 0x200 + n);
            if (!od_.has_object(ci)) continue;
            Pdo p;
            p.num = n;
            uint32_t dflt = n < 4 ? default_base + 0x100u * n + node_id_ : 0x80000000u;
            uint32_t cob = uint32_t(od_.get_u64(ci, 1, dflt));
            p.cob = cob & 0x7FF;
            p.valid = !(cob & 0x80000000u) && !(cob & 0x20000000u);
            p.rtr_allowed = !(cob & 0x40000000u);
            p.type = uint8_t(od_.get_u64(ci, 2, 255));
            p.inhibit_100us = uint16_t(od_.get_u64(ci, 3, 0));
            p.event_ms = uint16_t(od_.get_u64(ci, 5, 0));
            p.sync_start = uint8_t(od_.get_u64(ci, 6, 0));
            unsigned count = unsigned(od_.get_u64(mi, 0, 0));
            for (unsigned i = 1; i <= count && i <= 64; ++i)
                p.map.push_back(uint32_t(od_.get_u64(mi, uint8_t(i), 0)));
            p.next_event_us = INT64_MAX;
            for (auto &o : old)
                if (o.num == n) {
                    p.sync_count = o.sync_count;
                    p.last_tx_us = o.last_tx_us;
                    p.last_data = o.last_data;
                    p.sent_once = o.sent_once;
                    if (p.event_ms && p.type >= 254)
                        p.next_event_us =
                            o.next_event_us != INT64_MAX ? o.next_event_us : now + ms(p.event_ms);
                }
            list.push_back(std::move(p));
        }
    };
    build(rpdos_, 0x1400, 0x200);
    build(tpdos_, 0x1800, 0x180);
}

bool Node::tpdo_payload(const Pdo &p, std::vector<uint8_t> &out) const {
    uint8_t buf[8] = {};
    size_t bit = 0;
    for (uint32_t m : p.map) {
        uint16_t oi = uint16_t(m >> 16);
        uint8_t os = uint8_t(m >> 8);
        size_t bits = m & 0xFF;
        if (bit + bits > 64) return false;
        const Entry *e = od_.find(oi, os);
        if (e && !e->value.empty()) {
            size_t avail = std::min(bits, e->value.size() * 8);
            copy_bits(e->value.data(), 0, buf, bit, avail);
        }
        bit += bits;
    }
    out.assign(buf, buf + (bit + 7) / 8);
    return true;
}

void Node::send_tpdo(Pdo &p, int64_t now) {
    std::vector<uint8_t> data;
    if (!tpdo_payload(p, data)) return;
    send(p.cob, data.data(), uint8_t(data.size()), now);
    p.last_data = data;
    p.last_tx_us = now;
    p.sent_once = true;
    p.pending = false;
    if (p.event_ms && p.type >= 254) p.next_event_us = now + ms(p.event_ms);
}

void Node::apply_rpdo(const Pdo &p, const uint8_t *data, uint8_t len, int64_t now) {
    size_t total = 0;
    for (uint32_t m : p.map) total += m & 0xFF;
    if (total > 64) return;
    if (len * 8u < total) {
        /* Emergency 8210h: PDO not processed because of its length. */
        uint8_t em[8] = {0x10, 0x82, uint8_t(od_.get_u64(0x1001, 0, 0) | 0x10), 0, 0, 0, 0, 0};
        send(0x80u + node_id_, em, 8, now);
        return;
    }
    size_t bit = 0;
    for (uint32_t m : p.map) {
        uint16_t oi = uint16_t(m >> 16);
        uint8_t os = uint8_t(m >> 8);
        size_t bits = m & 0xFF;
        Entry *e = od_.find(oi, os);
        if (e && !dummy_bits(oi) && type_size(e->desc.type)) {
            std::vector<uint8_t> v = e->value;
            v.resize(type_size(e->desc.type), 0);
            copy_bits(data, bit, v.data(), 0, std::min(bits, v.size() * 8));
            od_.store(oi, os, v.data(), v.size());
        }
        bit += bits;
    }
}

void Node::on_sync(const fcan_frame &f, int64_t now) {
    for (auto &p : rpdos_)
        if (p.valid && p.pending) {
            p.pending = false;
            apply_rpdo(p, p.pending_data.data(), uint8_t(p.pending_data.size()), now);
        }
    for (auto &p : tpdos_) {
        if (!p.valid) continue;
        if (p.type == 0) {
            std::vector<uint8_t> cur;
            if (tpdo_payload(p, cur) && (!p.sent_once || cur != p.last_data)) send_tpdo(p, now);
        } else if (p.type <= 240) {
            if (!p.sent_once && p.sync_start && f.len >= 1 && p.sync_count == 0 &&
                f.data[0] != p.sync_start)
                continue;
            if (++p.sync_count >= p.type) {
                p.sync_count = 0;
                send_tpdo(p, now);
            }
        } else if (p.type == 252) {
            tpdo_payload(p, p.pending_data);
            p.pending = true;
        }
    }
}

void Node::check_event_pdos(int64_t now) {
    for (auto &p : tpdos_) {
        if (!p.valid || p.type < 254) continue;
        std::vector<uint8_t> cur;
        if (!tpdo_payload(p, cur) || cur == p.last_data) continue;
        int64_t free_at = p.last_tx_us + int64_t(p.inhibit_100us) * 100;
        if (now >= free_at) send_tpdo(p, now);
        else p.next_event_us = std::min(p.next_event_us, free_at);
    }
}

} // namespace devsim
