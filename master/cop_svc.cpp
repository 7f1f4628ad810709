/* Internals shared by the services of the master core: the request/answer
 * buffer, the result store, the object definitions, the request and the one
 * wait for an answer, and the LSS/LMT exchange on 7E5h/7E4h. */
#include "master/cop_svc.h"

#include <string.h>

#include "platform/hrtime.h"

extern "C" {

uint8_t cop_svc_buffer[8];

int32_t cop_svc_result(int32_t result) {
    cop_last_error = result;
    return result;
}

void cop_svc_put_request(uint8_t cs) {
    memset(cop_svc_buffer, 0, sizeof cop_svc_buffer);
    cop_svc_buffer[0] = cs;
}

int32_t cop_svc_define(int32_t tx_id, int32_t rx_id) {
    return cop_svc_define_fifo(tx_id, rx_id, 0);
}

int32_t cop_svc_define_fifo(int32_t tx_id, int32_t rx_id, int fifo) {
    /* Answers to other people's requests (another program talking to the
     * same node while this master was idle) go to the queue now. */
    msg_drain();
    int32_t r = msg_define(MSG_TX_OBJECT, tx_id, COP_CONFIG_TX);
    if (r != COP_OK) {
        msg_release(MSG_TX_OBJECT);
        return r;
    }
    r = msg_define(MSG_RX_OBJECT, rx_id, COP_CONFIG_RX);
    if (r == COP_OK && fifo) r = msg_set_fifo(MSG_RX_OBJECT);
    if (r != COP_OK) cop_svc_release();
    return r;
}

void cop_svc_release(void) {
    msg_release(MSG_TX_OBJECT);
    msg_release(MSG_RX_OBJECT);
}

int32_t cop_svc_request(uint16_t timeout_ms) {
    const int32_t r = msg_write(MSG_TX_OBJECT, 8, cop_svc_buffer);
    if (r == COP_OK) timer_start(timeout_ms);
    return r;
}

int32_t cop_svc_wait(int16_t object, int16_t *length, uint8_t *data) {
    for (;;) {
        const int32_t r = msg_read(object, length, data);
        if (r != COP_ERR_RX_EMPTY) return r;
        if (timer_expired()) return COP_ERR_TIMEOUT;
        msg_wait();
    }
}

int32_t cop_svc_wait_tick(int16_t object, int16_t *length, uint8_t *data, cop_svc_tick_t tick,
                          void *context) {
    int64_t next_tick = plat_counter_after_ms(COP_SVC_TICK_MS);
    for (;;) {
        const int32_t r = msg_read(object, length, data);
        if (r != COP_ERR_RX_EMPTY) return r;
        if (timer_expired()) return COP_ERR_TIMEOUT;
        if (plat_counter() >= next_tick) {
            if (tick(context) != 0) return COP_SVC_CANCELLED;
            next_tick = plat_counter_after_ms(COP_SVC_TICK_MS);
        }
        msg_wait_until(next_tick);
    }
}

int32_t cop_svc_send(void) { return cop_transmit(COP_LSS_TX_ID, 8, cop_svc_buffer); }

int32_t cop_svc_exchange(uint16_t timeout_ms, uint8_t answer_cs) {
    int32_t r = cop_svc_define(COP_LSS_TX_ID, COP_LSS_RX_ID);
    if (r != COP_OK) return r;
    r = cop_svc_request(timeout_ms);
    int16_t len = 0;
    if (r == COP_OK) r = cop_svc_wait(MSG_RX_OBJECT, &len, cop_svc_buffer);
    cop_svc_release();
    if (r != COP_OK) return r;
    if (len != 8) return COP_ERR_LENGTH;
    if (cop_svc_buffer[0] != answer_cs) return COP_ERR_FORMAT;
    return COP_OK;
}

int32_t cop_svc_configure(uint16_t timeout_ms, uint8_t cs) {
    int32_t r = cop_svc_exchange(timeout_ms, cs);
    if (r == COP_OK) r = cop_svc_buffer[1];
    return cop_svc_result(r);
}

uint16_t cop_svc_set_timeout(uint16_t *slot, uint16_t ms) {
    const uint16_t previous = *slot;
    *slot = ms;
    return previous;
}

int32_t cop_svc_activate_bit_timing(uint16_t delay) {
    cop_svc_put_request(CO_LSS_CS_ACTIVATE_BIT_TIMING);
    co_put_le16(cop_svc_buffer + 1, delay);
    const int32_t r = cop_svc_send();
    if (r == COP_OK) {
        /* The nodes switch after one delay and come back after a second;
         * meanwhile the bus is left alone, so nothing is polled. */
        const uint16_t ms = static_cast<uint16_t>(2u * delay);
        timer_start(ms);
        const int64_t deadline = plat_counter_after_ms(ms);
        while (!timer_expired()) {
            const uint32_t left_ms = plat_ms_until(deadline);
            plat_sleep_ms(left_ms > 0 ? left_ms : 1u);
        }
    }
    return r;
}

} // extern "C"
