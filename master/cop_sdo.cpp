/* SDO client: expedited and segmented transfers over message objects 0
 * (600h + node, transmit) and 1 (580h + node, receive). */
#include "master/cop_sdo.h"

#include <string.h>

#include "master/cop_sdo_internal.h"
#include "master/cop_svc.h"
#include "platform/co_proto.h"

namespace {
uint16_t sdo_time_out = 500;
} // namespace

namespace cop_sdo {

uint16_t time_out() { return sdo_time_out; }

int32_t send_abort(const Transfer &t, uint32_t code) {
    uint8_t *b = cop_svc_buffer;
    b[0] = CO_SDO_CS_ABORT;
    co_put_le16(b + 1, t.index);
    b[3] = t.subindex;
    co_put_le32(b + 4, code);
    return msg_write(MSG_TX_OBJECT, CO_SDO_FRAME_SIZE, b);
}

/* No answer in time.  When even the abort cannot go out (the adapter was
 * unplugged, say), that failure is the reason, not the time-out. */
int32_t timed_out(const Transfer &t) {
    const int32_t r = send_abort(t, CO_SDO_AC_TIMEOUT);
    return r != COP_OK && r != COP_ERR_TX_BUSY ? r : COP_ERR_TIMEOUT;
}

int32_t define_objects(uint8_t node, bool fifo) {
    return cop_svc_define_fifo(static_cast<int32_t>(CO_COBID_SDO_RX + node),
                               static_cast<int32_t>(CO_COBID_SDO_TX + node), fifo ? 1 : 0);
}

int32_t send_request() { return cop_svc_request(sdo_time_out); }

/* Index and sub-index must match for the answers that carry them. */
bool carries_index(AnswerKind kind) {
    return kind == kInitDownload || kind == kInitUpload || kind == kBlockInitDown ||
           kind == kBlockInitUp;
}

/* The command byte of an answer is the one `kind` expects. */
bool expected_command(AnswerKind kind, uint8_t b0) {
    const uint8_t cs = CO_SDO_CS_GET(b0);
    switch (kind) {
        case kInitDownload: return b0 == CO_SDO_SCS_DN_INI_RES;
        case kSegDownload: return cs == CO_SDO_SCS_DN_SEG_RES;
        case kInitUpload: return cs == CO_SDO_SCS_UP_INI_RES;
        case kSegUpload: return cs == CO_SDO_SCS_UP_SEG_RES;
        case kBlockInitDown:
            return cs == CO_SDO_SCS_BLK_DN_RES && (b0 & CO_SDO_BLK_SUB_MASK) == CO_SDO_BLK_SUB_INI;
        case kBlockAckDown:
            return cs == CO_SDO_SCS_BLK_DN_RES && (b0 & CO_SDO_BLK_SUB_MASK) == CO_SDO_BLK_SUB_ACK;
        case kBlockEndDown:
            return cs == CO_SDO_SCS_BLK_DN_RES && (b0 & CO_SDO_BLK_SUB_MASK) == CO_SDO_BLK_SUB_END;
        case kBlockInitUp:
            return cs == CO_SDO_SCS_UP_INI_RES ||
                   (cs == CO_SDO_SCS_BLK_UP_RES &&
                    (b0 & CO_SDO_BLK_SUB1_MASK) == CO_SDO_BLK_SUB_INI);
        case kBlockSegmentUp: return true;
        case kBlockEndUp:
            return cs == CO_SDO_SCS_BLK_UP_RES &&
                   (b0 & CO_SDO_BLK_SUB1_MASK) == CO_SDO_BLK_SUB_END;
    }
    return false;
}

namespace {
int tick_progress(void *context) {
    const Waiting *w = static_cast<const Waiting *>(context);
    return w->progress(w->done, w->total, w->context) != 0;
}
} // namespace

int32_t wait_answer(const Transfer &t, AnswerKind kind, uint8_t toggle, const Waiting *waiting) {
    uint8_t *b = cop_svc_buffer;
    for (;;) {
        int16_t len = 0;
        uint8_t answer[8];
        int32_t r = waiting && waiting->progress
                        ? cop_svc_wait_tick(MSG_RX_OBJECT, &len, answer, tick_progress,
                                            const_cast<Waiting *>(waiting))
                        : cop_svc_wait(MSG_RX_OBJECT, &len, answer);
        if (r == COP_SVC_CANCELLED) {
            send_abort(t, CO_SDO_AC_DATA_CTL);
            return static_cast<int32_t>(CO_SDO_AC_DATA_CTL);
        }
        if (r == COP_ERR_TIMEOUT) return timed_out(t);
        if (r != COP_OK) {
            send_abort(t, CO_SDO_AC_ERROR);
            return r;
        }
        if (len != CO_SDO_FRAME_SIZE) {
            send_abort(t, CO_SDO_AC_ERROR);
            return COP_ERR_LENGTH;
        }
        memcpy(b, answer, CO_SDO_FRAME_SIZE);
        /* A server refusing block transfer may name another object in its
         * abort (the last one it served): still the answer. */
        const bool block_abort =
            (kind == kBlockInitDown || kind == kBlockInitUp) && b[0] == CO_SDO_CS_ABORT;
        if (carries_index(kind) && !block_abort) {
            if (co_get_le16(b + 1) != t.index || b[3] != t.subindex) {
                /* An answer to some other transfer: skip it, but the
                 * time-out still counts. */
                if (timer_expired()) return timed_out(t);
                continue;
            }
        }
        const uint8_t cs = CO_SDO_CS_GET(b[0]);
        /* A sub-block segment never has seqno 0, so 80h there is an abort
         * too. */
        const bool is_abort = kind == kInitDownload || kind == kBlockSegmentUp
                                  ? b[0] == CO_SDO_CS_ABORT
                                  : cs == CO_SDO_CS_ABORT;
        if (is_abort) {
            /* Code 0 names no reason, but the node has ended the transfer. */
            const uint32_t code = co_get_le32(b + 4);
            return static_cast<int32_t>(code != 0 ? code : CO_SDO_AC_ERROR);
        }
        if (!expected_command(kind, b[0])) {
            send_abort(t, CO_SDO_AC_NO_CS);
            return COP_ERR_FORMAT;
        }
        if ((kind == kSegDownload || kind == kSegUpload) && (b[0] & CO_SDO_SEG_TOGGLE) != toggle) {
            send_abort(t, CO_SDO_AC_TOGGLE);
            return COP_ERR_FORMAT;
        }
        return COP_OK;
    }
}

void put_header(uint8_t cs, const Transfer &t) {
    uint8_t *b = cop_svc_buffer;
    memset(b, 0, CO_SDO_FRAME_SIZE);
    b[0] = cs;
    co_put_le16(b + 1, t.index);
    b[3] = t.subindex;
}

} // namespace cop_sdo

namespace {

using namespace cop_sdo;

/* An empty value goes as a segmented download of size 0 with one empty
 * last segment: an expedited request cannot say "no bytes" (n = 0 with the
 * size bit means four bytes), so a server would store four zero bytes.
 * `progress` (may be NULL) hears the start once the initiate is answered
 * and then every kProgressBytes; a non-zero return aborts (08000021h). */
constexpr uint32_t kProgressBytes = 1024;

int32_t download(uint8_t node, const Transfer &t, uint32_t length, const uint8_t *data,
                 sdo_progress_t progress = nullptr, void *context = nullptr) {
    uint8_t *b = cop_svc_buffer;
    const bool segmented = length == 0 || length > CO_SDO_INI_DATA_SIZE;
    if (!segmented) {
        put_header(static_cast<uint8_t>(CO_SDO_CCS_DN_INI_REQ | CO_SDO_INI_SIZE_EXP |
                                        CO_SDO_INI_SIZE_IND |
                                        CO_SDO_INI_SIZE_EXP_SET(static_cast<int32_t>(length))),
                   t);
        memcpy(b + 4, data, length);
    } else {
        put_header(CO_SDO_CCS_DN_INI_REQ | CO_SDO_INI_SIZE_IND, t);
        co_put_le32(b + 4, length);
    }
    int32_t r = define_objects(node, false);
    if (r != COP_OK) return r;
    r = send_request();
    if (r == COP_OK) r = wait_answer(t, kInitDownload, 0);
    if (r == COP_OK && segmented) {
        uint8_t toggle = 0;
        uint32_t offset = 0;
        uint32_t remaining = length;
        uint32_t reported = 0;
        if (progress != nullptr && progress(0, length, context) != 0) {
            send_abort(t, CO_SDO_AC_DATA_CTL);
            cop_svc_release();
            return static_cast<int32_t>(CO_SDO_AC_DATA_CTL);
        }
        for (;;) {
            const uint32_t seg = CO_SDO_SEG_DATA_SIZE;
            const uint32_t n = remaining < seg ? remaining : seg;
            memset(b, 0, CO_SDO_FRAME_SIZE);
            b[0] = static_cast<uint8_t>(CO_SDO_CCS_DN_SEG_REQ | toggle |
                                        CO_SDO_SEG_SIZE_SET(static_cast<int32_t>(n)) |
                                        (remaining - n == 0 ? CO_SDO_SEG_LAST : 0));
            memcpy(b + 1, data + offset, n);
            r = send_request();
            if (r != COP_OK) break;
            offset += n;
            remaining -= n;
            r = wait_answer(t, kSegDownload, toggle);
            if (r != COP_OK || remaining == 0) break;
            toggle ^= CO_SDO_SEG_TOGGLE;
            if (progress != nullptr && offset - reported >= kProgressBytes) {
                reported = offset;
                if (progress(offset, length, context) != 0) {
                    send_abort(t, CO_SDO_AC_DATA_CTL);
                    r = static_cast<int32_t>(CO_SDO_AC_DATA_CTL);
                    break;
                }
            }
        }
        if (r == COP_OK && progress != nullptr) (void)progress(length, length, context);
    }
    cop_svc_release();
    return r;
}

/* Upload into data/maxlength.  `length` follows the rules of the service:
 * 0 after an end by the waiting rules, untouched or the running count when
 * a define or a request send fails.  With `expect` >= 0 (the typed reads)
 * the value must have exactly that size: a node that indicates another
 * size, or sends more, gets an abort at once (no long transfer) and the
 * result is COP_ERR_LENGTH. */
int32_t upload(uint8_t node, const Transfer &t, int16_t *length, uint8_t *data, int16_t maxlength,
               int32_t expect = -1) {
    put_header(CO_SDO_CCS_UP_INI_REQ, t);
    int32_t r = define_objects(node, false);
    if (r != COP_OK) return r;
    r = send_request();
    if (r != COP_OK) {
        cop_svc_release();
        return r;
    }
    r = wait_answer(t, kInitUpload, 0);
    if (r != COP_OK) {
        *length = 0;
        cop_svc_release();
        return r;
    }
    int32_t count = 0;
    r = upload_rest(t, data, maxlength, expect, &count);
    *length = static_cast<int16_t>(count > 0x7FFF ? 0x7FFF : count);
    cop_svc_release();
    return r;
}

} // namespace

namespace cop_sdo {

int32_t upload_rest(const Transfer &t, uint8_t *data, int32_t maxlength, int32_t expect,
                    int32_t *count) {
    uint8_t *b = cop_svc_buffer;
    *count = 0;
    if (b[0] & CO_SDO_INI_SIZE_EXP) {
        const int32_t n = (b[0] & CO_SDO_INI_SIZE_IND) ? CO_SDO_INI_SIZE_EXP_GET(b[0])
                                                       : static_cast<int32_t>(CO_SDO_INI_DATA_SIZE);
        if (expect >= 0 && (b[0] & CO_SDO_INI_SIZE_IND) && n != expect) return COP_ERR_LENGTH;
        const int32_t stored = n < maxlength ? n : maxlength;
        memcpy(data, b + 4, static_cast<size_t>(stored));
        *count = stored;
        return COP_OK;
    }
    if (expect >= 0 && (b[0] & CO_SDO_INI_SIZE_IND) &&
        co_get_le32(b + 4) != static_cast<uint32_t>(expect)) {
        send_abort(t, CO_SDO_AC_TYPE_LEN);
        return COP_ERR_LENGTH;
    }
    /* Segmented.  Well past the buffer the count stops growing, so that a
     * node sending more than fits can never push the copy position beyond
     * it. */
    int32_t r = COP_OK;
    uint8_t toggle = 0;
    for (;;) {
        memset(b, 0, CO_SDO_FRAME_SIZE);
        b[0] = static_cast<uint8_t>(CO_SDO_CCS_UP_SEG_REQ | toggle);
        r = send_request();
        if (r != COP_OK) break;
        r = wait_answer(t, kSegUpload, toggle);
        if (r != COP_OK) {
            *count = 0;
            break;
        }
        const int32_t n = CO_SDO_SEG_SIZE_GET(b[0]);
        if (expect >= 0 && *count + n > expect) {
            send_abort(t, CO_SDO_AC_TYPE_LEN);
            *count = 0;
            r = COP_ERR_LENGTH;
            break;
        }
        const int32_t space = maxlength - *count;
        if (space > 0) memcpy(data + *count, b + 1, static_cast<size_t>(n < space ? n : space));
        if (*count > maxlength && *count >= 0x10000 && !(b[0] & CO_SDO_SEG_LAST)) {
            /* Well past the buffer and still no end: a node that never
             * ends the value cannot keep the read going for ever. */
            send_abort(t, CO_SDO_AC_NO_MEM);
            *count = 0;
            r = COP_ERR_LENGTH;
            break;
        }
        if (*count <= maxlength || *count < 0x10000) *count += n;
        if (b[0] & CO_SDO_SEG_LAST) {
            if (*count > maxlength) *count = maxlength;
            if (*count < maxlength) data[*count] = 0;
            break;
        }
        toggle ^= CO_SDO_SEG_TOGGLE;
    }
    return r;
}

} // namespace cop_sdo

namespace {

using namespace cop_sdo;

/* A typed read: the value must have exactly `size` bytes (COP_ERR_LENGTH
 * otherwise, without a long transfer). */
int32_t read_typed(uint8_t node, uint16_t index, uint8_t subindex, uint8_t *bytes, int16_t size) {
    if (node < CO_NODE_ID_MIN || node > CO_NODE_ID_MAX) return cop_svc_result(COP_ERR_NODE);
    int16_t length = 0;
    int32_t r = upload(node, Transfer{index, subindex}, &length, bytes, size, size);
    if (r == COP_OK && length != size) r = COP_ERR_LENGTH;
    return cop_svc_result(r);
}

} // namespace

extern "C" {

int32_t sdo_write(uint8_t node, uint16_t index, uint8_t subindex, int16_t length,
                  const uint8_t *data) {
    if (node < CO_NODE_ID_MIN || node > CO_NODE_ID_MAX) return cop_svc_result(COP_ERR_NODE);
    if (data == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    if (length < 0) return cop_svc_result(COP_ERR_PARAM);
    return cop_svc_result(
        download(node, Transfer{index, subindex}, static_cast<uint32_t>(length), data));
}

int32_t sdo_segmented_write(uint8_t node, uint16_t index, uint8_t subindex, uint32_t length,
                            const uint8_t *data, sdo_progress_t progress, void *context) {
    if (node < CO_NODE_ID_MIN || node > CO_NODE_ID_MAX) return cop_svc_result(COP_ERR_NODE);
    if (data == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    return cop_svc_result(
        download(node, Transfer{index, subindex}, length, data, progress, context));
}

int32_t sdo_read(uint8_t node, uint16_t index, uint8_t subindex, int16_t *length, uint8_t *data,
                 int16_t maxlength) {
    if (node < CO_NODE_ID_MIN || node > CO_NODE_ID_MAX) return cop_svc_result(COP_ERR_NODE);
    if (length == nullptr || data == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    if (maxlength < 0) return cop_svc_result(COP_ERR_PARAM);
    return cop_svc_result(upload(node, Transfer{index, subindex}, length, data, maxlength));
}

uint16_t sdo_timeout(uint16_t ms) { return cop_svc_set_timeout(&sdo_time_out, ms); }

int32_t sdo_write_8bit(uint8_t node, uint16_t index, uint8_t subindex, uint8_t value) {
    return sdo_write(node, index, subindex, 1, &value);
}

int32_t sdo_write_16bit(uint8_t node, uint16_t index, uint8_t subindex, uint16_t value) {
    uint8_t bytes[2];
    co_put_le16(bytes, value);
    return sdo_write(node, index, subindex, 2, bytes);
}

int32_t sdo_write_32bit(uint8_t node, uint16_t index, uint8_t subindex, uint32_t value) {
    uint8_t bytes[4];
    co_put_le32(bytes, value);
    return sdo_write(node, index, subindex, 4, bytes);
}

int32_t sdo_read_8bit(uint8_t node, uint16_t index, uint8_t subindex, uint8_t *value) {
    if (value == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    return read_typed(node, index, subindex, value, 1);
}

int32_t sdo_read_16bit(uint8_t node, uint16_t index, uint8_t subindex, uint16_t *value) {
    uint8_t bytes[2] = {0, 0};
    const int32_t r = read_typed(node, index, subindex, bytes, 2);
    if (r != COP_OK) return r;
    if (value == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    *value = co_get_le16(bytes);
    return COP_OK;
}

int32_t sdo_read_32bit(uint8_t node, uint16_t index, uint8_t subindex, uint32_t *value) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    const int32_t r = read_typed(node, index, subindex, bytes, 4);
    if (r != COP_OK) return r;
    if (value == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    *value = co_get_le32(bytes);
    return COP_OK;
}

const char *sdo_version(void) { return "cop_sdo 1.0 (ferrule SDO client)"; }

} // extern "C"
