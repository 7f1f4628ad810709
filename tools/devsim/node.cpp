/* The simulated node's frame loop: construction, output, the dispatch of
 * received frames to the protocol units and the timed events. */
#include "tools/devsim/node.h"

#include <algorithm>
#include <cstring>

#include "tools/devsim/node_internal.h"

namespace devsim {

// Turns outside calls into node behaviour: start() arms the timers, handle() reacts to one
// received frame, tick() performs what is due and next_event() tells the caller when to tick
// again. Frames sent here go through send(), which only queues them with a due time until
// take_output() removes them. Deadlines are absolute times and INT64_MAX means disarmed. The
// node-id and the NMT state gate the work: without a node-id only LSS/LMT master frames are
// processed.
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
    // The due time is tested, not the current one: with silence from 100 ms, an answer made at 90
    // ms with a 20 ms delay is dropped.
    if (silent(now + delay_us)) return;
    OutFrame o{};
    o.frame.id = id;
    o.frame.len = len;
    // Null data leaves the zeroed payload. The length is not checked here, so it must fit the
    // frame's data array.
    if (data) std::memcpy(o.frame.data, data, len);
    o.due_us = now + delay_us;
    out_.push_back(o);
}

std::vector<OutFrame> Node::take_output() {
    std::vector<OutFrame> r;
    // The swap empties the queue, so each frame is handed over once. The order is that of queuing,
    // which delays can make different from the order of due times.
    r.swap(out_);
    return r;
}

void Node::start(int64_t now) {
    // Set before anything can be sent, because silent() measures from it.
    start_us_ = now;
    if (cfg_.faults.spurious_period_ms) next_spurious_ = now + ms(cfg_.faults.spurious_period_ms);
    if (cfg_.faults.emergency_after_ms >= 0)
        next_emergency_ = now + ms(cfg_.faults.emergency_after_ms);
    if (has_boot()) boot_setup();
    boot(now, true); /* without a node-id: values and LSS address only, no boot-up */
}

void Node::handle(const fcan_frame &in, int64_t now) {
    if (in.flags & FCAN_FLAG_EFF) return;
    fcan_frame f = in;
    if (f.len > 8) f.len = 8;
    bool rtr = f.flags & FCAN_FLAG_RTR;
    // Tested before the node-id and state checks, so that a node without a node-id, or a STOPPED
    // one, can still be configured.
    if (!rtr && f.id == CO_COBID_LSS_MASTER) {
        on_lss(f, now);
        return;
    }
    if (node_id_ == NO_NODE_ID) return;
    // PDO settings are rebuilt lazily, before this frame is compared with any PDO's COB-ID.
    if (pdo_dirty_) rebuild_pdos(now);
    if (rtr) {
        if (f.id == CO_COBID_NMT_EC + node_id_) {
            // Node guarding answer: the state in the low bits, with the toggle bit changing on
            // each answer. An OPERATIONAL node alternates between 05h and 85h.
            uint8_t b = uint8_t((guard_toggle_ ? CO_NMT_EC_TOGGLE : 0) | uint8_t(state_));
            guard_toggle_ = !guard_toggle_;
            send(f.id, &b, 1, now);
            return;
        }
        if (state_ != NmtState::Operational) return;
        for (auto &p : tpdos_) {
            if (!p.valid || !p.rtr_allowed || p.cob != f.id) continue;
            // Type 252 answers with the data held in pending_data, if there is any. This path
            // bypasses send_tpdo(), so the transmit time is recorded here.
            if (p.type == 252 && p.pending) {
                send(p.cob, p.pending_data.data(), uint8_t(p.pending_data.size()), now);
                p.last_tx_us = now;
            } else {
                send_tpdo(p, now);
            }
        }
        return;
    }
    // Handled ahead of the state check below, otherwise a STOPPED node could not be started again.
    if (f.id == CO_COBID_NMT) {
        on_nmt(f, now);
        return;
    }
    if (state_ == NmtState::Stopped || state_ == NmtState::Initialising) return;
    if (f.id == CO_COBID_SDO_RX + node_id_) {
        on_sdo(f, now);
    } else if (state_ == NmtState::Operational) {
        if (f.id == sync_cob_) {
            on_sync(f, now);
        } else {
            for (auto &p : rpdos_) {
                if (!p.valid || p.cob != f.id) continue;
                // Synchronous types wait for SYNC, and a newer frame replaces the data still
                // waiting. Types above 240 are applied at once.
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
        send(CO_COBID_NMT_EC + node_id_, &b, 1, now);
        if (hb) {
            // Adding to the old deadline keeps the rhythm despite late ticks. With a 100 ms period
            // due at 1000, a tick at 1030 gives 1100; a tick at 1250 finds 1100 already past and
            // gives 1350, skipping the missed beats.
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
            uint8_t d[8] = {kSpuriousAnswer, 0xFF, 0xFF, 0xFF, 0x5A, 0x5A, 0x5A, 0x5A};
            send(CO_COBID_SDO_TX + node_id_, d, 8, now);
        }
        // Re-armed even without a node-id, so the deadline never stays in the past.
        next_spurious_ = now + ms(cfg_.faults.spurious_period_ms);
    }
    if (now >= next_emergency_) {
        next_emergency_ = INT64_MAX;
        emergency_pending_ = true;
        injected_emergency(now);
    }
    if (has_boot()) boot_tick(now);
    if (now >= bit_timing_switch_us_) {
        // The pending value is read at the switch, so a bit timing configured during the delay is
        // the one activated.
        active_bit_timing_ = pending_bit_timing_;
        bit_timing_switch_us_ = INT64_MAX;
    }
    if (state_ == NmtState::Operational) {
        for (auto &p : tpdos_) {
            if (!p.valid || now < p.next_event_us) continue;
            // Disarmed before sending, so that a new time set during the send is not overwritten.
            p.next_event_us = INT64_MAX;
            send_tpdo(p, now);
        }
    }
}

void Node::send_emergency(uint16_t code, uint8_t error_register, const uint8_t manufacturer[5],
                          int64_t now) {
    uint8_t em[CO_EMCY_FRAME_SIZE];
    co_put_le16(em, code);
    em[2] = error_register;
    std::memcpy(em + CO_EMCY_MANUF_OFFSET, manufacturer, CO_EMCY_MANUF_SIZE);
    send(CO_COBID_EMCY + node_id_, em, CO_EMCY_FRAME_SIZE, now);
}

/* The injected emergency, once the node has a node-id and is neither
 * initialising nor STOPPED (where emergencies are not sent).  The error
 * register (1001h) gets the generic bit and the bit of the code's class;
 * the manufacturer field reads "SIM", 0 and the node-id. */
void Node::injected_emergency(int64_t now) {
    if (!emergency_pending_ || node_id_ == NO_NODE_ID || state_ == NmtState::Stopped ||
        state_ == NmtState::Initialising)
        return;
    // Cleared only past the check above; a refused emergency stays pending for a later call.
    emergency_pending_ = false;
    const uint16_t code = cfg_.faults.emergency_code;
    uint8_t reg = code == CO_EMCY_NO_ERROR ? 0 : CO_ERR_REG_GENERIC;
    // Code 2310h falls in the current class and gives generic plus current, 03h. Communication is
    // matched on the high byte instead: 8130h gives 11h.
    switch (code & 0xF000u) {
        case CO_EMCY_CURRENT: reg |= CO_ERR_REG_CURRENT; break;
        case CO_EMCY_VOLTAGE: reg |= CO_ERR_REG_VOLTAGE; break;
        case CO_EMCY_TEMPERATURE: reg |= CO_ERR_REG_TEMPERATURE; break;
    }
    if ((code & 0xFF00u) == CO_EMCY_COMMUNICATION) reg |= CO_ERR_REG_COMMUNICATION;
    od_.set_u64(CO_IDX_ERROR_REGISTER, 0, reg);
    const uint8_t manufacturer[CO_EMCY_MANUF_SIZE] = {'S', 'I', 'M', 0, node_id_};
    send_emergency(code, reg, manufacturer, now);
}

int64_t Node::next_event() const {
    int64_t t = std::min(
        {next_heartbeat_, sdo_deadline_, next_spurious_, bit_timing_switch_us_, next_emergency_});
    // Without a node-id tick() leaves a due heartbeat untouched, so counting it would return the
    // same past time again and again.
    if (node_id_ == NO_NODE_ID) t = std::min(next_spurious_, bit_timing_switch_us_);
    t = std::min({t, flash_done_us_, reboot_us_});
    // The same condition as in tick(): in other states these times are not served and must not
    // wake the caller.
    if (state_ == NmtState::Operational)
        for (auto &p : tpdos_)
            if (p.valid) t = std::min(t, p.next_event_us);
    return t;
}

} // namespace devsim
