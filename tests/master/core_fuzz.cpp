// Drives the master core (message objects, queue, frame, PCAN-Basic glue)
// with an arbitrary sequence of operations and of vendor events, including
// messages no real library delivers (lengths above 8, unknown types,
// identifiers out of range) and failing status words.
#include "master/can_ctrl.h"
#include "master/cop_api.h"
#include "master/glue/pcan/pcan_ctrl.h"
#include "tests/master/fake_pcanbasic.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Reads past the end yield 0 instead of stopping, so an operation cut short by the end of the
// input still gets all its arguments.
struct Reader {
    const uint8_t *p;
    size_t n;
    uint8_t u8() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
};

// abort() stays active in builds that define NDEBUG, where assert() would vanish, and the fuzzer
// records it as a crash.
void check(bool ok) {
    if (!ok) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An input starts from a closed core and a fresh double, so that a finding can be replayed
    // from that input alone.
    cop_exit();
    fake_reset();
    Reader in{data, size};
    const uint32_t param[2] = {0x300, 5};
    uint8_t buf[8];
    int16_t len;
    int32_t id;
    uint8_t status, load;
    // Each pass consumes at least the operation byte, so the loop ends with the input.
    while (in.n) {
        switch (in.u8() % 15) {
            case 0: {
                // One value past the table picks an arbitrary board number instead of a listed
                // one.
                const int idx = in.u8() % (PCAN_BOARD_COUNT + 1);
                const int32_t board =
                    idx < PCAN_BOARD_COUNT ? pcan_board[idx].board : static_cast<int32_t>(in.u32());
                // The index runs from 0 to 11, which covers the accepted baud rates and some
                // beyond them.
                cop_init(board, (in.u8() & 1) ? param : nullptr, in.u8() % 12);
                break;
            }
            case 1: {
                pcb_msg m;
                // Sixteen bits allow identifiers above 2047, and the length byte may claim up to
                // 255 although only the data array is filled.
                m.id = in.u16();
                m.msgtype = in.u8();
                m.len = in.u8();
                for (uint8_t &b : m.data) b = in.u8();
                fake().incoming.push_back(m);
                break;
            }
            case 2: {
                // The sign extension makes negative identifiers reachable: 0xFFFF becomes -1.
                const int32_t tid = static_cast<int16_t>(in.u16());
                const int16_t tlen = static_cast<int8_t>(in.u8());
                for (uint8_t &b : buf) b = in.u8();
                cop_transmit(tid, tlen, (in.u8() & 1) ? buf : nullptr);
                break;
            }
            case 3:
                msg_define(static_cast<int16_t>(static_cast<int8_t>(in.u8())),
                           static_cast<int16_t>(in.u16()), in.u16());
                break;
            case 4:
                // A read that reports success without storing a length leaves -1 here and fails
                // the check.
                len = -1;
                if (msg_read(static_cast<int8_t>(in.u8()), &len, buf) == 0)
                    check(len >= 0 && len <= 8);
                break;
            case 5:
                msg_write(static_cast<int8_t>(in.u8()), static_cast<int8_t>(in.u8()),
                          (in.u8() & 1) ? buf : nullptr);
                break;
            case 6: msg_release(static_cast<int8_t>(in.u8())); break;
            case 7:
                len = -1;
                if (cop_queue_read(&id, &len, buf) == 0)
                    check(len >= 0 && len <= 8 && id >= 0 && id <= 2047);
                break;
            case 8: cop_queue_clear(); break;
            case 9:
                // A failing cop_status may leave the load unwritten, and the check below must then
                // still hold.
                load = 0;
                cop_status(&status, &load);
                check(load <= 100);
                cop_queue_status((in.u8() & 1) ? &status : nullptr, nullptr);
                break;
            case 10:
                fake().write_words.push_back(in.u32());
                fake().status_word = in.u32();
                break;
            // Half of the draws set the error back to 0, so that later polls can deliver messages
            // again.
            case 11: fake().read_error = (in.u8() & 1) ? in.u32() : 0; break;
            case 12:
                if (in.u8() & 1) can_stop();
                else can_start(in.u8());
                break;
            case 13:
                // Both text calls may return null when the query fails, so the length is checked
                // on a returned text alone.
                fake().getvalue_word = (in.u8() & 1) ? PCB_ILLPARAMTYPE : 0;
                if (const char *t = cop_hardware()) check(strlen(t) < 256);
                if (const char *t = cop_software()) check(strlen(t) < 256);
                break;
            default: cop_exit(); break;
        }
    }
    cop_exit();
    return 0;
}
