/* SDO block transfers of the simulated node's server: block download and
 * upload with sub-blocks, acknowledgements, the CRC, the switch to a normal
 * upload below the client's threshold, and the block faults. */
#include "tools/devsim/node.h"

#include <algorithm>
#include <cstring>

#include "platform/crc16.h"
#include "tools/devsim/node_internal.h"

namespace devsim {

namespace {

bool valid_blksize(uint8_t n) { return n >= 1 && n <= CO_SDO_BLK_SIZE_MAX; }

} // namespace

void Node::sdo_end_abort(uint32_t code, int64_t now) {
    sdo_idle();
    sdo_abort(sdo_index_, sdo_sub_, code, now);
}

void Node::sdo_idle() {
    sdo_ = Sdo::Idle;
    sdo_deadline_ = INT64_MAX;
    sdo_buf_.clear();
    sdo_buf_.shrink_to_fit();
}

/* Frames of a block transfer: `d` is a request whose specifier is a block
 * one (A0h upload, C0h download). */
void Node::on_sdo_block(const uint8_t d[8], int64_t now) {
    const uint8_t cs = CO_SDO_CS_GET(d[0]);
    const uint16_t idx = co_get_le16(d + 1);
    const uint8_t sub = d[3];
    uint8_t a[8] = {};
    if (cs == CO_SDO_CCS_BLK_DN_REQ) {
        if ((d[0] & CO_SDO_BLK_SUB1_MASK) == CO_SDO_BLK_SUB_INI) {
            /* byte 0: 110 00 c s 0; bytes 4-7: size */
            sdo_idle();
            const Entry *en = od_.find(idx, sub);
            if (!en)
                return sdo_abort(
                    idx, sub, od_.has_object(idx) ? sdo_abort::no_sub : sdo_abort::no_object, now);
            if (!en->writable()) return sdo_abort(idx, sub, sdo_abort::read_only, now);
            const bool s = d[0] & CO_SDO_BLK_SIZE_IND;
            const size_t size = s ? co_get_le32(d + 4) : 0;
            const size_t tsize = DataTypeSize(en->desc.type);
            if (s && tsize && size > tsize) return sdo_abort(idx, sub, sdo_abort::too_long, now);
            if (s && tsize && size < tsize) return sdo_abort(idx, sub, sdo_abort::too_short, now);
            if (s && size > Dictionary::max_length(en->desc.type))
                return sdo_abort(idx, sub, sdo_abort::too_long, now);
            if (uint32_t r = boot_check_size(idx, sub, s, size)) return sdo_abort(idx, sub, r, now);
            /* A boot loader without block transfer does not know the
             * specifier. */
            if (has_boot() && cfg_.boot.no_block && idx == CO_IDX_PROGRAM_DATA)
                return sdo_abort(idx, sub, sdo_abort::command, now);
            sdo_ = Sdo::BlockDownload;
            sdo_index_ = idx;
            sdo_sub_ = sub;
            sdo_sized_ = s;
            sdo_size_ = size;
            blk_crc_ = d[0] & CO_SDO_BLK_CRC;
            blk_size_ = cfg_.block_size;
            blk_expected_ = 1;
            blk_lost_ = false;
            sdo_deadline_ = now + ms(cfg_.sdo_timeout_ms);
            /* byte 0: 101 00 c 00; byte 4: blksize */
            a[0] = CO_SDO_SCS_BLK_DN_RES | CO_SDO_BLK_CRC | CO_SDO_BLK_SUB_INI;
            std::memcpy(a + 1, d + 1, 3);
            a[4] = blk_size_;
            return sdo_answer(a, now, true, true);
        }
        /* byte 0: 110 nnn 01; bytes 1-2: CRC */
        if (sdo_ != Sdo::BlockDownloadEnd) return sdo_end_abort(sdo_abort::command, now);
        const size_t unused = CO_SDO_BLK_END_N_GET(d[0]);
        const uint16_t idx0 = sdo_index_;
        const uint8_t sub0 = sdo_sub_;
        std::vector<uint8_t> value = std::move(sdo_buf_);
        const bool sized = sdo_sized_;
        const size_t size = sdo_size_;
        const bool crc = blk_crc_;
        sdo_idle();
        if (unused > value.size()) return sdo_abort(idx0, sub0, sdo_abort::length, now);
        value.resize(value.size() - unused);
        if (sized && value.size() != size) return sdo_abort(idx0, sub0, sdo_abort::length, now);
        if (crc) {
            uint16_t mine = plat_crc16(CO_SDO_BLK_CRC_INIT, value.data(), value.size());
            if (cfg_.faults.block_bad_crc) mine = uint16_t(~mine);
            if (mine != co_get_le16(d + 1)) return sdo_abort(idx0, sub0, CO_SDO_AC_BLK_CRC, now);
        }
        if (uint32_t r = sdo_write(idx0, sub0, value.data(), value.size(), true, now))
            return sdo_abort(idx0, sub0, r, now);
        /* byte 0: 101 000 01 */
        a[0] = CO_SDO_SCS_BLK_DN_RES | CO_SDO_BLK_SUB_END;
        return sdo_answer(a, now, false, true);
    }

    /* Upload (A0h): initiate, start, acknowledgement, end. */
    switch (d[0] & CO_SDO_BLK_SUB_MASK) {
        case CO_SDO_BLK_SUB_INI: return block_upload_initiate(d, now);
        case CO_SDO_BLK_SUB_START:
            if (sdo_ != Sdo::BlockUpload) break;
            blk_start_ = 0;
            return block_upload_send(now);
        case CO_SDO_BLK_SUB_ACK: {
            if (sdo_ != Sdo::BlockUploadAck) break;
            /* byte 1: ackseq; byte 2: next blksize */
            const uint8_t ackseq = d[1];
            if (ackseq > blk_sent_) return sdo_end_abort(CO_SDO_AC_BLK_SEQ, now);
            if (!valid_blksize(d[2])) return sdo_end_abort(CO_SDO_AC_BLK_SIZE, now);
            blk_size_ = d[2];
            const size_t total = sdo_buf_.size();
            const size_t sent_to = std::min(total, blk_start_ + size_t(blk_sent_) * 7);
            const size_t acked = std::min(total, blk_start_ + size_t(ackseq) * 7);
            if (ackseq == blk_sent_ && sent_to == total) {
                /* byte 0: 110 nnn 01; bytes 1-2: CRC */
                const size_t in_last = total == 0 ? 0 : (total - 1) % 7 + 1;
                uint16_t crc = plat_crc16(CO_SDO_BLK_CRC_INIT, sdo_buf_.data(), total);
                if (cfg_.faults.block_bad_crc) crc = uint16_t(~crc);
                a[0] = uint8_t(CO_SDO_SCS_BLK_UP_RES | CO_SDO_BLK_END_N_SET(7 - in_last) |
                               CO_SDO_BLK_SUB_END);
                /* The real CRC even to a client that did not ask for one: it
                 * ignores it, and clients that check it whenever the server
                 * offers one get the right value. */
                co_put_le16(a + 1, crc);
                sdo_ = Sdo::BlockUploadEnd;
                sdo_deadline_ = now + ms(cfg_.sdo_timeout_ms);
                return sdo_answer(a, now, false, true);
            }
            blk_start_ = acked;
            return block_upload_send(now);
        }
        default: /* end */
            if (sdo_ != Sdo::BlockUploadEnd) break;
            sdo_idle();
            return;
    }
    sdo_idle();
    return sdo_abort(sdo_index_, sdo_sub_, sdo_abort::command, now);
}

void Node::block_upload_initiate(const uint8_t d[8], int64_t now) {
    const uint16_t idx = co_get_le16(d + 1);
    const uint8_t sub = d[3];
    sdo_idle();
    /* byte 0: 101 00 c 00; byte 4: blksize; byte 5: pst */
    if (!valid_blksize(d[4])) return sdo_abort(idx, sub, CO_SDO_AC_BLK_SIZE, now);
    std::vector<uint8_t> v;
    if (uint32_t r = od_.read(idx, sub, v)) return sdo_abort(idx, sub, r, now);
    const uint8_t pst = d[5];
    if (pst && v.size() <= pst) {
        /* Small enough: a normal upload, as the client offered. */
        uint8_t up[8] = {CO_SDO_CCS_UP_INI_REQ, d[1], d[2], d[3], 0, 0, 0, 0};
        fcan_frame f{};
        f.len = 8;
        std::memcpy(f.data, up, 8);
        return on_sdo(f, now);
    }
    sdo_ = Sdo::BlockUpload;
    sdo_index_ = idx;
    sdo_sub_ = sub;
    sdo_buf_ = std::move(v);
    blk_crc_ = d[0] & CO_SDO_BLK_CRC;
    blk_size_ = d[4];
    blk_lost_ = false;
    sdo_deadline_ = now + ms(cfg_.sdo_timeout_ms);
    /* byte 0: 110 00 c s 0; bytes 4-7: size */
    uint8_t a[8] = {
        uint8_t(CO_SDO_SCS_BLK_UP_RES | CO_SDO_BLK_CRC | CO_SDO_BLK_SIZE_IND | CO_SDO_BLK_SUB_INI),
        d[1],
        d[2],
        d[3],
        0,
        0,
        0,
        0};
    co_put_le32(a + 4, uint32_t(sdo_buf_.size()));
    sdo_answer(a, now, true, true);
}

/* Sends one sub-block of the upload from blk_start_, back to back. */
void Node::block_upload_send(int64_t now) {
    const size_t total = sdo_buf_.size();
    size_t pos = blk_start_;
    uint8_t seq = 0;
    bool last = false;
    const int64_t delay = ms(cfg_.faults.answer_delay_ms);
    while (seq < blk_size_ && !last) {
        const size_t n = std::min<size_t>(7, total - pos);
        last = pos + n == total;
        ++seq;
        /* byte 0: c seqno; bytes 1-7: data */
        uint8_t s[8] = {};
        s[0] = uint8_t((last ? CO_SDO_BLK_SEQ_LAST : 0) | seq);
        if (n) std::memcpy(s + 1, sdo_buf_.data() + pos, n);
        pos += n;
        /* The lost segment is never the sub-block's last: the client must
         * see the end of the sub-block to acknowledge it. */
        if (seq == cfg_.faults.block_lose_segment && !blk_lost_ && !last && seq != blk_size_) {
            blk_lost_ = true;
            continue;
        }
        send(CO_COBID_SDO_TX + node_id_, s, 8, now, delay);
    }
    blk_sent_ = seq;
    sdo_ = Sdo::BlockUploadAck;
    sdo_deadline_ = now + ms(cfg_.sdo_timeout_ms);
}

/* A segment of a download sub-block (the state is BlockDownload). */
void Node::block_download_segment(const uint8_t d[8], int64_t now) {
    /* byte 0: c seqno; bytes 1-7: data */
    const uint8_t seq = d[0] & CO_SDO_BLK_SEQ_MASK;
    const bool last = d[0] & CO_SDO_BLK_SEQ_LAST;
    if (seq == 0 || seq > blk_size_) return sdo_end_abort(CO_SDO_AC_BLK_SEQ, now);
    sdo_deadline_ = now + ms(cfg_.sdo_timeout_ms);
    bool in_order = seq == blk_expected_;
    if (in_order && seq == cfg_.faults.block_lose_segment && !blk_lost_ && !last) {
        blk_lost_ = true; /* as if it never came */
        in_order = false;
    }
    if (in_order) {
        sdo_buf_.insert(sdo_buf_.end(), d + 1, d + 8);
        ++blk_expected_;
        boot_received(now);
        const Entry *en = od_.find(sdo_index_, sdo_sub_);
        const size_t limit = en ? Dictionary::max_length(en->desc.type) : Dictionary::max_variable;
        if (sdo_buf_.size() > limit + 7 || (sdo_sized_ && sdo_buf_.size() > sdo_size_ + 7))
            return sdo_end_abort(sdo_sized_ ? sdo_abort::length : sdo_abort::too_long, now);
    }
    if (seq != blk_size_ && !last) return;
    /* byte 0: 101 000 10; byte 1: ackseq; byte 2: next blksize */
    uint8_t a[8] = {CO_SDO_SCS_BLK_DN_RES | CO_SDO_BLK_SUB_ACK,
                    uint8_t(blk_expected_ - 1),
                    blk_size_,
                    0,
                    0,
                    0,
                    0,
                    0};
    if (last && in_order) sdo_ = Sdo::BlockDownloadEnd;
    blk_expected_ = 1;
    sdo_answer(a, now, false, true);
}

} // namespace devsim
