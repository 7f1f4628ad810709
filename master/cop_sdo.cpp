/* SDO client: expedited and segmented transfers over message objects 0
 * (600h + node, transmit) and 1 (580h + node, receive). */
#include "master/cop_sdo.h"

#include <string.h>

#include "master/cop_svc.h"
#include "platform/co_proto.h"

namespace {

uint16_t sdo_time_out = 500;

/* What a wait expects of the next answer. */
enum AnswerKind {
    kInitDownload, /* exactly 60h, index/sub-index as requested */
    kSegDownload,  /* specifier 20h, toggle as requested */
    kInitUpload,   /* specifier 40h, index/sub-index as requested */
    kSegUpload     /* specifier 00h, toggle as requested */
};

/* One running transfer. */
struct Transfer {
    uint16_t index;
    uint8_t subindex;
};

void send_abort(const Transfer &t, uint32_t code) {
    uint8_t *b = cop_svc_buffer;
    b[0] = CO_SDO_CS_ABORT;
    co_put_le16(b + 1, t.index);
    b[3] = t.subindex;
    co_put_le32(b + 4, code);
    (void)msg_write(MSG_TX_OBJECT, CO_SDO_FRAME_SIZE, b);
}

/* Defines both objects for `node`; on failure releases what it defined. */
int32_t define_objects(uint8_t node) {
    return cop_svc_define(static_cast<int32_t>(CO_COBID_SDO_RX + node),
                          static_cast<int32_t>(CO_COBID_SDO_TX + node));
}

/* Sends the request in the shared buffer and starts the answer timer. */
int32_t send_request() { return cop_svc_request(sdo_time_out); }

/* Waits for the answer to the request just sent, applying the checks in
 * their fixed order.  On success the answer is in the shared buffer.  A
 * positive result is the abort code the node sent. */
int32_t wait_answer(const Transfer &t, AnswerKind kind, uint8_t toggle) {
    uint8_t *b = cop_svc_buffer;
    for (;;) {
        int16_t len = 0;
        uint8_t answer[8];
        int32_t r = cop_svc_wait(MSG_RX_OBJECT, &len, answer);
        if (r == COP_ERR_TIMEOUT) {
            send_abort(t, CO_SDO_AC_TIMEOUT);
            return r;
        }
        if (r != COP_OK) {
            send_abort(t, CO_SDO_AC_ERROR);
            return r;
        }
        if (len != CO_SDO_FRAME_SIZE) {
            send_abort(t, CO_SDO_AC_ERROR);
            return COP_ERR_LENGTH;
        }
        memcpy(b, answer, CO_SDO_FRAME_SIZE);
        const bool initiate = kind == kInitDownload || kind == kInitUpload;
        if (initiate) {
            if (co_get_le16(b + 1) != t.index || b[3] != t.subindex) {
                /* An answer to some other transfer: skip it, but the
                 * time-out still counts. */
                if (timer_expired()) {
                    send_abort(t, CO_SDO_AC_TIMEOUT);
                    return COP_ERR_TIMEOUT;
                }
                continue;
            }
        }
        const uint8_t cs = CO_SDO_CS_GET(b[0]);
        const bool is_abort =
            kind == kInitDownload ? b[0] == CO_SDO_CS_ABORT : cs == CO_SDO_CS_ABORT;
        if (is_abort) return static_cast<int32_t>(co_get_le32(b + 4));
        bool cs_ok = false;
        switch (kind) {
            case kInitDownload: cs_ok = b[0] == CO_SDO_SCS_DN_INI_RES; break;
            case kSegDownload: cs_ok = cs == CO_SDO_SCS_DN_SEG_RES; break;
            case kInitUpload: cs_ok = cs == CO_SDO_SCS_UP_INI_RES; break;
            case kSegUpload: cs_ok = cs == CO_SDO_SCS_UP_SEG_RES; break;
        }
        if (!cs_ok) {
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

int32_t download(uint8_t node, const Transfer &t, int16_t length, const uint8_t *data) {
    uint8_t *b = cop_svc_buffer;
    if (length <= static_cast<int16_t>(CO_SDO_INI_DATA_SIZE)) {
        put_header(static_cast<uint8_t>(CO_SDO_CCS_DN_INI_REQ | CO_SDO_INI_SIZE_EXP |
                                        CO_SDO_INI_SIZE_IND | CO_SDO_INI_SIZE_EXP_SET(length)),
                   t);
        memcpy(b + 4, data, static_cast<size_t>(length));
    } else {
        put_header(CO_SDO_CCS_DN_INI_REQ | CO_SDO_INI_SIZE_IND, t);
        co_put_le16(b + 4, static_cast<uint16_t>(length));
    }
    int32_t r = define_objects(node);
    if (r != COP_OK) return r;
    r = send_request();
    if (r == COP_OK) r = wait_answer(t, kInitDownload, 0);
    if (r == COP_OK && length > static_cast<int16_t>(CO_SDO_INI_DATA_SIZE)) {
        uint8_t toggle = 0;
        int32_t offset = 0;
        int32_t remaining = length;
        for (;;) {
            const int32_t seg = CO_SDO_SEG_DATA_SIZE;
            const int32_t n = remaining < seg ? remaining : seg;
            memset(b, 0, CO_SDO_FRAME_SIZE);
            b[0] = static_cast<uint8_t>(CO_SDO_CCS_DN_SEG_REQ | toggle | CO_SDO_SEG_SIZE_SET(n) |
                                        (remaining - n == 0 ? CO_SDO_SEG_LAST : 0));
            memcpy(b + 1, data + offset, static_cast<size_t>(n));
            r = send_request();
            if (r != COP_OK) break;
            offset += n;
            remaining -= n;
            r = wait_answer(t, kSegDownload, toggle);
            if (r != COP_OK || remaining == 0) break;
            toggle ^= CO_SDO_SEG_TOGGLE;
        }
    }
    cop_svc_release();
    return r;
}

/* Upload into data/maxlength.  `length` follows the rules of the service:
 * 0 after an end by the waiting rules, untouched or the running count when
 * a define or a request send fails. */
int32_t upload(uint8_t node, const Transfer &t, int16_t *length, uint8_t *data, int16_t maxlength) {
    uint8_t *b = cop_svc_buffer;
    put_header(CO_SDO_CCS_UP_INI_REQ, t);
    int32_t r = define_objects(node);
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
    if (b[0] & CO_SDO_INI_SIZE_EXP) {
        const int32_t n = (b[0] & CO_SDO_INI_SIZE_IND) ? CO_SDO_INI_SIZE_EXP_GET(b[0])
                                                       : static_cast<int32_t>(CO_SDO_INI_DATA_SIZE);
        const int32_t stored = n < maxlength ? n : maxlength;
        memcpy(data, b + 4, static_cast<size_t>(stored));
        *length = static_cast<int16_t>(stored);
        cop_svc_release();
        return COP_OK;
    }
    /* Segmented.  The count runs in 32 bits so that a node sending more
     * than fits can never push the copy position past the buffer. */
    int32_t count = 0;
    *length = 0;
    uint8_t toggle = 0;
    for (;;) {
        memset(b, 0, CO_SDO_FRAME_SIZE);
        b[0] = static_cast<uint8_t>(CO_SDO_CCS_UP_SEG_REQ | toggle);
        r = send_request();
        if (r != COP_OK) break;
        r = wait_answer(t, kSegUpload, toggle);
        if (r != COP_OK) {
            count = 0;
            break;
        }
        const int32_t n = CO_SDO_SEG_SIZE_GET(b[0]);
        const int32_t space = maxlength - count;
        if (space > 0) memcpy(data + count, b + 1, static_cast<size_t>(n < space ? n : space));
        if (count < 0x10000) count += n; /* beyond any buffer: stop counting */
        if (b[0] & CO_SDO_SEG_LAST) {
            if (count > maxlength) count = maxlength;
            if (count < maxlength) data[count] = 0;
            break;
        }
        toggle ^= CO_SDO_SEG_TOGGLE;
    }
    *length = static_cast<int16_t>(count > 0x7FFF ? 0x7FFF : count);
    cop_svc_release();
    return r;
}

} // namespace

extern "C" {

int32_t sdo_write(uint8_t node, uint16_t index, uint8_t subindex, int16_t length,
                  const uint8_t *data) {
    if (node < CO_NODE_ID_MIN || node > CO_NODE_ID_MAX) return cop_svc_result(COP_ERR_NODE);
    if (data == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    if (length < 0) return cop_svc_result(COP_ERR_PARAM);
    return cop_svc_result(download(node, Transfer{index, subindex}, length, data));
}

int32_t sdo_read(uint8_t node, uint16_t index, uint8_t subindex, int16_t *length, uint8_t *data,
                 int16_t maxlength) {
    if (node < CO_NODE_ID_MIN || node > CO_NODE_ID_MAX) return cop_svc_result(COP_ERR_NODE);
    if (length == nullptr || data == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    if (maxlength < 0) return cop_svc_result(COP_ERR_PARAM);
    return cop_svc_result(upload(node, Transfer{index, subindex}, length, data, maxlength));
}

uint16_t sdo_timeout(uint16_t ms) {
    const uint16_t previous = sdo_time_out;
    sdo_time_out = ms;
    return previous;
}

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
    int16_t length = 0;
    const int32_t r = sdo_read(node, index, subindex, &length, value, 1);
    if (r != COP_OK) return r;
    if (length != 1) return cop_svc_result(COP_ERR_LENGTH);
    return COP_OK;
}

int32_t sdo_read_16bit(uint8_t node, uint16_t index, uint8_t subindex, uint16_t *value) {
    uint8_t bytes[2] = {0, 0};
    int16_t length = 0;
    const int32_t r = sdo_read(node, index, subindex, &length, bytes, 2);
    if (r != COP_OK) return r;
    if (length != 2) return cop_svc_result(COP_ERR_LENGTH);
    if (value == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    *value = co_get_le16(bytes);
    return COP_OK;
}

int32_t sdo_read_32bit(uint8_t node, uint16_t index, uint8_t subindex, uint32_t *value) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    int16_t length = 0;
    const int32_t r = sdo_read(node, index, subindex, &length, bytes, 4);
    if (r != COP_OK) return r;
    if (length != 4) return cop_svc_result(COP_ERR_LENGTH);
    if (value == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    *value = co_get_le32(bytes);
    return COP_OK;
}

const char *sdo_version(void) { return "cop_sdo 1.0 (ferrule SDO client)"; }

} // extern "C"
