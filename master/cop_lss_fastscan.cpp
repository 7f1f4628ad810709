/* LSS fastscan: the identity of one non-configured slave, bit by bit.
 *
 * Every probe listens for its whole window: several slaves may answer one
 * probe.  Whatever is still waiting from before is dropped before a probe
 * goes out, so an answer counts only for the probe sent last.  A probe that
 * some slave answers proves the checked bit 0 in its identity word; silence
 * proves it 1 (the smallest identity wins).  Each word is then confirmed
 * with BitChecked 0, which moves the slave to the next word and, after the
 * serial number, into configuration state.
 *
 * An answer later than the window still lands in a following probe's
 * window and turns a bit wrong; the confirmation then goes unanswered.  The
 * word is scanned again with a window twice as long (twice), after a reset
 * and the confirmations of the words already found, so that a slave that
 * did take a late confirmation is in step again.  Only slaves that matched
 * the first three words answer the serial number's confirmation, each with
 * its own frame: two answers there mean two devices with one identity.
 * (The inquire services cannot confirm the identity: the nodes found by
 * earlier scans may still be in configuration state and answer too.) */
#include <string.h>

#include "master/cop_lss.h"
#include "master/cop_svc.h"

namespace {

uint32_t probe_count;

/* Scans of one word at most: the first and two with longer windows. */
constexpr int kWordTries = 3;
/* The reset and the confirmations listen this many windows. */
constexpr uint16_t kLongWindow = 4;

uint16_t longer(uint16_t window_ms, unsigned factor) {
    const uint32_t w = uint32_t(window_ms) * factor;
    return static_cast<uint16_t>(w > 2000 ? 2000 : w);
}

/* Drops every answer that waits in the receive object. */
void clear_answers() {
    int16_t len = 0;
    uint8_t data[8];
    while (msg_read(MSG_RX_OBJECT, &len, data) == COP_OK) {}
}

/* Sends the request in the shared buffer and listens `window_ms` for
 * answers with command `answer_cs`: their number (0 when none) or a
 * negative failure of the controller. */
int32_t listen(uint16_t window_ms, uint8_t answer_cs) {
    clear_answers();
    int32_t r = cop_svc_request(window_ms);
    if (r != COP_OK) return r;
    int32_t answers = 0;
    for (;;) {
        int16_t len = 0;
        uint8_t data[8];
        r = cop_svc_wait(MSG_RX_OBJECT, &len, data);
        if (r == COP_ERR_TIMEOUT) return answers;
        if (r != COP_OK) return r;
        if (len != 8 || data[0] != answer_cs) continue;
        if (answers < 0x7FFF) ++answers;
    }
}

/* One probe: the number of answers within `window_ms` (0 none), or a
 * negative failure of the controller. */
int32_t probe(uint16_t window_ms, uint32_t id_number, uint8_t bit_checked, uint8_t sub,
              uint8_t next) {
    cop_svc_put_request(CO_LSS_CS_FASTSCAN);
    co_put_le32(cop_svc_buffer + 1, id_number);
    cop_svc_buffer[5] = bit_checked;
    cop_svc_buffer[6] = sub;
    cop_svc_buffer[7] = next;
    ++probe_count;
    return listen(window_ms, CO_LSS_CS_ID_SLAVE);
}

uint8_t next_word(uint8_t sub) { return uint8_t((sub + 1) % CO_LSS_FASTSCAN_WORDS); }

/* The 32 bits of word `sub`, then its confirmation: the number of slaves
 * that confirmed it (0: none), or a negative failure. */
int32_t scan_word(uint16_t window_ms, uint8_t sub, uint32_t *word) {
    uint32_t id = 0;
    for (int bit = 31; bit >= 0; --bit) {
        const int32_t r = probe(window_ms, id, uint8_t(bit), sub, sub);
        if (r < 0) return r;
        if (r == 0) id |= 1u << bit;
    }
    *word = id;
    return probe(longer(window_ms, kLongWindow), id, 0, sub, next_word(sub));
}

/* Back to the first word and on to word `sub` by the words found so far:
 * COP_OK, -70 when one of them is no longer confirmed, or a failure. */
int32_t return_to_word(uint16_t window_ms, uint8_t sub, const uint32_t *found) {
    int32_t r = probe(longer(window_ms, kLongWindow), 0, CO_LSS_FASTSCAN_RESET, 0, 0);
    if (r < 0) return r;
    if (r == 0) return COP_ERR_FORMAT;
    for (uint8_t k = 0; k < sub; ++k) {
        r = probe(longer(window_ms, kLongWindow), found[k], 0, k, next_word(k));
        if (r < 0) return r;
        if (r == 0) return COP_ERR_FORMAT;
    }
    return COP_OK;
}

int32_t scan(uint16_t window_ms, uint32_t identity[CO_LSS_FASTSCAN_WORDS]) {
    int32_t r = probe(longer(window_ms, kLongWindow), 0, CO_LSS_FASTSCAN_RESET, 0, 0);
    if (r <= 0) return r == 0 ? COP_ERR_TIMEOUT : r;
    for (uint8_t sub = 0; sub < CO_LSS_FASTSCAN_WORDS; ++sub) {
        for (int attempt = 0;; ++attempt) {
            const uint16_t w = longer(window_ms, 1u << attempt);
            r = scan_word(w, sub, &identity[sub]);
            if (r < 0) return r;
            if (r > 1 && sub + 1 == CO_LSS_FASTSCAN_WORDS) return COP_ERR_SAME_ID;
            if (r > 0) break;
            /* Unconfirmed: a late answer turned a bit, or the slave left. */
            if (attempt + 1 == kWordTries) return COP_ERR_FORMAT;
            r = return_to_word(longer(window_ms, 2u << attempt), sub, identity);
            if (r != COP_OK) return r;
        }
    }
    return COP_OK;
}

} // namespace

extern "C" {

int32_t lss_fastscan(uint16_t window_ms, uint32_t *identity, uint32_t *probes) {
    if (identity == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    if (window_ms == 0) window_ms = LSS_FASTSCAN_WINDOW_MS;
    probe_count = 0;
    /* Every answer kept, so that two in one poll count as two. */
    int32_t r = cop_svc_define_fifo(COP_LSS_TX_ID, COP_LSS_RX_ID, 1);
    if (r != COP_OK) return cop_svc_result(r);
    uint32_t found[CO_LSS_FASTSCAN_WORDS] = {};
    r = scan(window_ms, found);
    cop_svc_release();
    /* Two devices with one identity: the identity is given, so that the
     * caller can name it. */
    if (r == COP_OK || r == COP_ERR_SAME_ID) memcpy(identity, found, sizeof found);
    if (probes != nullptr) *probes = probe_count;
    return cop_svc_result(r);
}

} // extern "C"
