/* LSS and LMT slave of the simulated node. */
#include "tools/devsim/node.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tools/devsim/node_internal.h"

namespace devsim {

/* The LSS address: 1018h as the node shows it, else the options. */
uint32_t Node::lss_vendor() const {
    return uint32_t(od_.get_u64(CO_IDX_IDENTITY, CO_SUB_IDENTITY_VENDOR, cfg_.vendor));
}
uint32_t Node::lss_product() const {
    return uint32_t(od_.get_u64(CO_IDX_IDENTITY, CO_SUB_IDENTITY_PRODUCT, cfg_.product));
}
uint32_t Node::lss_revision() const {
    return uint32_t(od_.get_u64(CO_IDX_IDENTITY, CO_SUB_IDENTITY_REVISION, cfg_.revision));
}
uint32_t Node::lss_serial() const {
    // The sum is formed in 64 bits and the cast keeps its low 32 bits.
    return uint32_t(od_.get_u64(CO_IDX_IDENTITY, CO_SUB_IDENTITY_SERIAL,
                                uint64_t(cfg_.serial) + cfg_.serial_offset));
}

void Node::lmt_name(const std::string &s, uint8_t out[7]) const {
    // Longer names are cut to 7 characters and shorter ones padded with spaces; no terminator is
    // written.
    for (int i = 0; i < 7; ++i) out[i] = i < int(s.size()) ? uint8_t(s[i]) : ' ';
}

void Node::lmt_serial_bcd(uint8_t out[7]) const {
    std::string digits = cfg_.lmt_serial;
    // Without a configured LMT serial number the decimal LSS serial number stands in. Other
    // characters become 0, the last 14 digits are kept and zeros fill the front: "1234" gives five
    // zero bytes, then 12h 34h.
    if (digits.empty()) digits = std::to_string(lss_serial());
    for (auto &c : digits)
        if (c < '0' || c > '9') c = '0';
    if (digits.size() > 14) digits = digits.substr(digits.size() - 14);
    digits.insert(0, 14 - digits.size(), '0');
    for (int i = 0; i < 7; ++i)
        out[i] = uint8_t((digits[2 * i] - '0') << 4 | (digits[2 * i + 1] - '0'));
}

void Node::lss_reply(const uint8_t d[8], int64_t now) {
    // The delay only moves the due time of the queued frame; the node's state has already changed
    // by then.
    send(CO_COBID_LSS_SLAVE, d, 8, now, ms(cfg_.faults.answer_delay_ms));
}

void Node::on_lss(const fcan_frame &f, int64_t now) {
    uint8_t d[8] = {};
    // A short frame reads as if padded with zeros.
    std::memcpy(d, f.data, std::min<size_t>(f.len, 8));
    uint8_t cs = d[0];
    uint32_t v = co_get_le32(d + 1);
    uint8_t a[8] = {};
    a[0] = cs;

    if (cs == CO_LSS_CS_SWITCH_GLOBAL) { /* LSS and LMT */
        lss_sel_step_ = 0;
        if (d[1] == CO_LSS_MODE_CONFIGURATION) {
            lss_config_ = true;
        } else if (d[1] == CO_LSS_MODE_OPERATION) {
            lss_config_ = false;
            // A configured node-id becomes active here only if the node had none. A node that
            // already has one keeps it, and the new value stays pending.
            if (node_id_ == NO_NODE_ID && pending_node_id_ != NO_NODE_ID) {
                /* First node-id: the device starts now, $NODEID values included. */
                node_id_ = pending_node_id_;
                boot(now, true);
            }
        }
        return;
    }
    if (cs >= CO_LSS_CS_SWITCH_SEL_VENDOR && cs <= CO_LSS_CS_SWITCH_SEL_SERIAL) {
        unsigned step = cs - CO_LSS_CS_SWITCH_SEL_VENDOR;
        // The four parts must arrive in order. A vendor frame restarts the sequence at any time,
        // while vendor followed by revision (step 2 where 1 is expected) discards it.
        if (step == 0) lss_sel_step_ = 0;
        if (step != lss_sel_step_) {
            lss_sel_step_ = 0;
            return;
        }
        lss_sel_[step] = v;
        lss_sel_step_ = uint8_t(step + 1);
        if (step == 3) {
            lss_sel_step_ = 0;
            // Compared only once all four parts are present, so a mismatch shows as silence. A
            // match enters configuration state before the answer is queued.
            if (lss_sel_[0] == lss_vendor() && lss_sel_[1] == lss_product() &&
                lss_sel_[2] == lss_revision() && lss_sel_[3] == lss_serial()) {
                lss_config_ = true;
                a[0] = CO_LSS_CS_SWITCH_SEL_RES;
                lss_reply(a, now);
            }
        }
        return;
    }
    if (cs >= CO_LSS_CS_ID_VENDOR && cs <= CO_LSS_CS_ID_SERIAL_HIGH) {
        unsigned i = cs - CO_LSS_CS_ID_VENDOR;
        // The first frame clears the mask and the sixth evaluates it. The four between may come in
        // any order, but a missing one leaves the mask short of 3Fh and prevents a match.
        if (i == 0) lss_id_mask_ = 0;
        lss_id_[i] = v;
        lss_id_mask_ |= uint8_t(1u << i);
        if (i == 5) {
            // Vendor and product must be equal; revision and serial number must lie within their
            // ranges, both ends included.
            bool match = lss_id_mask_ == 0x3F && lss_id_[0] == lss_vendor() &&
                         lss_id_[1] == lss_product() && lss_id_[2] <= lss_revision() &&
                         lss_revision() <= lss_id_[3] && lss_id_[4] <= lss_serial() &&
                         lss_serial() <= lss_id_[5];
            lss_id_mask_ = 0;
            if (match) {
                a[0] = CO_LSS_CS_ID_SLAVE;
                lss_reply(a, now);
            }
        }
        return;
    }
    if (cs == CO_LSS_CS_ID_NON_CFG) {
        // The pending node-id counts, so a node that was given one but has not yet activated it no
        // longer answers.
        if (pending_node_id_ == NO_NODE_ID) {
            a[0] = CO_LSS_CS_ID_NON_CFG_SLAVE;
            lss_reply(a, now);
        }
        return;
    }
    if (cs == CO_LSS_CS_FASTSCAN) {
        on_lss_fastscan(d, now);
        return;
    }
    // Comes before the configuration check because LMT selection and identification must work
    // outside configuration state.
    if (on_lmt(f, now)) return;
    if (!lss_config_) return;
    switch (cs) {
        case CO_LSS_CS_CFG_NODE_ID:
            // FFh is accepted too and takes the pending node-id away. A refused value is answered
            // with error 1 and changes nothing.
            if ((d[1] >= CO_NODE_ID_MIN && d[1] <= CO_NODE_ID_MAX) || d[1] == NO_NODE_ID)
                pending_node_id_ = d[1];
            else a[1] = 1;
            lss_reply(a, now);
            break;
        case CO_LSS_CS_CFG_BIT_TIMING:
            // The index range is tested before the shift. With the default mask 1FDh bit 1 is
            // clear, so index 1 is refused.
            if (d[1] == CO_LSS_BT_TABLE_STANDARD && d[2] <= CO_BAUD_INDEX_MAX &&
                ((cfg_.baud_mask >> d[2]) & 1))
                pending_bit_timing_ = d[2];
            else a[1] = 1;
            lss_reply(a, now);
            break;
        case CO_LSS_CS_ACTIVATE_BIT_TIMING: /* after the switch delay */
            // No answer is sent; tick() makes the switch when this time comes.
            bit_timing_switch_us_ = now + ms(co_get_le16(d + 1));
            break;
        case CO_LSS_CS_STORE:
            if (cfg_.store_supported) {
                // The pending values are stored, even when they are not active yet.
                stored_node_id_ = pending_node_id_;
                stored_bit_timing_ = pending_bit_timing_;
            } else {
                a[1] = 1;
            }
            lss_reply(a, now);
            break;
        case CO_LSS_CS_INQ_VENDOR:
        case CO_LSS_CS_INQ_PRODUCT:
        case CO_LSS_CS_INQ_REVISION:
        case CO_LSS_CS_INQ_SERIAL: {
            const uint32_t address[4] = {lss_vendor(), lss_product(), lss_revision(), lss_serial()};
            co_put_le32(a + 1, address[cs - CO_LSS_CS_INQ_VENDOR]);
            lss_reply(a, now);
            break;
        }
        case CO_LSS_CS_INQ_NODE_ID:
            // Reports the active node-id, which can differ from one just configured.
            a[1] = node_id_;
            lss_reply(a, now);
            break;
        default: break;
    }
}

/* Fastscan, answered only without a node-id and outside configuration
 * state: a reset starts at the vendor word; a probe of the current word
 * whose bits 31..BitChecked match is answered; a match of the whole word
 * moves to LSSNext, and moving back past the serial number enters
 * configuration state. */
void Node::on_lss_fastscan(const uint8_t d[8], int64_t now) {
    if (pending_node_id_ != NO_NODE_ID || lss_config_) return;
    const uint32_t id_number = co_get_le32(d + 1);
    const uint8_t bit = d[5], sub = d[6], next = d[7];
    uint8_t a[8] = {CO_LSS_CS_ID_SLAVE};
    // A reset is answered whatever the identity, which shows the master that at least one
    // unconfigured node is present.
    if (bit == CO_LSS_FASTSCAN_RESET) {
        lss_fastscan_word_ = 0;
        lss_reply(a, now);
        return;
    }
    // These checks also protect the code below: a shift by more than 31 is undefined, and sub must
    // index a word of the identity.
    if (bit > 31 || sub != lss_fastscan_word_ || next >= CO_LSS_FASTSCAN_WORDS) return;
    const uint32_t identity[CO_LSS_FASTSCAN_WORDS] = {lss_vendor(), lss_product(), lss_revision(),
                                                      lss_serial()};
    // Bits below BitChecked are ignored. With bit 4 the mask is FFFFFFF0h, so 12345670h matches an
    // identity word of 12345678h but 12345680h does not.
    if (((id_number ^ identity[sub]) & (0xFFFFFFFFu << bit)) != 0) return;
    lss_reply(a, now);
    if (bit != 0) return;
    lss_fastscan_word_ = next;
    // After the vendor word next is 1 and the scan goes on; after the serial number (3) next is 0,
    // which ends it.
    if (next < sub) {
        lss_fastscan_word_ = 0;
        lss_config_ = true;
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
        case CO_LMT_CS_SWITCH_SEL_MANUFACTURER:
        case CO_LMT_CS_SWITCH_SEL_PRODUCT:
        case CO_LMT_CS_SWITCH_SEL_SERIAL: {
            if (cs == CO_LMT_CS_SWITCH_SEL_MANUFACTURER) lmt_name(cfg_.lmt_manufacturer, mine);
            else if (cs == CO_LMT_CS_SWITCH_SEL_PRODUCT) lmt_name(cfg_.lmt_product, mine);
            else lmt_serial_bcd(mine);
            bool match = std::memcmp(mine, d + 1, 7) == 0;
            uint8_t expect = cs == CO_LMT_CS_SWITCH_SEL_MANUFACTURER ? 0
                             : cs == CO_LMT_CS_SWITCH_SEL_PRODUCT    ? 1
                                                                     : 3;
            // The mask grows 1, 3, 7 as the three parts match in order, and each part needs the
            // mask its predecessor left. A manufacturer frame starts afresh; a mismatch or a part
            // out of order gives 0.
            lmt_sel_mask_ =
                (match && (cs == CO_LMT_CS_SWITCH_SEL_MANUFACTURER || lmt_sel_mask_ == expect))
                    ? uint8_t(expect * 2 + 1)
                    : 0;
            // The serial number ends the sequence either way. Success enters configuration state
            // without an answer.
            if (cs == CO_LMT_CS_SWITCH_SEL_SERIAL) {
                if (lmt_sel_mask_ == 7) lss_config_ = true;
                lmt_sel_mask_ = 0;
            }
            return true;
        }
        case CO_LMT_CS_ID_MANUFACTURER:
        case CO_LMT_CS_ID_PRODUCT:
        case CO_LMT_CS_ID_SERIAL_LOW:
        case CO_LMT_CS_ID_SERIAL_HIGH: {
            if (cs == CO_LMT_CS_ID_MANUFACTURER) {
                lmt_name(cfg_.lmt_manufacturer, mine);
                // Identification uses the same growing mask: manufacturer 1, product 3, low serial
                // bound 7. The high bound then evaluates and clears it.
                lmt_id_mask_ = std::memcmp(mine, d + 1, 7) == 0 ? 1 : 0;
            } else if (cs == CO_LMT_CS_ID_PRODUCT) {
                lmt_name(cfg_.lmt_product, mine);
                lmt_id_mask_ = (lmt_id_mask_ == 1 && std::memcmp(mine, d + 1, 7) == 0) ? 3 : 0;
            } else if (cs == CO_LMT_CS_ID_SERIAL_LOW) {
                std::memcpy(lmt_id_serial_lo_, d + 1, 7);
                lmt_id_mask_ = lmt_id_mask_ == 3 ? 7 : 0;
            } else {
                std::memcpy(lmt_id_serial_hi_, d + 1, 7);
                lmt_serial_bcd(mine);
                // The BCD bytes run from the most significant digits down, so memcmp orders them
                // as numbers. Both bounds are included.
                bool match = lmt_id_mask_ == 7 && std::memcmp(lmt_id_serial_lo_, mine, 7) <= 0 &&
                             std::memcmp(mine, lmt_id_serial_hi_, 7) <= 0;
                lmt_id_mask_ = 0;
                if (match) {
                    a[0] = CO_LMT_CS_ID_SLAVE;
                    lss_reply(a, now);
                }
            }
            return true;
        }
        case CO_LMT_CS_INQ_MANUFACTURER:
        case CO_LMT_CS_INQ_PRODUCT:
        case CO_LMT_CS_INQ_SERIAL:
            // Still reported as handled, so that on_lss() does not go on to interpret the frame.
            if (!lss_config_) return true;
            // The 7 bytes written after the command fill the 8-byte answer exactly.
            if (cs == CO_LMT_CS_INQ_MANUFACTURER) lmt_name(cfg_.lmt_manufacturer, a + 1);
            else if (cs == CO_LMT_CS_INQ_PRODUCT) lmt_name(cfg_.lmt_product, a + 1);
            else lmt_serial_bcd(a + 1);
            lss_reply(a, now);
            return true;
        default: return false;
    }
}

} // namespace devsim
