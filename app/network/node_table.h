/* The nodes on a bus as its frames show them: one row per node-id with
 * its NMT state, when it was last heard, its emergencies and its name.
 *
 * Fed with every frame and the time it was seen (microseconds of a
 * monotonic clock); tick() marks the nodes whose heartbeat stopped as lost.
 * A node's heartbeat consumer time is what the caller set (for example
 * from the master's 1016h), else 1.5 times its heartbeat period: the
 * producer time the node announces (its 1017h, when the caller read it),
 * else the longest of the last four intervals between its heartbeats, so
 * that an extra heartbeat on a state change does not shorten it; a node
 * heard without heartbeats is never lost.  A lost node comes back when it is heard again.
 * Fixed size (127 rows), no threads.
 */
#ifndef FERRULE_APP_NETWORK_NODE_TABLE_H
#define FERRULE_APP_NETWORK_NODE_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

#include "app/network/frame_decode.h"

namespace net {

struct NodeRow {
    uint8_t node_id = 0;
    bool present = false;      /* heard, or added by the caller */
    bool lost = false;         /* no heartbeat within the consumer time */
    int16_t nmt_state = -1;    /* last state heard (CO_NMT_ST_...), -1 unknown */
    int64_t last_heard_us = 0; /* any frame from the node */
    bool has_heartbeat = false;
    int64_t last_heartbeat_us = 0; /* heartbeat, boot-up or guarding answer */
    uint32_t heartbeat_period_ms = 0; /* producer time, else the longest recent interval */
    uint32_t producer_ms = 0;  /* 1017h as the caller read it; 0: unknown */
    uint32_t intervals_ms[4] = {0, 0, 0, 0}; /* the last intervals, newest first */
    uint32_t consumer_ms = 0;  /* set by the caller; 0: from the period */
    uint32_t emcy_count = 0;
    bool has_emcy = false;
    Emergency last_emcy;
    int64_t last_emcy_us = 0;
    bool has_device_type = false;
    uint32_t device_type = 0; /* 1000h, when a scan read it */
    std::string name;         /* 1008h or the identity, set by the caller */
};

class NodeTable {
public:
    /* Feeds one frame (with its Tracker context) seen at `now_us`.  True
     * when a row changed. */
    bool feed(const fcan_frame &f, uint8_t context, int64_t now_us);
    /* The same for a frame decode() already decoded. */
    bool feed(const Decoded &d, int64_t now_us);
    /* Marks the nodes lost whose consumer time has passed; true when any
     * row changed. */
    bool tick(int64_t now_us);

    /* A node known otherwise (a scan found it): present, heard at now_us. */
    void add(uint8_t node, int64_t now_us);
    void set_name(uint8_t node, std::string name);
    void set_consumer_time(uint8_t node, uint32_t ms);
    /* The node's producer heartbeat time (1017h) in ms; 0 forgets it. */
    void set_producer_time(uint8_t node, uint32_t ms);
    void set_device_type(uint8_t node, uint32_t type);
    void remove(uint8_t node);
    void clear();

    /* The row of `node` (1 to 127); `present` tells whether it is listed.
     * Other node-ids give an empty row. */
    const NodeRow &row(uint8_t node) const;
    /* The listed node-ids, ascending. */
    std::vector<uint8_t> nodes() const;
    /* Counts every change, so that a view redraws only when it moved. */
    uint64_t changes() const { return changes_; }
    /* The consumer time in force for a row, 0 for none. */
    static uint32_t consumer_time_ms(const NodeRow &r);

private:
    NodeRow *at(uint8_t node);
    NodeRow rows_[128];
    uint64_t changes_ = 0;
};

} // namespace net

#endif
