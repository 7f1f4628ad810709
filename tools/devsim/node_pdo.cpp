/* PDOs of the simulated node: configuration from 1400h..1BFFh, transmit
 * and receive PDOs, SYNC and event timers. */
#include "tools/devsim/node.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tools/devsim/node_internal.h"

namespace devsim {

// Rereads the PDO parameters from the dictionary into fresh lists and carries the runtime state
// over by PDO number. A received or sampled payload still pending is not carried over.
void Node::rebuild_pdos(int64_t now) {
    pdo_dirty_ = false;
    auto build = [&](std::vector<Pdo> &list, uint16_t comm_base, uint32_t default_base) {
        std::vector<Pdo> old;
        old.swap(list);
        for (uint16_t n = 0; n < 512; ++n) {
            uint16_t ci = uint16_t(comm_base + n), mi = uint16_t(comm_base + CO_IDX_PDO_RANGE + n);
            // Numbers may have gaps, so a PDO's position in the list need not equal its num.
            if (!od_.has_object(ci)) continue;
            Pdo p;
            p.num = n;
            // Only the first four PDOs have a default identifier. With node ID 5 the third TPDO (n
            // = 2) gets 180h + 200h + 5 = 385h; from the fifth on, a missing COB-ID means an
            // invalid PDO.
            uint32_t dflt = n < 4 ? default_base + 0x100u * n + node_id_ : CO_COBID_INVALID;
            uint32_t cob = uint32_t(od_.get_u64(ci, 1, dflt));
            p.cob = cob & CO_COBID_MASK;
            p.valid = !(cob & CO_COBID_INVALID) && !(cob & CO_COBID_FRAME);
            p.rtr_allowed = !(cob & CO_COBID_NO_RTR);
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
                    // A running event timer keeps its deadline, so a rebuild does not postpone the
                    // next transmission. A timer that was off starts with a full period.
                    if (p.event_ms && p.type >= 254)
                        p.next_event_us =
                            o.next_event_us != INT64_MAX ? o.next_event_us : now + ms(p.event_ms);
                }
            list.push_back(std::move(p));
        }
    };
    build(rpdos_, CO_IDX_RPDO_COMM, CO_COBID_RPDO1);
    build(tpdos_, CO_IDX_TPDO_COMM, CO_COBID_TPDO1);
}

// Packs the mapped objects one after the other. Returns false and leaves `out` untouched if the
// mapping exceeds 64 bits.
bool Node::tpdo_payload(const Pdo &p, std::vector<uint8_t> &out) const {
    uint8_t buf[8] = {};
    size_t bit = 0;
    for (uint32_t m : p.map) {
        uint16_t oi = uint16_t(m >> 16);
        uint8_t os = uint8_t(m >> 8);
        // A mapping entry holds index, subindex and length in bits: 60000110h is 6000h sub 1 with
        // 16 bits.
        size_t bits = m & 0xFF;
        if (bit + bits > 64) return false;
        const Entry *e = od_.find(oi, os);
        // A missing or empty object leaves zero bits but still takes up its length, so the objects
        // behind it keep their position.
        if (e && !e->value.empty()) {
            size_t avail = std::min(bits, e->value.size() * 8);
            copy_bits(e->value.data(), 0, buf, bit, avail);
        }
        bit += bits;
    }
    // Rounds up to whole bytes: 12 mapped bits give 2 bytes.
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
    // Every transmission restarts the event timer, so the period counts from the last frame,
    // whatever triggered it.
    if (p.event_ms && p.type >= 254) p.next_event_us = now + ms(p.event_ms);
}

void Node::apply_rpdo(const Pdo &p, const uint8_t *data, uint8_t len, int64_t now) {
    size_t total = 0;
    for (uint32_t m : p.map) total += m & 0xFF;
    if (total > 64) return;
    // Nothing is applied from a frame that is too short: 20 mapped bits need 3 bytes. A longer
    // frame is accepted and its surplus ignored.
    if (len * 8u < total) {
        /* Emergency 8210h: PDO not processed because of its length. */
        const uint8_t none[CO_EMCY_MANUF_SIZE] = {0, 0, 0, 0, 0};
        send_emergency(
            CO_EMCY_PDO_LENGTH,
            uint8_t(od_.get_u64(CO_IDX_ERROR_REGISTER, 0, 0) | CO_ERR_REG_COMMUNICATION), none,
            now);
        return;
    }
    size_t bit = 0;
    for (uint32_t m : p.map) {
        uint16_t oi = uint16_t(m >> 16);
        uint8_t os = uint8_t(m >> 8);
        size_t bits = m & 0xFF;
        Entry *e = od_.find(oi, os);
        // Dummy entries and unknown objects are skipped, yet `bit` still advances past their data.
        if (e && !dummy_bits(oi) && DataTypeSize(e->desc.type)) {
            // Starts from the current value, so bits the mapping does not cover keep their
            // content.
            std::vector<uint8_t> v = e->value;
            v.resize(DataTypeSize(e->desc.type), 0);
            copy_bits(data, bit, v.data(), 0, std::min(bits, v.size() * 8));
            od_.store(oi, os, v.data(), v.size());
        }
        bit += bits;
    }
}

void Node::on_sync(const fcan_frame &f, int64_t now) {
    // Receive PDOs come first, so a TPDO sent on the same SYNC already carries the values they
    // bring.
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
            // Before the first transmission, counting waits for the SYNC whose counter equals the
            // start value. With type 3 and start value 2, counters 2, 3 and 4 are counted and the
            // PDO goes out on 4. A SYNC without a counter byte starts the count at once.
            if (!p.sent_once && p.sync_start && f.len >= 1 && p.sync_count == 0 &&
                f.data[0] != p.sync_start)
                continue;
            if (++p.sync_count >= p.type) {
                p.sync_count = 0;
                send_tpdo(p, now);
            }
        } else if (p.type == 252) {
            // SYNC only samples the data here; nothing is sent.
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
        // The inhibit time is in units of 100 us: 50 means 5000 us after the last transmission. A
        // change that comes earlier is not sent now, but pulls the next event forward to the end
        // of that time.
        int64_t free_at = p.last_tx_us + int64_t(p.inhibit_100us) * 100;
        if (now >= free_at) send_tpdo(p, now);
        else p.next_event_us = std::min(p.next_event_us, free_at);
    }
}

} // namespace devsim
