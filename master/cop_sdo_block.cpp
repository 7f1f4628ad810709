/* SDO block transfers of the SDO client: sub-blocks of up to 127 segments,
 * each acknowledged by the receiver, and a CRC-16 over the whole value.
 * Object 1 keeps every frame in the message layer's FIFO store
 * (msg_set_fifo), so that a sub-block sent back to back loses no segment. */
#include "master/cop_sdo.h"

#include <string.h>

#include "master/cop_sdo_internal.h"
#include "master/cop_svc.h"
#include "platform/co_proto.h"
#include "platform/crc16.h"
#include "platform/hrtime.h"

namespace {

using namespace cop_sdo;

uint8_t upload_blksize = CO_SDO_BLK_SIZE_MAX;
uint8_t upload_pst = 0;

/* Sub-blocks in a row that move the transfer no byte further (all of it
 * sent again, or nothing acknowledged) before the client gives up with
 * 05040000h: a server that never takes or sends a sub-block whole cannot
 * keep a transfer going for ever. */
constexpr int kMaxStalls = 8;

/* Sends a sub-block segment from the shared buffer.  A full transmit queue
 * is waited out (sleeping) for at most one SDO time-out. */
int32_t send_segment() {
    const int64_t deadline = plat_counter_after_ms(time_out());
    for (;;) {
        const int32_t r = msg_write(MSG_TX_OBJECT, CO_SDO_FRAME_SIZE, cop_svc_buffer);
        if (r != COP_ERR_TX_BUSY || plat_counter() >= deadline) return r;
        plat_sleep_ms(1);
    }
}

/* The client ends a transfer with `code`, which is also the result. */
int32_t client_abort(const Transfer &t, uint32_t code) {
    send_abort(t, code);
    return static_cast<int32_t>(code);
}

/* Asks the caller whether to go on: 0, or the cancel abort (sent). */
int32_t report(const Transfer &t, sdo_progress_t progress, void *context, uint32_t done,
               uint32_t total) {
    if (progress && progress(done, total, context) != 0) return client_abort(t, CO_SDO_AC_DATA_CTL);
    return COP_OK;
}

bool valid_blksize(uint8_t n) { return n >= 1 && n <= CO_SDO_BLK_SIZE_MAX; }

/* Bytes without data in the last segment of a value of `length` bytes (a
 * value of 0 bytes goes as one empty segment). */
uint8_t unused_in_last(uint32_t length) {
    if (length == 0) return CO_SDO_SEG_DATA_SIZE;
    const uint32_t in_last = (length - 1) % CO_SDO_SEG_DATA_SIZE + 1;
    return static_cast<uint8_t>(CO_SDO_SEG_DATA_SIZE - in_last);
}

int32_t block_download(const Transfer &t, uint32_t length, const uint8_t *data,
                       sdo_progress_t progress, void *context) {
    uint8_t *b = cop_svc_buffer;
    /* byte 0: 110 00 c s 0; bytes 4-7: size */
    put_header(CO_SDO_CCS_BLK_DN_REQ | CO_SDO_BLK_CRC | CO_SDO_BLK_SIZE_IND | CO_SDO_BLK_SUB_INI,
               t);
    co_put_le32(b + 4, length);
    Waiting w{progress, context, 0, length};
    int32_t r = send_request();
    if (r == COP_OK) r = wait_answer(t, kBlockInitDown, 0, &w);
    if (r != COP_OK) return r;
    /* byte 0: 101 00 c 00; byte 4: blksize */
    const bool crc = (b[0] & CO_SDO_BLK_CRC) != 0;
    uint8_t blksize = b[4];
    if (!valid_blksize(blksize)) return client_abort(t, CO_SDO_AC_BLK_SIZE);

    uint32_t acked = 0; /* bytes the server has confirmed */
    int stalls = 0;
    for (;;) {
        /* One sub-block from the first byte not yet confirmed. */
        uint32_t pos = acked;
        uint8_t seq = 0;
        bool last = false;
        while (seq < blksize && !last) {
            const uint32_t left = length - pos;
            const uint32_t n = left < CO_SDO_SEG_DATA_SIZE ? left : CO_SDO_SEG_DATA_SIZE;
            last = pos + n == length;
            ++seq;
            /* byte 0: c seqno; bytes 1-7: data */
            memset(b, 0, CO_SDO_FRAME_SIZE);
            b[0] = static_cast<uint8_t>((last ? CO_SDO_BLK_SEQ_LAST : 0) | seq);
            memcpy(b + 1, data + pos, n);
            r = send_segment();
            if (r != COP_OK) return r;
            pos += n;
        }
        /* byte 0: A2h; byte 1: ackseq; byte 2: next blksize */
        timer_start(time_out());
        w.done = acked;
        r = wait_answer(t, kBlockAckDown, 0, &w);
        if (r != COP_OK) return r;
        const uint8_t ackseq = b[1];
        if (ackseq > seq) return client_abort(t, CO_SDO_AC_BLK_SEQ);
        stalls = ackseq == 0 ? stalls + 1 : 0;
        if (stalls >= kMaxStalls && !(last && ackseq == seq))
            return client_abort(t, CO_SDO_AC_TIMEOUT);
        const uint32_t confirmed = acked + uint32_t(ackseq) * CO_SDO_SEG_DATA_SIZE;
        acked = confirmed < length ? confirmed : length;
        if (!valid_blksize(b[2])) return client_abort(t, CO_SDO_AC_BLK_SIZE);
        blksize = b[2];
        const bool done = last && ackseq == seq;
        r = report(t, progress, context, done ? length : acked, length);
        if (r != COP_OK) return r;
        if (done) break;
        /* Segments after ackseq were lost: they go again in the next
         * sub-block. */
    }
    /* byte 0: 110 nnn 01; bytes 1-2: CRC */
    cop_svc_put_request(static_cast<uint8_t>(
        CO_SDO_CCS_BLK_DN_REQ | CO_SDO_BLK_END_N_SET(unused_in_last(length)) | CO_SDO_BLK_SUB_END));
    co_put_le16(b + 1, crc ? plat_crc16(CO_SDO_BLK_CRC_INIT, data, length) : 0);
    w.done = length;
    r = send_request();
    if (r == COP_OK) r = wait_answer(t, kBlockEndDown, 0, &w);
    return r;
}

/* The block phase of an upload, after the initiate answer C0h. */
int32_t block_upload_data(const Transfer &t, uint8_t *data, uint32_t maxlength, uint32_t *length,
                          sdo_progress_t progress, void *context) {
    uint8_t *b = cop_svc_buffer;
    /* byte 0: 110 00 c s 0; bytes 4-7: size when s */
    const bool crc = (b[0] & CO_SDO_BLK_CRC) != 0;
    const bool sized = (b[0] & CO_SDO_BLK_SIZE_IND) != 0;
    const uint32_t size = sized ? co_get_le32(b + 4) : 0;
    if (sized && size > maxlength) {
        send_abort(t, CO_SDO_AC_NO_MEM);
        return COP_ERR_LENGTH;
    }
    /* byte 0: 101 000 11, start */
    cop_svc_put_request(CO_SDO_CCS_BLK_UP_REQ | CO_SDO_BLK_SUB_START);
    int32_t r = send_request();
    if (r != COP_OK) return r;

    uint32_t count = 0; /* bytes received in order, the last segment whole */
    uint8_t expected = 1;
    int received = 0; /* segments of this sub-block, in order or not */
    int stalls = 0;
    Waiting w{progress, context, 0, size};
    for (;;) {
        /* byte 0: c seqno; bytes 1-7: data */
        w.done = count < size ? count : size;
        r = wait_answer(t, kBlockSegmentUp, 0, &w);
        if (r != COP_OK) return r;
        const uint8_t seq = b[0] & CO_SDO_BLK_SEQ_MASK;
        const bool last = (b[0] & CO_SDO_BLK_SEQ_LAST) != 0;
        if (seq == 0 || seq > upload_blksize) return client_abort(t, CO_SDO_AC_BLK_SEQ);
        /* A sub-block has at most blksize segments: more (a segment sent
         * again and again) cannot be a sub-block. */
        if (++received > upload_blksize) return client_abort(t, CO_SDO_AC_BLK_SEQ);
        const bool in_order = seq == expected;
        if (in_order) {
            /* A segment that is not the last must fit whole; the last one
             * is cut to its real length at the end. */
            const uint32_t space = maxlength - count;
            if (!last && space < CO_SDO_SEG_DATA_SIZE) {
                send_abort(t, CO_SDO_AC_NO_MEM);
                return COP_ERR_LENGTH;
            }
            memcpy(data + count, b + 1,
                   space < CO_SDO_SEG_DATA_SIZE ? space : CO_SDO_SEG_DATA_SIZE);
            count += CO_SDO_SEG_DATA_SIZE;
            ++expected;
            /* No more than the size announced (its last segment whole). */
            if (sized && count - CO_SDO_SEG_DATA_SIZE >= size && size > 0) {
                send_abort(t, CO_SDO_AC_TYPE_LEN);
                return COP_ERR_LENGTH;
            }
        }
        /* Out of order: a segment before it was lost; it is dropped and
         * the acknowledgement names the last one in order. */
        timer_start(time_out());
        if (seq != upload_blksize && !last) continue;
        /* byte 0: 101 000 10; byte 1: ackseq; byte 2: next blksize */
        cop_svc_put_request(CO_SDO_CCS_BLK_UP_REQ | CO_SDO_BLK_SUB_ACK);
        b[1] = static_cast<uint8_t>(expected - 1);
        b[2] = upload_blksize;
        r = send_request();
        if (r != COP_OK) return r;
        const bool done = last && in_order;
        stalls = expected == 1 ? stalls + 1 : 0;
        if (stalls >= kMaxStalls && !done) return client_abort(t, CO_SDO_AC_TIMEOUT);
        r = report(t, progress, context, sized && count > size ? size : count, size);
        if (r != COP_OK) return r;
        if (done) break;
        expected = 1;
        received = 0;
    }
    /* byte 0: 110 nnn 01; bytes 1-2: CRC */
    w.done = size;
    r = wait_answer(t, kBlockEndUp, 0, &w);
    if (r != COP_OK) return r;
    const uint32_t unused = CO_SDO_BLK_END_N_GET(b[0]);
    if (unused > count || count - unused > maxlength || (sized && count - unused != size)) {
        send_abort(t, CO_SDO_AC_TYPE_LEN);
        return COP_ERR_LENGTH;
    }
    const uint32_t total = count - unused;
    if (crc && co_get_le16(b + 1) != plat_crc16(CO_SDO_BLK_CRC_INIT, data, total))
        return client_abort(t, CO_SDO_AC_BLK_CRC);
    /* byte 0: 101 000 01, end */
    cop_svc_put_request(CO_SDO_CCS_BLK_UP_REQ | CO_SDO_BLK_SUB_END);
    r = msg_write(MSG_TX_OBJECT, CO_SDO_FRAME_SIZE, b);
    if (r != COP_OK) return r;
    if (total < maxlength) data[total] = 0;
    *length = total;
    return COP_OK;
}

int32_t block_upload(const Transfer &t, uint32_t *length, uint8_t *data, uint32_t maxlength,
                     sdo_progress_t progress, void *context) {
    uint8_t *b = cop_svc_buffer;
    /* byte 0: 101 00 c 0 0; byte 4: blksize; byte 5: pst */
    put_header(CO_SDO_CCS_BLK_UP_REQ | CO_SDO_BLK_CRC | CO_SDO_BLK_SUB_INI, t);
    b[4] = upload_blksize;
    b[5] = upload_pst;
    const Waiting w{progress, context, 0, 0};
    int32_t r = send_request();
    if (r == COP_OK) r = wait_answer(t, kBlockInitUp, 0, &w);
    if (r != COP_OK) return r;
    if (CO_SDO_CS_GET(b[0]) == CO_SDO_SCS_UP_INI_RES) {
        /* The server switched to a normal upload. */
        const int32_t room = maxlength > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(maxlength);
        int32_t count = 0;
        r = upload_rest(t, data, room, -1, &count);
        if (r == COP_OK) *length = static_cast<uint32_t>(count);
        return r;
    }
    return block_upload_data(t, data, maxlength, length, progress, context);
}

} // namespace

extern "C" {

int32_t sdo_block_write(uint8_t node, uint16_t index, uint8_t subindex, uint32_t length,
                        const uint8_t *data, sdo_progress_t progress, void *context) {
    if (node < CO_NODE_ID_MIN || node > CO_NODE_ID_MAX) return cop_svc_result(COP_ERR_NODE);
    if (data == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    int32_t r = define_objects(node, true);
    if (r != COP_OK) return cop_svc_result(r);
    r = block_download(Transfer{index, subindex}, length, data, progress, context);
    cop_svc_release();
    return cop_svc_result(r);
}

int32_t sdo_block_read(uint8_t node, uint16_t index, uint8_t subindex, uint32_t *length,
                       uint8_t *data, uint32_t maxlength, sdo_progress_t progress, void *context) {
    if (node < CO_NODE_ID_MIN || node > CO_NODE_ID_MAX) return cop_svc_result(COP_ERR_NODE);
    if (length == nullptr || data == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    *length = 0;
    int32_t r = define_objects(node, true);
    if (r != COP_OK) return cop_svc_result(r);
    r = block_upload(Transfer{index, subindex}, length, data, maxlength, progress, context);
    cop_svc_release();
    return cop_svc_result(r);
}

int32_t sdo_block_settings(uint8_t blksize, uint8_t pst) {
    if (!valid_blksize(blksize)) return COP_ERR_PARAM;
    upload_blksize = blksize;
    upload_pst = pst;
    return COP_OK;
}

} // extern "C"
