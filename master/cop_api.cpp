// Frame of the master core: controller life cycle, single messages, remote
// requests, status and the received-message queue.  Message object 0 is the
// core's transmit object, object 1 its receive object; both are released
// before any function returns.
#include "master/cop_api.h"
#include "master/can_ctrl.h"
#include "platform/hrtime.h"

namespace {

constexpr int16_t kTxObject = 0;
constexpr int16_t kRxObject = 1;
constexpr uint16_t kModeTx = 1;
constexpr uint16_t kModeRxRemote = 4;

// Remote-request time-out in ms by baud-rate index (1000 ... 10 kbit/s).
constexpr uint16_t kRequestTimeout[9] = {20, 20, 20, 20, 20, 20, 50, 100, 200};

int32_t store(int32_t r) {
    cop_last_error = r;
    return r;
}

} // namespace

extern "C" {

int32_t cop_last_error;
uint8_t cop_baudrate = 7;

int32_t cop_init(int32_t board, const void *param, uint8_t baudrate) {
    store(can_close());
    int32_t r = can_open(board, param);
    if (r != COP_OK) {
        can_close();
        return store(r);
    }
    r = can_start(baudrate);
    if (r != COP_OK) {
        can_stop();
        can_close();
        return store(r);
    }
    cop_baudrate = baudrate;
    return store(COP_OK);
}

int32_t cop_exit(void) {
    can_close();
    return store(COP_OK);
}

int32_t cop_reset(uint8_t baudrate) {
    int32_t r = can_stop();
    if (r != COP_OK) return store(r);
    plat_sleep_ms(100);
    r = can_start(baudrate);
    if (r != COP_OK) {
        can_stop();
        return store(r);
    }
    cop_baudrate = baudrate;
    return store(COP_OK);
}

int32_t cop_transmit(int32_t id, int16_t length, const uint8_t *data) {
    int32_t r = msg_define(kTxObject, id, kModeTx);
    if (r == COP_OK) r = msg_write(kTxObject, length, data);
    msg_release(kTxObject);
    return store(r);
}

int32_t cop_request(int32_t id, int16_t *length, uint8_t *data) {
    if (!length || !data) return store(can_open_flag ? COP_ERR_NULL : COP_ERR_NOT_OPEN);
    const uint16_t config = static_cast<uint16_t>(kModeRxRemote | ((*length & 0xFF) << 8));
    int32_t r = msg_define(kRxObject, id, config);
    if (r != COP_OK) {
        msg_release(kRxObject);
        return store(r);
    }
    timer_start(kRequestTimeout[cop_baudrate <= 8 ? cop_baudrate : 7]);
    r = msg_read(kRxObject, length, data);
    while (r == COP_ERR_RX_EMPTY) {
        if (timer_expired()) {
            msg_release(kRxObject);
            return store(COP_ERR_TIMEOUT);
        }
        // Sleep in the kernel until a frame may have arrived or the
        // time-out passes, instead of spinning on the vendor library.
        msg_wait();
        r = msg_read(kRxObject, length, data);
    }
    msg_release(kRxObject);
    return store(r);
}

int32_t cop_status(uint8_t *status, uint8_t *load) {
    const int32_t r = can_status(load, status);
    if (r != COP_OK) return store(r);
    return cop_last_error;
}

int32_t cop_queue_read(int32_t *id, int16_t *length, uint8_t *data) {
    return store(queue_read(id, length, data));
}

int32_t cop_queue_clear(void) { return store(queue_clear()); }

int32_t cop_queue_status(uint8_t *status, uint8_t *load) {
    const int32_t r = can_status(load, status);
    store(r);
    // A controller that cannot be asked is reported as such instead of as a
    // good queue.
    if (r != COP_OK) return r;
    return queue_status();
}

const char *cop_hardware(void) { return can_hardware(); }

const char *cop_software(void) { return can_software(); }

const char *cop_version(void) { return "cop_api 1.0.0 (ferrule CANopen master frame)"; }

} // extern "C"
