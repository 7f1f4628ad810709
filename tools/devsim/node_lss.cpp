/* LSS and LMT slave of the simulated node. */
#include "tools/devsim/node.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tools/devsim/node_internal.h"

namespace devsim {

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

} // namespace devsim
