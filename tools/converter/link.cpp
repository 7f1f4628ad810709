// The converter's side of the frame protocol: frame reception, ACK/NAK,
// replies to ENQ.
#include "tools/converter/link.h"

#include <climits>
#include <cstring>

#include "gateways/serial/frame_codec.h"

namespace converter {

namespace {
constexpr int64_t kFrameGapNs = 50000000; // a frame's bytes come back to back
} // namespace

void Link::feed(uint8_t b, int64_t now, std::vector<uint8_t> &out) {
    // A frame broken off by a longer pause is dropped without a NAK, and the current byte is then
    // judged as the first of something new. After 60 ms of silence an STX therefore starts a fresh
    // frame.
    if (state_ != State::Idle && now - last_byte_ > kFrameGapNs) state_ = State::Idle;
    last_byte_ = now;
    switch (state_) {
        case State::Idle:
            if (b == BRISK_STX) {
                state_ = State::Frame;
                count_ = 0;
                overrun_ = false;
                crc_ = brisk_crc_update(BRISK_CRC_INIT, b);
            } else if (b == BRISK_ENQ) {
                if (reply_ready(now)) send_reply(out);
                else if (faults_.hold_ns > 0 && (busy() || has_reply_)) {
                    // The answer is put off: tick() sends the reply once it is ready, or a NAK
                    // when the hold time runs out.
                    enq_held_ = true;
                    enq_until_ = now + faults_.hold_ns;
                } else out.push_back(BRISK_NAK);
            } else if (b == BRISK_EOT && reply_sent_) {
                // EOT releases the reply only after it has been sent. Until then each further ENQ
                // gets the same reply again.
                has_reply_ = false;
                reply_sent_ = false;
            }
            return; // anything else between frames is noise
        case State::Frame:
            // The checksum runs over the bytes as received, so DLE and the closing ETX count too,
            // and it must be updated before the byte is interpreted.
            crc_ = brisk_crc_update(crc_, b);
            if (b == BRISK_ETX) state_ = State::CrcHigh;
            else if (b == BRISK_DLE) state_ = State::Escape;
            else if (count_ < sizeof frame_) frame_[count_++] = b;
            else overrun_ = true;
            return;
        case State::Escape:
            crc_ = brisk_crc_update(crc_, b);
            // The byte after DLE is stored as it is, which lets STX, ETX or DLE values occur in
            // the payload.
            if (count_ < sizeof frame_) frame_[count_++] = b;
            else overrun_ = true;
            state_ = State::Frame;
            return;
        case State::CrcHigh:
            received_crc_ = uint16_t(b << 8);
            state_ = State::CrcLow;
            return;
        case State::CrcLow:
            received_crc_ = uint16_t(received_crc_ | b);
            state_ = State::Idle;
            end_frame(now, out);
            return;
    }
}

void Link::end_frame(int64_t now, std::vector<uint8_t> &out) {
    (void)now;
    // A repeat of the frame is also demanded while a request is in hand, so request_ isn't
    // overwritten before its turn is over.
    if (received_crc_ != crc_ || overrun_ || count_ == 0 || busy()) {
        out.push_back(BRISK_NAK);
        return;
    }
    if (faults_.nak_requests > 0) {
        --faults_.nak_requests;
        out.push_back(BRISK_NAK);
        return;
    }
    out.push_back(BRISK_ACK);
    request_.assign(frame_, frame_ + count_);
    // A request moves from pending_ to running_ in take_request() and from there to has_reply_ in
    // complete().
    pending_ = true;
    has_reply_ = false; // a new request replaces the old reply
    reply_sent_ = false;
    enq_held_ = false;
}

bool Link::take_request(std::vector<uint8_t> &request) {
    if (!pending_) return false;
    request = request_;
    pending_ = false;
    running_ = true;
    return true;
}

void Link::complete(const uint8_t *reply, size_t len, int64_t now, std::vector<uint8_t> &out) {
    if (!running_) return;
    running_ = false;
    if (len > sizeof reply_) len = sizeof reply_;
    std::memcpy(reply_, reply, len);
    reply_len_ = len;
    has_reply_ = true;
    reply_sent_ = false;
    reply_ready_at_ = now + faults_.busy_ns;
    // An ENQ already on hold is answered right away if no busy delay applies.
    tick(now, out);
}

void Link::tick(int64_t now, std::vector<uint8_t> &out) {
    if (!enq_held_) return;
    // Readiness is tested before the deadline, so a reply that becomes ready exactly at the
    // deadline is still sent.
    if (reply_ready(now)) {
        enq_held_ = false;
        send_reply(out);
    } else if (now >= enq_until_) {
        enq_held_ = false;
        out.push_back(BRISK_NAK);
    }
}

int64_t Link::next_due() const {
    if (!enq_held_) return INT64_MAX;
    if (has_reply_ && reply_ready_at_ < enq_until_) return reply_ready_at_;
    return enq_until_;
}

void Link::send_reply(std::vector<uint8_t> &out) {
    uint8_t frame[BRISK_FRAME_MAX];
    const size_t n = brisk_frame_encode(reply_, reply_len_, frame);
    if (n >= 2 && faults_.corrupt_replies > 0) {
        --faults_.corrupt_replies;
        // Only the encoded copy is damaged; reply_ stays intact, so a later ENQ can fetch it
        // correctly once the counter is used up.
        frame[n - 1] ^= 0xFF;
    }
    out.insert(out.end(), frame, frame + n);
    reply_sent_ = true;
}

} // namespace converter
