/* LSS fastscan: the identity of one non-configured slave, bit by bit.
 *
 * Every probe listens for its whole window: several slaves may answer one
 * probe, and an answer that came late must not be taken for the next one's.
 * A probe that some slave answers proves the checked bit 0 in its identity
 * word; silence proves it 1 (the smallest identity wins).  Each word is then
 * confirmed with BitChecked 0, which moves the slave to the next word and,
 * after the serial number, into configuration state. */
#include <string.h>

#include "master/cop_lss.h"
#include "master/cop_svc.h"

namespace {

uint32_t probe_count;

/* One probe: 1 when a slave answered within `window_ms`, 0 when none did,
 * or a negative failure of the controller. */
int32_t probe(uint16_t window_ms, uint32_t id_number, uint8_t bit_checked, uint8_t sub,
              uint8_t next) {
    cop_svc_put_request(CO_LSS_CS_FASTSCAN);
    co_put_le32(cop_svc_buffer + 1, id_number);
    cop_svc_buffer[5] = bit_checked;
    cop_svc_buffer[6] = sub;
    cop_svc_buffer[7] = next;
    ++probe_count;
    int32_t r = cop_svc_request(window_ms);
    if (r != COP_OK) return r;
    int32_t answered = 0;
    for (;;) {
        int16_t len = 0;
        uint8_t data[8];
        r = cop_svc_wait(MSG_RX_OBJECT, &len, data);
        if (r == COP_ERR_TIMEOUT) return answered;
        if (r != COP_OK) return r;
        if (len == 8 && data[0] == CO_LSS_CS_ID_SLAVE) answered = 1;
    }
}

int32_t scan(uint16_t window_ms, uint32_t identity[CO_LSS_FASTSCAN_WORDS]) {
    int32_t r = probe(window_ms, 0, CO_LSS_FASTSCAN_RESET, 0, 0);
    if (r <= 0) return r == 0 ? COP_ERR_TIMEOUT : r;
    for (uint8_t sub = 0; sub < CO_LSS_FASTSCAN_WORDS; ++sub) {
        uint32_t id = 0;
        for (int bit = 31; bit >= 0; --bit) {
            r = probe(window_ms, id, uint8_t(bit), sub, sub);
            if (r < 0) return r;
            if (r == 0) id |= 1u << bit;
        }
        const uint8_t next = uint8_t((sub + 1) % CO_LSS_FASTSCAN_WORDS);
        r = probe(window_ms, id, 0, sub, next);
        if (r < 0) return r;
        if (r == 0) return COP_ERR_TIMEOUT; /* the slave left while it was scanned */
        identity[sub] = id;
    }
    return COP_OK;
}

} // namespace

extern "C" {

int32_t lss_fastscan(uint16_t window_ms, uint32_t *identity, uint32_t *probes) {
    if (identity == nullptr) return cop_svc_result(COP_ERR_NO_DATA);
    if (window_ms == 0) window_ms = LSS_FASTSCAN_WINDOW_MS;
    probe_count = 0;
    int32_t r = cop_svc_define(COP_LSS_TX_ID, COP_LSS_RX_ID);
    if (r != COP_OK) return cop_svc_result(r);
    uint32_t found[CO_LSS_FASTSCAN_WORDS] = {};
    r = scan(window_ms, found);
    cop_svc_release();
    if (r == COP_OK) memcpy(identity, found, sizeof found);
    if (probes != nullptr) *probes = probe_count;
    return cop_svc_result(r);
}

} // extern "C"
