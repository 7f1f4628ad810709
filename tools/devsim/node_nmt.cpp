/* NMT slave of the simulated node: boot-up, state changes, heartbeat time
 * and the NMT commands. */
#include "tools/devsim/node.h"

#include <algorithm>
#include <cstring>

#include "tools/devsim/node_internal.h"

namespace devsim {

/* Heartbeat time: 1017h, or --heartbeat for a device without 1017h. */
uint64_t Node::heartbeat_ms() const {
    if (od_.find(CO_IDX_HEARTBEAT_PRODUCER, 0)) return od_.get_u64(CO_IDX_HEARTBEAT_PRODUCER, 0, 0);
    return cfg_.heartbeat_ms > 0 ? uint64_t(cfg_.heartbeat_ms) : 0;
}

// Rebuilds the dictionary in layers: the reset comes first, over all objects or just 1000h to
// 1FFFh, then the configured identity and heartbeat time go on top. Moving a set_u64() before the
// reset would lose its value.
void Node::boot(int64_t now, bool reset_app) {
    uint8_t id = node_id_;
    uint8_t eval = id == NO_NODE_ID ? 0 : id; /* $NODEID of a node without one */
    if (reset_app) od_.reset(eval);
    else od_.reset(eval, 0x1000, 0x1FFF);
    if (cfg_.has_vendor) od_.set_u64(CO_IDX_IDENTITY, CO_SUB_IDENTITY_VENDOR, cfg_.vendor);
    if (cfg_.has_product) od_.set_u64(CO_IDX_IDENTITY, CO_SUB_IDENTITY_PRODUCT, cfg_.product);
    if (cfg_.has_revision) od_.set_u64(CO_IDX_IDENTITY, CO_SUB_IDENTITY_REVISION, cfg_.revision);
    if (cfg_.has_serial)
        od_.set_u64(CO_IDX_IDENTITY, CO_SUB_IDENTITY_SERIAL, cfg_.serial + cfg_.serial_offset);
    else if (cfg_.serial_offset)
        od_.set_u64(CO_IDX_IDENTITY, CO_SUB_IDENTITY_SERIAL,
                    od_.get_u64(CO_IDX_IDENTITY, 4) + cfg_.serial_offset);
    if (cfg_.heartbeat_ms >= 0)
        od_.set_u64(CO_IDX_HEARTBEAT_PRODUCER, 0, uint64_t(cfg_.heartbeat_ms));
    if (has_boot()) boot_values();
    sdo_ = Sdo::Idle;
    sdo_deadline_ = INT64_MAX;
    guard_toggle_ = false;
    next_heartbeat_ = INT64_MAX;
    // A masked copy of 1005h. after_write() refreshes it when a client writes that object.
    sync_cob_ = uint32_t(od_.get_u64(CO_IDX_SYNC_COBID, 0, CO_COBID_SYNC)) & CO_COBID_MASK;
    pdo_dirty_ = true;
    state_ = NmtState::Initialising;
    if (id == NO_NODE_ID) return; /* unconfigured: LSS/LMT only */
    uint8_t zero = 0;
    send(CO_COBID_NMT_EC + id, &zero, 1, now);
    uint64_t hb = heartbeat_ms();
    // The boot-up frame opens the first period, so the first heartbeat is due one full period
    // later.
    if (hb) next_heartbeat_ = now + ms(int64_t(hb));
    enter_state(cfg_.auto_start ? NmtState::Operational : NmtState::PreOperational, now);
}

void Node::enter_state(NmtState s, int64_t now) {
    NmtState old = state_;
    state_ = s;
    injected_emergency(now);
    // Only a change from another state into Operational restarts the PDOs. A repeated start
    // command leaves SYNC counters and event timers running.
    if (s != NmtState::Operational || old == NmtState::Operational) return;
    rebuild_pdos(now);
    for (auto &p : tpdos_) {
        p.sync_count = 0;
        p.sent_once = false;
        p.pending = false;
        // Seeds the comparison value, so check_event_pdos() reacts only to changes after the
        // start. A type 0 PDO still goes out on the first SYNC because sent_once is false.
        tpdo_payload(p, p.last_data);
        p.next_event_us = (p.event_ms && p.type >= 254) ? now + ms(p.event_ms) : INT64_MAX;
    }
    for (auto &p : rpdos_) p.pending = false;
}

void Node::on_nmt(const fcan_frame &f, int64_t now) {
    if (f.len < 2) return;
    uint8_t target = f.data[1];
    // Target 0 addresses all nodes.
    if (target != 0 && target != node_id_) return;
    switch (f.data[0]) {
        case CO_NMT_CS_START: enter_state(NmtState::Operational, now); break;
        case CO_NMT_CS_STOP: enter_state(NmtState::Stopped, now); break;
        case CO_NMT_CS_ENTER_PREOP: enter_state(NmtState::PreOperational, now); break;
        case CO_NMT_CS_RESET_NODE:
        case CO_NMT_CS_RESET_COMM:
            // A new node ID waits in pending_node_id_ and takes effect only here, on either reset
            // command. boot() then derives its COB-IDs from it.
            node_id_ = pending_node_id_;
            if (node_id_ == NO_NODE_ID) {
                state_ = NmtState::Initialising;
                next_heartbeat_ = INT64_MAX;
                sdo_ = Sdo::Idle;
                sdo_deadline_ = INT64_MAX;
                return;
            }
            boot(now, f.data[0] == CO_NMT_CS_RESET_NODE);
            break;
        default: break;
    }
}

} // namespace devsim
