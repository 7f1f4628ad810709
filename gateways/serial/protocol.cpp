// Frame protocol: request frames answered with ACK/NAK, ENQ answered with
// the reply frame, EOT after every exchange; one deadline per attempt.
#include "gateways/serial/protocol.h"

#include "gateways/serial/brisk_proto.h"
#include "gateways/serial/frame_codec.h"
#include "gateways/serial/serial_port.h"

namespace {

int32_t port = -1;
uint16_t comm_timeout = 100;
int32_t repeat = 1;
int32_t error = 0;
bool eot_pending = false; // an acknowledged frame_request's EOT, not yet written

// Writes a pending EOT now.
void end_exchange() {
    if (!eot_pending) return;
    eot_pending = false;
    sio_write_byte(port, BRISK_EOT);
}

int32_t fail(int32_t code) {
    error = code;
    return 0;
}

// One attempt of a request: 1 acknowledged, else 0 with the error.
int32_t send_attempt(const uint8_t *frame, size_t len) {
    error = 0;
    end_exchange();
    sio_purge(port);
    sio_timer_start(port, comm_timeout);
    sio_write(port, frame, len); // a failed write shows as a missing answer
    uint8_t b;
    if (!sio_wait_byte(port, &b)) return fail(BRISK_FRAME_TIMEOUT);
    if (b == BRISK_ACK) return 1;
    return fail(b == BRISK_NAK ? BRISK_FRAME_REJECTED : BRISK_FRAME_UNEXPECTED);
}

enum class Attempt {
    Done,
    Retry,
    Overrun
};

// One attempt of a reply: Done with the payload in buffer/count, Retry with
// the error set, Overrun when the payload does not fit (no further attempt).
Attempt receive_attempt(uint8_t *buffer, int32_t *count, int32_t capacity) {
    error = 0;
    *count = 0;
    sio_purge(port);
    sio_timer_start(port, comm_timeout);
    // The EOT of the request before goes out with the enquiry, in one write:
    // the same bytes on the line, one wake-up less for the converter.
    const uint8_t enquiry[2] = {BRISK_EOT, BRISK_ENQ};
    if (eot_pending) sio_write(port, enquiry, 2);
    else sio_write_byte(port, BRISK_ENQ);
    eot_pending = false;
    uint8_t b;
    if (!sio_wait_byte(port, &b)) return fail(BRISK_FRAME_TIMEOUT), Attempt::Retry;
    if (b == BRISK_NAK) return fail(BRISK_FRAME_NOT_READY), Attempt::Retry;
    if (b != BRISK_STX) return fail(BRISK_FRAME_UNEXPECTED), Attempt::Retry;
    uint16_t crc = brisk_crc_update(BRISK_CRC_INIT, b);
    for (;;) {
        if (!sio_wait_byte(port, &b)) return fail(BRISK_FRAME_TIMEOUT), Attempt::Retry;
        crc = brisk_crc_update(crc, b);
        if (b == BRISK_ETX) break;
        if (b == BRISK_DLE) {
            if (!sio_wait_byte(port, &b)) return fail(BRISK_FRAME_TIMEOUT), Attempt::Retry;
            crc = brisk_crc_update(crc, b);
        }
        // The check comes before the store, so that a payload of exactly
        // `capacity` bytes (the longest reply) still fits.
        if (*count >= capacity) return fail(BRISK_FRAME_OVERRUN), Attempt::Overrun;
        buffer[(*count)++] = b;
    }
    uint8_t hi, lo;
    if (!sio_wait_byte(port, &hi) || !sio_wait_byte(port, &lo))
        return fail(BRISK_FRAME_TIMEOUT), Attempt::Retry;
    if (((uint16_t(hi) << 8) | lo) != crc) return fail(BRISK_FRAME_CRC), Attempt::Retry;
    return Attempt::Done;
}

} // namespace

extern "C" {

int32_t frame_open(int32_t index, uint32_t rate) {
    if (port >= 0 || !sio_open(index, rate)) return fail(BRISK_FRAME_FATAL);
    port = index;
    error = 0;
    return 1;
}

int32_t frame_close(void) {
    if (port >= 0) end_exchange();
    if (port < 0 || !sio_close(port)) return fail(BRISK_FRAME_FATAL);
    port = -1;
    error = 0;
    return 1;
}

int32_t frame_request(const uint8_t *payload, int32_t length) {
    if (!payload || port < 0 || length < 0 || length > BRISK_PAYLOAD_MAX)
        return fail(BRISK_FRAME_FATAL);
    uint8_t frame[BRISK_FRAME_MAX];
    const size_t len = brisk_frame_encode(payload, size_t(length), frame);
    for (int32_t attempt = 0; attempt < repeat; ++attempt) {
        if (send_attempt(frame, len)) {
            eot_pending = true;
            return 1;
        }
    }
    sio_write_byte(port, BRISK_EOT);
    return 0;
}

int32_t frame_send(const uint8_t *payload, int32_t length) {
    const int32_t sent = frame_request(payload, length);
    if (port >= 0) end_exchange();
    return sent;
}

void frame_end(void) {
    if (port >= 0) end_exchange();
}

int32_t frame_receive(uint8_t *buffer, int32_t *count, int32_t capacity) {
    if (!buffer || !count || port < 0) return fail(BRISK_FRAME_FATAL);
    for (int32_t attempt = 0; attempt < repeat; ++attempt) {
        const Attempt a = receive_attempt(buffer, count, capacity);
        if (a == Attempt::Done) {
            sio_write_byte(port, BRISK_EOT);
            return 1;
        }
        if (a == Attempt::Overrun) break;
    }
    sio_write_byte(port, BRISK_EOT);
    *count = 0;
    return 0;
}

uint16_t frame_set_timeout(uint16_t ms) {
    const uint16_t previous = comm_timeout;
    if (ms != 0) comm_timeout = ms;
    return previous;
}

int32_t frame_set_repeat(int32_t count) {
    const int32_t previous = repeat;
    if (count > 0) repeat = count;
    return previous;
}

int32_t frame_error(void) { return error; }

int32_t frame_port(void) { return port; }

const char *frame_version(void) {
    return "protocol 1.0.0 (STX/DLE/ETX frames, CRC-16/CCITT-FALSE)";
}

} // extern "C"
