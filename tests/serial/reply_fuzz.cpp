// Fuzz target: serialgatedrv's reply reception and evaluation.  Byte 0
// picks a service, byte 1 the repeat count; the rest is what the converter
// sends, ACKs, NAKs and reply frames alike.  Out-buffers are exactly as
// large as the services may fill, so that the sanitizers see any overrun.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "gateways/serial/brisk.h"
#include "gateways/serial/brisk_proto.h"
#include "tests/serial/fake_port.h"

namespace {

// Calls abort() directly, so a broken expectation ends the process and the fuzzer keeps the input;
// unlike assert, it still works when NDEBUG is defined.
void check(bool ok) {
    if (!ok) abort();
}

// Runs service `which`; returns its result.
int32_t run(uint8_t which) {
    uint8_t b = 0;
    uint16_t w = 0, id = 0;
    uint32_t u = 0;
    int16_t len = 0;
    uint8_t data8[8];
    // The modulo gives every byte value a service: 47 leaves 23, which has no case of its own and
    // lands in default, while 255 leaves 15.
    switch (which % 24) {
        case 0: {
            auto buf = std::make_unique<uint8_t[]>(17);
            len = 0;
            const int32_t r = BriskReadSDO(5, 0x2000, 0, &len, buf.get(), 17);
            return r;
        }
        case 1: return BriskReadUnsigned32(5, 0x1000, 0, &u);
        case 2: return BriskReadInteger16(5, 0x1000, 0, reinterpret_cast<int16_t *>(&w));
        case 3: return BriskReadUnsigned8(5, 0x1000, 0, &b);
        case 4: {
            const uint8_t d[3] = {0x03, 0x10, 0x02};
            return BriskWriteSDO(5, 0x2000, 0, 3, d);
        }
        case 5: return BriskRequestMessage(0x705, &len, data8);
        case 6: return BriskReadQueue(&id, &len, data8);
        case 7: return BriskGetCANStatus(&b);
        case 8: return BriskSetSDOTimeout(100, &w);
        case 9: return BriskLSSConfigureNodeId(12, &b);
        case 10: return BriskLSSInquireSerialNumber(&u);
        case 11: return BriskLSSActivateBitTiming(3, &b);
        case 12: return BriskLMTConfigureBitTiming(0, 2, &b);
        case 13: {
            // Seven bytes hold a seven-character name with no room for a NUL, so a terminator
            // written by the service would count as an overrun. The text is therefore not measured
            // here.
            auto name = std::make_unique<char[]>(7);
            return BriskLMTInquireManufacturerName(name.get());
        }
        case 14: {
            auto serial = std::make_unique<char[]>(14);
            return BriskLMTInquireSerialNumber(serial.get());
        }
        case 15: {
            auto text = std::make_unique<char[]>(9);
            const int32_t r = BriskGetFirmwareVersion(text.get(), 9);
            // strnlen returns 9 when no NUL lies in the nine bytes, so eight characters and a NUL
            // pass while nine characters abort. After a failure the text is not examined.
            if (r) check(strnlen(text.get(), 9) < 9);
            return r;
        }
        case 16: return BriskLMTSwitchModeSelective("FERRULE", "DEMO-IO", "00000012345678");
        case 17: return BriskStartRemoteNode(0);
        case 18: return BriskGetQueueStatus(&b);
        case 19: {
            auto buf = std::make_unique<uint8_t[]>(3);
            uint8_t node = 0, sub = 0;
            return BriskReadSDOReponse(&len, buf.get(), 3, &node, &w, &sub, &u);
        }
        // None of the out-values is read afterwards, so b can take two of them.
        case 20: return BriskWriteSDOReponse(&b, &w, &b, &u);
        case 21: return BriskRequestMessageResponse(&id, &len, data8);
        case 22: return BriskLSSSwitchModeSelective(1, 2, 3, 4, &b);
        default: {
            auto big = std::make_unique<char[]>(300);
            const int32_t r = BriskGetCopyright(big.get(), 300);
            if (r) check(strnlen(big.get(), 300) < 300);
            return r;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The static initialiser runs on the first input only and the port then stays open, because
    // the fake port refuses to open a slot that is already open.
    static bool open = BriskInitialize(0, 57600) != 0;
    check(open);
    if (size < 2) return 0;
    // Maps the byte to 1, 2 or 3, for example 5 to 3, so the count is never zero.
    BriskSetCommRepeat(1 + data[1] % 3);
    fake_port_load(data + 2, size - 2);
    const int32_t r = run(data[0]);
    // Every service must return exactly 0 or 1 and agree with the last error: zero after success,
    // nonzero after failure.
    check(r == 0 || r == 1);
    if (r) check(BriskGetLastError() == 0);
    else check(BriskGetLastError() != 0);
    // The fake port keeps a pointer into data, which belongs to the fuzzer and is valid only
    // during this call. With the size at zero, later reads return before they touch the null
    // pointer.
    fake_port_load(nullptr, 0);
    return 0;
}
