// Frame of the master core: controller life cycle, single messages, remote
// requests, status and the received-message queue.  Message object 0 is the
// core's transmit object, object 1 its receive object; both are released
// before any function returns.
#include "master/cop_api.h"
#include "master/can_ctrl.h"
#include "master/cop_svc.h"
#include "platform/hrtime.h"

namespace {

// Remote-request time-out in ms by baud-rate index (1000 ... 10 kbit/s).
constexpr uint16_t kRequestTimeout[9] = {20, 20, 20, 20, 20, 20, 50, 100, 200};

} // namespace

extern "C" {

int32_t cop_last_error;
uint8_t cop_baudrate = 7;

int32_t cop_init(int32_t board, const void *param, uint8_t baudrate) {
    cop_svc_result(can_close());
    int32_t r = can_open(board, param);
    if (r != COP_OK) {
        can_close();
        return cop_svc_result(r);
    }
    r = can_start(baudrate);
    if (r != COP_OK) {
        can_stop();
        can_close();
        return cop_svc_result(r);
    }
    cop_baudrate = baudrate;
    return cop_svc_result(COP_OK);
}

int32_t cop_exit(void) {
    can_close();
    return cop_svc_result(COP_OK);
}

int32_t cop_reset(uint8_t baudrate) {
    int32_t r = can_stop();
    if (r != COP_OK) return cop_svc_result(r);
    plat_sleep_ms(100);
    r = can_start(baudrate);
    if (r != COP_OK) {
        can_stop();
        return cop_svc_result(r);
    }
    cop_baudrate = baudrate;
    return cop_svc_result(COP_OK);
}

int32_t cop_transmit(int32_t id, int16_t length, const uint8_t *data) {
    int32_t r = msg_define(MSG_TX_OBJECT, id, MSG_CONFIG(MSG_MODE_TX, 0));
    if (r == COP_OK) r = msg_write(MSG_TX_OBJECT, length, data);
    msg_release(MSG_TX_OBJECT);
    return cop_svc_result(r);
}

int32_t cop_request(int32_t id, int16_t *length, uint8_t *data) {
    if (!length || !data) return cop_svc_result(can_open_flag ? COP_ERR_NULL : COP_ERR_NOT_OPEN);
    int32_t r = msg_define(MSG_RX_OBJECT, id, MSG_CONFIG(MSG_MODE_RX_REMOTE, *length & 0xFF));
    if (r != COP_OK) {
        msg_release(MSG_RX_OBJECT);
        return cop_svc_result(r);
    }
    timer_start(kRequestTimeout[cop_baudrate <= 8 ? cop_baudrate : 7]);
    r = cop_svc_wait(MSG_RX_OBJECT, length, data);
    msg_release(MSG_RX_OBJECT);
    return cop_svc_result(r);
}

int32_t cop_status(uint8_t *status, uint8_t *load) {
    const int32_t r = can_status(load, status);
    if (r != COP_OK) return cop_svc_result(r);
    return cop_last_error;
}

int32_t cop_queue_read(int32_t *id, int16_t *length, uint8_t *data) {
    return cop_svc_result(queue_read(id, length, data));
}

int32_t cop_queue_clear(void) { return cop_svc_result(queue_clear()); }

int32_t cop_queue_status(uint8_t *status, uint8_t *load) {
    const int32_t r = can_status(load, status);
    cop_svc_result(r);
    // A controller that cannot be asked is reported as such instead of as a
    // good queue.
    if (r != COP_OK) return r;
    return queue_status();
}

const char *cop_hardware(void) { return can_hardware(); }

const char *cop_software(void) { return can_software(); }

const char *cop_version(void) { return "cop_api 1.0.0 (ferrule CANopen master frame)"; }

} // extern "C"
