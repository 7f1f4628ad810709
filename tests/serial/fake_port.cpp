// The serial port layer for the reply fuzz target: what the converter
// "sends" comes from a buffer, writes go nowhere, and time is virtual: it
// moves only when the layers above sleep or wait out a deadline, so that
// every input runs at full speed and ends when its bytes do.
#include "gateways/serial/serial_port.h"

#include <stdint.h>

#include "tests/serial/fake_port.h"

namespace {
const uint8_t *bytes;
size_t left;
bool open_slots[SIO_SLOTS];
int64_t now = 1;
int64_t deadline = INT64_MAX;
bool expired;
} // namespace

void fake_port_load(const uint8_t *data, size_t size) {
    bytes = data;
    left = size;
}

extern "C" {

int32_t sio_open(int32_t index, uint32_t) {
    if (index < 0 || index >= SIO_SLOTS || open_slots[index]) return 0;
    open_slots[index] = true;
    return 1;
}
int32_t sio_close(int32_t index) {
    if (index < 0 || index >= SIO_SLOTS || !open_slots[index]) return 0;
    open_slots[index] = false;
    return 1;
}
int32_t sio_purge(int32_t) {
    deadline = INT64_MAX;
    expired = false;
    return 1;
}
int32_t sio_read_byte(int32_t, uint8_t *byte) {
    if (!left) return 0;
    *byte = *bytes++;
    --left;
    return 1;
}
int32_t sio_wait_byte(int32_t index, uint8_t *byte) {
    if (sio_read_byte(index, byte)) return 1;
    if (deadline != INT64_MAX && now < deadline) now = deadline;
    expired = true;
    return 0;
}
int32_t sio_write_byte(int32_t, uint8_t) { return 1; }
int32_t sio_write(int32_t, const uint8_t *, size_t) { return 1; }
int32_t sio_timer_start(int32_t, uint32_t ms) {
    deadline = now + int64_t(ms) * 1000000;
    expired = ms == 0;
    return 1;
}
int32_t sio_timer_expired(int32_t) { return expired || now >= deadline; }
int32_t sio_device(int32_t, char *, size_t) { return 0; }
int64_t sio_clock_ns(void) { return now; }
void sio_sleep_until(int64_t ns) {
    if (ns > now) now = ns;
}
int32_t sio_set_line(int, uint32_t) { return 0; }
const char *sio_version(void) { return "fake"; }

} // extern "C"
