// Fuzz target: the SDO, LSS and LMT clients against arbitrary answers.
//
// The service modules run over a scripted message-object layer: every read
// of the receive object returns the next frame of the input (or nothing,
// after which the timer expires).  Input: byte 0 picks the service (F0h and
// above: the block transfers), byte 1 a buffer size; then records of [flags, 8 data bytes], where
// flags & 0x0F is the frame length (0 to 8 after reduction) and flag 0x80 makes the read fail with
// a controller error.  Checked: no write past the caller's buffer (the sanitizers see it), stored
// lengths within the buffer, and both message objects released when a service returns.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "master/can_ctrl.h"
#include "master/cop_api.h"
#include "master/cop_lmt.h"
#include "master/cop_lss.h"
#include "master/cop_sdo.h"

namespace {

const uint8_t *input;
size_t input_size;
size_t input_pos;
bool defined[2];
bool exhausted;

void check(bool ok) {
    if (!ok) abort();
}

} // namespace

extern "C" {

int32_t cop_last_error;
uint8_t cop_baudrate = 7;
int32_t can_open_flag = 1;
uint8_t can_status_byte;
uint8_t can_load_figure;

int16_t msg_define(int16_t index, int32_t identifier, uint16_t config) {
    check(index == 0 || index == 1);
    check(identifier >= 0 && identifier <= 0x7FF);
    check((config & 0xFF) == MSG_MODE_TX || (config & 0xFF) == MSG_MODE_RX);
    defined[index] = true;
    return 0;
}

int16_t msg_release(int16_t index) {
    check(index == 0 || index == 1);
    defined[index] = false;
    return 0;
}

int16_t msg_set_fifo(int16_t index) {
    check(index == 1 && defined[1]);
    return 0;
}

int16_t msg_write(int16_t index, int16_t length, const uint8_t *data) {
    check(index == 0 && defined[0]);
    check(length >= 0 && length <= 8 && data != nullptr);
    return 0;
}

int16_t msg_read(int16_t index, int16_t *length, uint8_t *data) {
    check(index == 1 && defined[1]);
    if (input_pos + 9 > input_size) {
        exhausted = true;
        return -30;
    }
    const uint8_t flags = input[input_pos];
    if (flags & 0x80) {
        input_pos += 9;
        return -20;
    }
    *length = static_cast<int16_t>((flags & 0x0F) % 9);
    memcpy(data, input + input_pos + 1, 8);
    input_pos += 9;
    return 0;
}

void msg_wait(void) {}
void msg_wait_until(int64_t) {}
void msg_drain(void) {}
void timer_start(uint16_t) {}
int timer_expired(void) { return exhausted ? 1 : 0; }

int32_t cop_transmit(int32_t id, int16_t length, const uint8_t *data) {
    check(id >= 0 && id <= 0x7FF && length >= 0 && length <= 8 && data != nullptr);
    return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    input = data;
    input_size = size;
    input_pos = 2;
    exhausted = false;
    defined[0] = defined[1] = false;
    const uint8_t op = data[0] >= 0xF0 ? uint8_t(8 + data[0] % 2) : data[0] % 8;
    const int16_t room = data[1];

    // Exactly sized heap buffers, so that any overrun is caught.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(room)]);
    uint8_t *user = buffer.get();
    int16_t length = -1;
    int32_t r = 0;
    switch (op) {
        case 0:
            r = sdo_read(5, 0x2000, 1, &length, user, room);
            if (r == 0) check(length >= 0 && length <= room);
            break;
        case 1: {
            r = sdo_write(5, 0x2000, 1, room, user);
            break;
        }
        case 2: {
            auto *v = new uint32_t;
            r = sdo_read_32bit(5, 0x2000, 1, v);
            delete v;
            break;
        }
        case 3: {
            auto *v = new uint8_t;
            r = sdo_read_8bit(5, 0x2000, 1, v);
            delete v;
            break;
        }
        case 4: {
            auto *v = new uint32_t;
            r = lss_inquire_serial_number(v);
            delete v;
            break;
        }
        case 5: r = lss_switch_mode_selective(1, 2, 3, 4); break;
        case 6: {
            std::vector<char> serial(14);
            r = lmt_inquire_serial_number(serial.data());
            break;
        }
        case 7: {
            std::vector<char> name(7);
            r = lmt_inquire_product_name(name.data());
            break;
        }
        case 8: {
            uint32_t got = 0;
            r = sdo_block_read(5, 0x2000, 1, &got, user, uint32_t(room), nullptr, nullptr);
            check(got <= uint32_t(room));
            if (r != 0) check(got == 0);
            break;
        }
        default: r = sdo_block_write(5, 0x2000, 1, uint32_t(room), user, nullptr, nullptr); break;
    }
    check(!defined[0] && !defined[1]);
    check(cop_last_error == r);
    return 0;
}

} // extern "C"
