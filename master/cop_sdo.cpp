/* SDO client: expedited and segmented transfers over message objects 0
 * (600h + node, transmit) and 1 (580h + node, receive). */
#include "master/cop_sdo.h"

#include <string.h>

#include "master/cop_svc.h"

namespace {

constexpr uint32_t kAbortTimeout = 0x05040000u;
constexpr uint32_t kAbortGeneral = 0x08000000u;
constexpr uint32_t kAbortCommand = 0x05040001u;
constexpr uint32_t kAbortToggle = 0x05030000u;

uint16_t sdo_time_out = 500;

/* What a wait expects of the next answer. */
enum AnswerKind {
    kInitDownload, /* exactly 60h, index/sub-index as requested */
    kSegDownload,  /* (b0 & E0h) = 20h, toggle as requested */
    kInitUpload,   /* (b0 & E0h) = 40h, index/sub-index as requested */
    kSegUpload     /* (b0 & E0h) = 00h, toggle as requested */
};

/* One running transfer. */
struct Transfer {
    uint16_t index;
    uint8_t subindex;
};

void send_abort(const Transfer &t, uint32_t code) {
    uint8_t *b = cop_svc_buffer;
    b[0] = 0x80;
    b[1] = static_cast<uint8_t>(t.index);
    b[2] = static_cast<uint8_t>(t.index >> 8);
    b[3] = t.subindex;
    b[4] = static_cast<uint8_t>(code);
    b[5] = static_cast<uint8_t>(code >> 8);
    b[6] = static_cast<uint8_t>(code >> 16);
    b[7] = static_cast<uint8_t>(code >> 24);
    (void)msg_write(COP_TX_OBJECT, 8, b);
}

void release_both() {
    msg_release(COP_TX_OBJECT);
    msg_release(COP_RX_OBJECT);
}

/* Defines both objects for `node`; on failure releases what it defined. */
int32_t define_objects(uint8_t node) {
    int32_t r = msg_define(COP_TX_OBJECT, 0x600 + node, COP_CONFIG_TX);
    if (r != 0) {
        msg_release(COP_TX_OBJECT);
        return r;
    }
    r = msg_define(COP_RX_OBJECT, 0x580 + node, COP_CONFIG_RX);
    if (r != 0) {
        release_both();
        return r;
    }
    return 0;
}

/* Sends the request in the shared buffer and starts the answer timer. */
int32_t send_request() {
    int32_t r = msg_write(COP_TX_OBJECT, 8, cop_svc_buffer);
    if (r == 0) timer_start(sdo_time_out);
    return r;
}

/* Waits for the answer to the request just sent, applying the checks in
 * their fixed order.  On success the answer is in the shared buffer.  A
 * positive result is the abort code the node sent. */
int32_t wait_answer(const Transfer &t, AnswerKind kind, uint8_t toggle) {
    uint8_t *b = cop_svc_buffer;
    for (;;) {
        int16_t len = 0;
        uint8_t answer[8];
        int32_t r = msg_read(COP_RX_OBJECT, &len, answer);
        if (r == -30) {
            if (timer_expired()) {
                send_abort(t, kAbortTimeout);
                return -50;
            }
            msg_wait();
            continue;
        }
        if (r != 0) {
            send_abort(t, kAbortGeneral);
            return r;
        }
        if (len != 8) {
            send_abort(t, kAbortGeneral);
            return -60;
        }
        memcpy(b, answer, 8);
        const bool initiate = kind == kInitDownload || kind == kInitUpload;
        if (initiate) {
            const uint16_t idx = static_cast<uint16_t>(b[1] | (b[2] << 8));
            if (idx != t.index || b[3] != t.subindex) {
                /* An answer to some other transfer: skip it, but the
                 * time-out still counts. */
                if (timer_expired()) {
                    send_abort(t, kAbortTimeout);
                    return -50;
                }
                continue;
            }
        }
        const bool is_abort = kind == kInitDownload ? b[0] == 0x80 : (b[0] & 0xE0) == 0x80;
        if (is_abort) {
            return static_cast<int32_t>(
                static_cast<uint32_t>(b[4]) | (static_cast<uint32_t>(b[5]) << 8) |
                (static_cast<uint32_t>(b[6]) << 16) | (static_cast<uint32_t>(b[7]) << 24));
        }
        bool cs_ok = false;
        switch (kind) {
            case kInitDownload: cs_ok = b[0] == 0x60; break;
            case kSegDownload: cs_ok = (b[0] & 0xE0) == 0x20; break;
            case kInitUpload: cs_ok = (b[0] & 0xE0) == 0x40; break;
            case kSegUpload: cs_ok = (b[0] & 0xE0) == 0x00; break;
        }
        if (!cs_ok) {
            send_abort(t, kAbortCommand);
            return -70;
        }
        if ((kind == kSegDownload || kind == kSegUpload) && (b[0] & 0x10) != toggle) {
            send_abort(t, kAbortToggle);
            return -70;
        }
        return 0;
    }
}

void put_header(uint8_t cs, const Transfer &t) {
    uint8_t *b = cop_svc_buffer;
    memset(b, 0, 8);
    b[0] = cs;
    b[1] = static_cast<uint8_t>(t.index);
    b[2] = static_cast<uint8_t>(t.index >> 8);
    b[3] = t.subindex;
}

int32_t download(uint8_t node, const Transfer &t, int16_t length, const uint8_t *data) {
    uint8_t *b = cop_svc_buffer;
    if (length <= 4) {
        put_header(static_cast<uint8_t>(0x23 + ((4 - length) << 2)), t);
        memcpy(b + 4, data, static_cast<size_t>(length));
    } else {
        put_header(0x21, t);
        b[4] = static_cast<uint8_t>(length);
        b[5] = static_cast<uint8_t>(length >> 8);
    }
    int32_t r = define_objects(node);
    if (r != 0) return r;
    r = send_request();
    if (r == 0) r = wait_answer(t, kInitDownload, 0);
    if (r == 0 && length > 4) {
        uint8_t toggle = 0;
        int32_t offset = 0;
        int32_t remaining = length;
        for (;;) {
            const int32_t n = remaining < 7 ? remaining : 7;
            memset(b, 0, 8);
            b[0] = static_cast<uint8_t>(toggle + ((7 - n) << 1) + (remaining - n == 0 ? 1 : 0));
            memcpy(b + 1, data + offset, static_cast<size_t>(n));
            r = send_request();
            if (r != 0) break;
            offset += n;
            remaining -= n;
            r = wait_answer(t, kSegDownload, toggle);
            if (r != 0 || remaining == 0) break;
            toggle ^= 0x10;
        }
    }
    release_both();
    return r;
}

/* Upload into data/maxlength.  `length` follows the rules of the service:
 * 0 after an end by the waiting rules, untouched or the running count when
 * a define or a request send fails. */
int32_t upload(uint8_t node, const Transfer &t, int16_t *length, uint8_t *data, int16_t maxlength) {
    uint8_t *b = cop_svc_buffer;
    put_header(0x40, t);
    int32_t r = define_objects(node);
    if (r != 0) return r;
    r = send_request();
    if (r != 0) {
        release_both();
        return r;
    }
    r = wait_answer(t, kInitUpload, 0);
    if (r != 0) {
        *length = 0;
        release_both();
        return r;
    }
    if (b[0] & 0x02) {
        const int32_t n = (b[0] & 0x01) ? 4 - ((b[0] >> 2) & 3) : 4;
        const int32_t stored = n < maxlength ? n : maxlength;
        memcpy(data, b + 4, static_cast<size_t>(stored));
        *length = static_cast<int16_t>(stored);
        release_both();
        return 0;
    }
    /* Segmented.  The count runs in 32 bits so that a node sending more
     * than fits can never push the copy position past the buffer. */
    int32_t count = 0;
    *length = 0;
    uint8_t toggle = 0;
    for (;;) {
        memset(b, 0, 8);
        b[0] = static_cast<uint8_t>(0x60 + toggle);
        r = send_request();
        if (r != 0) break;
        r = wait_answer(t, kSegUpload, toggle);
        if (r != 0) {
            count = 0;
            break;
        }
        const int32_t n = (b[0] & 0x0E) ? 7 - ((b[0] >> 1) & 7) : 7;
        const int32_t space = maxlength - count;
        if (space > 0) memcpy(data + count, b + 1, static_cast<size_t>(n < space ? n : space));
        if (count < 0x10000) count += n; /* beyond any buffer: stop counting */
        if (b[0] & 0x01) {
            if (count > maxlength) count = maxlength;
            if (count < maxlength) data[count] = 0;
            break;
        }
        toggle ^= 0x10;
    }
    *length = static_cast<int16_t>(count > 0x7FFF ? 0x7FFF : count);
    release_both();
    return r;
}

} // namespace

extern "C" {

int32_t sdo_write(uint8_t node, uint16_t index, uint8_t subindex, int16_t length,
                  const uint8_t *data) {
    if (node < 1 || node > 127) return cop_svc_result(-90);
    if (data == nullptr) return cop_svc_result(-99);
    if (length < 0) return cop_svc_result(-93);
    return cop_svc_result(download(node, Transfer{index, subindex}, length, data));
}

int32_t sdo_read(uint8_t node, uint16_t index, uint8_t subindex, int16_t *length, uint8_t *data,
                 int16_t maxlength) {
    if (node < 1 || node > 127) return cop_svc_result(-90);
    if (length == nullptr || data == nullptr) return cop_svc_result(-99);
    if (maxlength < 0) return cop_svc_result(-93);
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
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return sdo_write(node, index, subindex, 2, bytes);
}

int32_t sdo_write_32bit(uint8_t node, uint16_t index, uint8_t subindex, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return sdo_write(node, index, subindex, 4, bytes);
}

int32_t sdo_read_8bit(uint8_t node, uint16_t index, uint8_t subindex, uint8_t *value) {
    if (value == nullptr) return cop_svc_result(-99);
    int16_t length = 0;
    const int32_t r = sdo_read(node, index, subindex, &length, value, 1);
    if (r != 0) return r;
    if (length != 1) return cop_svc_result(-60);
    return 0;
}

int32_t sdo_read_16bit(uint8_t node, uint16_t index, uint8_t subindex, uint16_t *value) {
    uint8_t bytes[2] = {0, 0};
    int16_t length = 0;
    const int32_t r = sdo_read(node, index, subindex, &length, bytes, 2);
    if (r != 0) return r;
    if (length != 2) return cop_svc_result(-60);
    if (value == nullptr) return cop_svc_result(-99);
    *value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return 0;
}

int32_t sdo_read_32bit(uint8_t node, uint16_t index, uint8_t subindex, uint32_t *value) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    int16_t length = 0;
    const int32_t r = sdo_read(node, index, subindex, &length, bytes, 4);
    if (r != 0) return r;
    if (length != 4) return cop_svc_result(-60);
    if (value == nullptr) return cop_svc_result(-99);
    *value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
             (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return 0;
}

const char *sdo_version(void) { return "cop_sdo 1.0 (ferrule SDO client)"; }

} // extern "C"

int32_t cop_svc_result(int32_t result) {
    cop_last_error = result;
    return result;
}
