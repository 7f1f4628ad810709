// The node table (node_table.h).
#include "app/network/node_table.h"

#include <cstdint>

#include "platform/co_proto.h"

namespace net {

namespace {

// Must outlive the call, because row() hands out a reference to it for a node-id outside the
// range; its defaults read as not present.
const NodeRow kNoRow;

// The announced producer time, else the longest recent interval.
void update_period(NodeRow &r) {
    if (r.producer_ms) {
        r.heartbeat_period_ms = r.producer_ms;
        return;
    }
    // Unfilled slots hold 0 and cannot win. With no interval yet the period is 0, which tick()
    // takes as no limit.
    uint32_t longest = 0;
    for (uint32_t iv : r.intervals_ms) longest = iv > longest ? iv : longest;
    r.heartbeat_period_ms = longest;
}

} // namespace

// Writers that take a node-id get their row here, so an id outside the range changes nothing.
// Setting node_id each time restores it after remove() or clear() has reset the row.
NodeRow *NodeTable::at(uint8_t node) {
    if (node < CO_NODE_ID_MIN || node > CO_NODE_ID_MAX) return nullptr;
    NodeRow *r = &rows_[node];
    r->node_id = node;
    return r;
}

const NodeRow &NodeTable::row(uint8_t node) const {
    if (node < CO_NODE_ID_MIN || node > CO_NODE_ID_MAX) return kNoRow;
    return rows_[node];
}

std::vector<uint8_t> NodeTable::nodes() const {
    std::vector<uint8_t> out;
    for (unsigned n = CO_NODE_ID_MIN; n <= CO_NODE_ID_MAX; ++n)
        if (rows_[n].present) out.push_back(uint8_t(n));
    return out;
}

uint32_t NodeTable::consumer_time_ms(const NodeRow &r) {
    if (r.consumer_ms) return r.consumer_ms;
    // The half is rounded up: a period of 1001 ms gives 1001 + 501 = 1502 ms, and 0 stays 0.
    return r.heartbeat_period_ms + (r.heartbeat_period_ms + 1) / 2;
}

bool NodeTable::feed(const fcan_frame &f, uint8_t context, int64_t now_us) {
    Decoded d;
    decode(f, context, nullptr, d);
    return feed(d, now_us);
}

bool NodeTable::feed(const Decoded &d, int64_t now_us) {
    if (!d.from_node) return false;
    NodeRow *r = at(d.node);
    if (r == nullptr) return false;
    r->present = true;
    r->lost = false;
    r->last_heard_us = now_us;
    // The interval needs the previous state and time, so both are overwritten only after it is
    // taken. The first heartbeat after a boot-up stores none; the second gives the first interval.
    if (d.nmt_state >= 0) {
        // The period counts between heartbeats; a boot-up starts anew.
        if (d.kind == Kind::Heartbeat && d.nmt_state != CO_NMT_ST_BOOTUP &&
            r->has_heartbeat && r->nmt_state != CO_NMT_ST_BOOTUP &&
            now_us > r->last_heartbeat_us) {
            uint32_t *iv = r->intervals_ms;
            for (int i = 3; i > 0; --i) iv[i] = iv[i - 1];
            const int64_t ms = (now_us - r->last_heartbeat_us + 500) / 1000;
            // The cap keeps 1.5 times the interval within 32 bits in consumer_time_ms().
            iv[0] = ms > int64_t(UINT32_MAX / 2) ? UINT32_MAX / 2 : uint32_t(ms);
        } else if (d.nmt_state == CO_NMT_ST_BOOTUP) {
            for (uint32_t &iv : r->intervals_ms) iv = 0;
        }
        update_period(*r);
        r->has_heartbeat = true;
        r->last_heartbeat_us = now_us;
        r->nmt_state = d.nmt_state;
    }
    if (d.has_emcy) {
        ++r->emcy_count;
        r->has_emcy = true;
        r->last_emcy = d.emcy;
        r->last_emcy_us = now_us;
    }
    ++changes_;
    return true;
}

bool NodeTable::tick(int64_t now_us) {
    bool changed = false;
    for (NodeRow &r : rows_) {
        if (!r.present || r.lost || !r.has_heartbeat) continue;
        const uint32_t ms = consumer_time_ms(r);
        // Exactly the consumer time still counts as alive: with a period of 1000 ms the node is
        // lost once more than 1,500,000 us have passed.
        if (ms == 0 || now_us - r.last_heartbeat_us <= int64_t(ms) * 1000) continue;
        r.lost = true;
        changed = true;
        ++changes_;
    }
    return changed;
}

void NodeTable::add(uint8_t node, int64_t now_us) {
    NodeRow *r = at(node);
    if (r == nullptr) return;
    // A node already listed keeps the time it was really heard.
    if (!r->present) r->last_heard_us = now_us;
    r->present = true;
    ++changes_;
}

// Does not make the node present: a name set early waits in the row, unlisted by nodes(), until
// the node is heard or added.
void NodeTable::set_name(uint8_t node, std::string name) {
    if (NodeRow *r = at(node)) r->name = std::move(name), ++changes_;
}

void NodeTable::set_consumer_time(uint8_t node, uint32_t ms) {
    if (NodeRow *r = at(node)) r->consumer_ms = ms, ++changes_;
}

void NodeTable::set_producer_time(uint8_t node, uint32_t ms) {
    if (NodeRow *r = at(node)) {
        r->producer_ms = ms;
        // Applies the new time at once instead of at the next heartbeat; 0 falls back to the
        // measured intervals.
        update_period(*r);
        ++changes_;
    }
}

void NodeTable::set_device_type(uint8_t node, uint32_t type) {
    if (NodeRow *r = at(node)) r->device_type = type, r->has_device_type = true, ++changes_;
}

void NodeTable::remove(uint8_t node) {
    // The name and the times set by the caller go too, and the next frame from the node lists it
    // again.
    if (NodeRow *r = at(node)) *r = NodeRow(), ++changes_;
}

void NodeTable::clear() {
    for (NodeRow &r : rows_) r = NodeRow();
    ++changes_;
}

} // namespace net
