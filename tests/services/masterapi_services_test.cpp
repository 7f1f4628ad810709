// Forwarded services of masterapi with the real libmasterapi.so loading the
// real libpeakbasicdrv.so, which runs over the PCAN-Basic stand-in on the
// test's private virtual bus; the node is a scripted participant.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "masterapi/masterapi.h"
#include "tests/services/scripted_node.h"

using svc_test::abort_frame;
using svc_test::BusPort;
using svc_test::Bytes;
using svc_test::ms_since;
using svc_test::pad8;
using svc_test::ScriptedNode;

namespace {

constexpr int32_t kPcanUsb = 0x10000;
constexpr uint8_t kNode = 3;
// SDO identifiers of kNode: requests go out on 0x600 + 3 = 0x603, answers come back on 0x580 + 3 =
// 0x583. Both are written out, so a change of kNode must be carried into them by hand.
constexpr uint32_t kTx = 0x603, kRx = 0x583;

// Gives each test a freshly initialised master at bit rate index 3 with an SDO time-out of 500 ms,
// and terminates it afterwards, so a rate or time-out changed in one test does not reach the next.
// The tests rely on these two start values when they check what a setter returns as the previous
// one.
class MasterApiServices : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FERRULE_PCANBASIC_CONF", "", 1); // no user channel settings: the test bus
        // A fatal failure here makes gtest skip the test body, but TearDown still runs, so
        // CANopenTerminate must cope with a failed start. The last argument is the index that
        // OwnNodeIdAndBaudrate reads back.
        ASSERT_EQ(CANopenInitialize(400, kPcanUsb, nullptr, 3), 1) << CANopenGetLastError();
        ASSERT_EQ(CANopenSetSDOTimeout(500, nullptr), 1);
    }
    void TearDown() override { CANopenTerminate(); }

    // Reads the queue until a frame arrives (frames reach the driver only
    // while it polls).
    bool read_queue(uint16_t *id, int16_t *len, uint8_t *data) {
        // At most 200 polls with 5 ms between them, about one second in all. A result of 0 counts
        // as "nothing yet" whatever the error behind it, so after a false return the cause is the
        // last error of the final poll.
        for (int i = 0; i < 200; ++i) {
            if (CANopenReadQueue(id, len, data)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Checks that a finished service no longer claims the identifier its answers came on: a frame
    // sent there by a peer must now land in the receive queue like any other traffic.
    void expect_objects_released(uint32_t id) {
        BusPort peer;
        peer.send(id, pad8({0x5A}));
        uint16_t qid = 0;
        int16_t len = 0;
        uint8_t data[8];
        // The assertion leaves only this helper, not the test that called it. It also keeps the
        // checks below from reading data that was never filled.
        ASSERT_TRUE(read_queue(&qid, &len, data)) << "frame on " << std::hex << id << " not queued";
        EXPECT_EQ(qid, id);
        EXPECT_EQ(len, 8);
        EXPECT_EQ(data[0], 0x5A);
    }
};

// Runs without the fixture and terminates first, so no driver is loaded whatever test ran before.
// The table holds at least one service of each group, from SDO to time-outs; each call must return
// 0 and set -9999.
TEST(MasterApiNotLoaded, EveryServiceFailsWithMinus9999) {
    CANopenTerminate();
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    int16_t len = 0;
    uint8_t data[8] = {};
    char text[32];
    const std::vector<std::pair<const char *, std::function<int32_t()>>> calls = {
        {"SetCANNodeId", [&] { return CANopenSetCANNodeId(0, &u8); }},
        {"GetCANNodeId", [&] { return CANopenGetCANNodeId(&u8); }},
        {"SetCANBaudrate", [&] { return CANopenSetCANBaudrate(3, &u8); }},
        {"GetCANBaudrate", [&] { return CANopenGetCANBaudrate(&u8); }},
        {"GetCANStatus", [&] { return CANopenGetCANStatus(&u8); }},
        {"GetCANBusLoad", [&] { return CANopenGetCANBusLoad(&u8, &u8); }},
        {"WriteSDO", [&] { return CANopenWriteSDO(1, 0x1000, 0, 1, data); }},
        {"ReadSDO", [&] { return CANopenReadSDO(1, 0x1000, 0, &len, data, 8); }},
        {"WriteInteger32", [&] { return CANopenWriteInteger32(1, 0x1000, 0, 1); }},
        {"ReadUnsigned16", [&] { return CANopenReadUnsigned16(1, 0x1000, 0, &u16); }},
        {"StartRemoteNode", [&] { return CANopenStartRemoteNode(0); }},
        {"ResetCommunication", [&] { return CANopenResetCommunication(0); }},
        {"TransmitMessage", [&] { return CANopenTransmitMessage(0x100, 1, data); }},
        {"RequestMessage", [&] { return CANopenRequestMessage(0x100, &len, data); }},
        {"ReadQueue", [&] { return CANopenReadQueue(&u16, &len, data); }},
        {"GetQueueStatus", [&] { return CANopenGetQueueStatus(&u8); }},
        {"ClearQueue", [&] { return CANopenClearQueue(); }},
        {"LSSSwitchModeGlobal", [&] { return CANopenLSSSwitchModeGlobal(1); }},
        {"LSSConfigureBitTiming", [&] { return CANopenLSSConfigureBitTiming(4, &u8); }},
        {"LSSActivateBitTiming", [&] { return CANopenLSSActivateBitTiming(10, &u8); }},
        {"LSSInquireVendorId", [&] { return CANopenLSSInquireVendorId(&u32); }},
        {"LMTConfigureBitTiming", [&] { return CANopenLMTConfigureBitTiming(0, 4, &u8); }},
        {"LMTInquireSerialNumber", [&] { return CANopenLMTInquireSerialNumber(text); }},
        {"GetFirmwareVersion", [&] { return CANopenGetFirmwareVersion(text, 32); }},
        {"GetHardwareVersion", [&] { return CANopenGetHardwareVersion(text, 32); }},
        {"SetSDOTimeout", [&] { return CANopenSetSDOTimeout(100, &u16); }},
        {"SetLSSTimeout", [&] { return CANopenSetLSSTimeout(100, &u16); }},
        {"SetLMTTimeout", [&] { return CANopenSetLMTTimeout(100, &u16); }},
    };
    // The error is read straight after its own call, before the next service can replace it. The
    // trace adds the service name to a failure, which otherwise would point at the same line for
    // each row.
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), 0);
        EXPECT_EQ(CANopenGetLastError(), -9999);
    }
}

// The SDO rule: an abort code goes to the last abort with last error 4; a
// negative error leaves the last abort; success clears it.
TEST_F(MasterApiServices, SdoResultsAndLastAbort) {
    ScriptedNode node([&](ScriptedNode &n) {
        // 0x40 starts an upload; the index follows with its low byte first, so 0x1005 is sent as
        // 05 10, and then the subindex 5.
        n.expect(kTx, {0x40, 0x05, 0x10, 0x05, 0, 0, 0, 0});
        n.send(kRx, abort_frame(0x1005, 5, 0x06020000));
        n.expect(kTx, {0x40, 0x01, 0x10, 0x00, 0, 0, 0, 0});
        // The script leaves the second read unanswered, so the next frame it sees is the abort
        // that the master itself sends. That comes after the 100 ms set below, well inside the
        // 3000 ms allowed here.
        n.expect(kTx, abort_frame(0x1001, 0, 0x05040000), 3000); // no answer: time-out
        n.expect(kTx, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0});
        // 0x43 carries four data bytes in the answer itself, low byte first: 91 01 0F 00 is
        // 0x000F0191.
        n.send(kRx, {0x43, 0x00, 0x10, 0x00, 0x91, 0x01, 0x0F, 0x00});
    });
    uint8_t buf[8];
    // Starts at a value no check expects, so the 0 below proves that the failed read wrote the
    // length.
    int16_t length = 9;
    EXPECT_EQ(CANopenReadSDO(kNode, 0x1005, 5, &length, buf, 8), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(CANopenGetLastError(), 4);
    EXPECT_EQ(CANopenGetLastAbort(), 0x06020000u);

    uint16_t previous = 0;
    // Shortens the wait for the read that gets no answer; the previous value is the 500 of SetUp.
    EXPECT_EQ(CANopenSetSDOTimeout(100, &previous), 1);
    EXPECT_EQ(previous, 500);
    uint8_t v8 = 0;
    EXPECT_EQ(CANopenReadUnsigned8(kNode, 0x1001, 0, &v8), 0);
    EXPECT_EQ(CANopenGetLastError(), -50);
    EXPECT_EQ(CANopenGetLastAbort(), 0x06020000u) << "a negative error keeps the last abort";

    EXPECT_EQ(CANopenSetSDOTimeout(500, &previous), 1);
    EXPECT_EQ(previous, 100);
    uint32_t v32 = 0;
    EXPECT_EQ(CANopenReadUnsigned32(kNode, 0x1000, 0, &v32), 1);
    EXPECT_EQ(v32, 0x000F0191u);
    EXPECT_EQ(CANopenGetLastError(), 0);
    EXPECT_EQ(CANopenGetLastAbort(), 0u) << "success clears the last abort";
    node.join();
    expect_objects_released(kRx);
}

TEST_F(MasterApiServices, TypedServicesOfBothSignsShareTheEntries) {
    ScriptedNode node([&](ScriptedNode &n) {
        // The command byte tells the size of the value: 2F for one byte, 2B for two, 23 for four.
        // Values go low byte first, so -2 is FE FF, -3 is FD FF FF FF and 0xABCD is CD AB. The
        // bytes behind a short value must be zero: a sign extended into them would fail the
        // comparison.
        n.expect(kTx, {0x2F, 0x00, 0x20, 0x01, 0xFF, 0, 0, 0});
        n.send(kRx, pad8({0x60, 0x00, 0x20, 0x01}));
        n.expect(kTx, {0x2B, 0x00, 0x20, 0x01, 0xFE, 0xFF, 0, 0});
        n.send(kRx, pad8({0x60, 0x00, 0x20, 0x01}));
        n.expect(kTx, {0x23, 0x00, 0x20, 0x01, 0xFD, 0xFF, 0xFF, 0xFF});
        n.send(kRx, pad8({0x60, 0x00, 0x20, 0x01}));
        n.expect(kTx, {0x2B, 0x00, 0x20, 0x01, 0xCD, 0xAB, 0, 0});
        n.send(kRx, pad8({0x60, 0x00, 0x20, 0x01}));
        n.expect(kTx, {0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0});
        // Answers mirror the sizes with 4F, 4B and 43. Each value has its top bit set, so a read
        // that lost the sign would show: 80 is -128, 00 80 is 0x8000 or -32768, and four FF are
        // -1.
        n.send(kRx, {0x4F, 0x00, 0x20, 0x01, 0x80, 0, 0, 0});
        n.expect(kTx, {0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0});
        n.send(kRx, {0x4B, 0x00, 0x20, 0x01, 0x00, 0x80, 0, 0});
        n.expect(kTx, {0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0});
        n.send(kRx, {0x43, 0x00, 0x20, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
        n.expect(kTx, {0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0});
        n.send(kRx, {0x4F, 0x00, 0x20, 0x01, 0x12, 0, 0, 0}); // 8-bit entry read as 16 bits
        EXPECT_TRUE(n.silent(100)) << "the -60 of a typed read is local: no abort";
    });
    EXPECT_EQ(CANopenWriteInteger8(kNode, 0x2000, 1, -1), 1);
    EXPECT_EQ(CANopenWriteInteger16(kNode, 0x2000, 1, -2), 1);
    EXPECT_EQ(CANopenWriteInteger32(kNode, 0x2000, 1, -3), 1);
    EXPECT_EQ(CANopenWriteUnsigned16(kNode, 0x2000, 1, 0xABCD), 1);
    int8_t i8 = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    EXPECT_EQ(CANopenReadInteger8(kNode, 0x2000, 1, &i8), 1);
    EXPECT_EQ(i8, -128);
    EXPECT_EQ(CANopenReadInteger16(kNode, 0x2000, 1, &i16), 1);
    EXPECT_EQ(i16, -32768);
    EXPECT_EQ(CANopenReadInteger32(kNode, 0x2000, 1, &i32), 1);
    EXPECT_EQ(i32, -1);
    uint16_t u16 = 0;
    // The node answers with one byte where two are wanted, which gives -60 and not a widened 0x12.
    // The test has no join of its own; the destructor of node waits until the silence check in the
    // script is done.
    EXPECT_EQ(CANopenReadUnsigned16(kNode, 0x2000, 1, &u16), 0);
    EXPECT_EQ(CANopenGetLastError(), -60);
}

TEST_F(MasterApiServices, SegmentedTransfersEndToEnd) {
    const std::string text = "ferrule-node-0"; // 14 characters
    ScriptedNode node([&](ScriptedNode &n) {
        // 0x21 announces a segmented download with its size, here 14. A segment carries seven
        // bytes, so the text fills exactly two and no padding is needed.
        n.expect(kTx, {0x21, 0x08, 0x10, 0x00, 14, 0, 0, 0});
        n.send(kRx, pad8({0x60, 0x08, 0x10, 0x00}));
        n.expect(kTx, {0x00, 'f', 'e', 'r', 'r', 'u', 'l', 'e'});
        n.send(kRx, pad8({0x20}));
        // 0x11 joins two bits: 0x10 is the toggle, which changes with each segment, and 0x01 marks
        // the last one. The node repeats the toggle in its answers, 0x20 and then 0x30.
        n.expect(kTx, {0x11, '-', 'n', 'o', 'd', 'e', '-', '0'});
        n.send(kRx, pad8({0x30}));
        n.expect(kTx, {0x40, 0x08, 0x10, 0x00, 0, 0, 0, 0});
        n.send(kRx, {0x41, 0x08, 0x10, 0x00, 14, 0, 0, 0});
        // In the upload the master's requests carry the toggle, 0x60 and then 0x70, and the node's
        // segments repeat it as 0x00 and 0x11.
        n.expect(kTx, pad8({0x60}));
        n.send(kRx, {0x00, 'f', 'e', 'r', 'r', 'u', 'l', 'e'});
        n.expect(kTx, pad8({0x70}));
        n.send(kRx, {0x11, '-', 'n', 'o', 'd', 'e', '-', '0'});
    });
    EXPECT_EQ(CANopenWriteSDO(kNode, 0x1008, 0, 14, reinterpret_cast<const uint8_t *>(text.data())),
              1);
    char buf[20];
    // With the buffer full of '#', the string comparison below passes only if the read puts a zero
    // at buf[14], behind the 14 characters it counts in length.
    memset(buf, '#', sizeof buf);
    int16_t length = 0;
    EXPECT_EQ(CANopenReadSDO(kNode, 0x1008, 0, &length, reinterpret_cast<uint8_t *>(buf), 20), 1);
    EXPECT_EQ(length, 14);
    EXPECT_STREQ(buf, text.c_str());
    node.join();
    expect_objects_released(kRx);
}

TEST_F(MasterApiServices, NmtFrames) {
    // An NMT frame has identifier 0 and two bytes, the command and the node, where node 0
    // addresses the whole network. Node 128 is above the highest identifier 127: it is refused
    // with -90, and the silence at the end shows that no frame went out for it.
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(0x000, {0x01, 0x00});
        n.expect(0x000, {0x02, 0x7F});
        n.expect(0x000, {0x80, 0x01});
        n.expect(0x000, {0x81, 0x03});
        n.expect(0x000, {0x82, 0x7F});
        EXPECT_TRUE(n.silent(100));
    });
    EXPECT_EQ(CANopenStartRemoteNode(0), 1);
    EXPECT_EQ(CANopenStopRemoteNode(127), 1);
    EXPECT_EQ(CANopenEnterPreOperationalState(1), 1);
    EXPECT_EQ(CANopenResetNode(3), 1);
    EXPECT_EQ(CANopenResetCommunication(127), 1);
    EXPECT_EQ(CANopenStopRemoteNode(128), 0);
    EXPECT_EQ(CANopenGetLastError(), -90);
}

TEST_F(MasterApiServices, OwnNodeIdAndBaudrate) {
    // 99 is a marker: a 0 afterwards shows that the service wrote the previous value. It is set
    // again before the refused call, which must write it too.
    uint8_t previous = 99;
    EXPECT_EQ(CANopenSetCANNodeId(0, &previous), 1);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(CANopenGetLastError(), 0);
    previous = 99;
    // Only 0 is accepted as the master's own identifier in this test; 5 is refused with -98, with
    // or without a pointer for the previous value.
    EXPECT_EQ(CANopenSetCANNodeId(5, &previous), 0);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(CANopenGetLastError(), -98);
    EXPECT_EQ(CANopenSetCANNodeId(5, nullptr), 0);
    uint8_t node = 99;
    EXPECT_EQ(CANopenGetCANNodeId(&node), 1);
    EXPECT_EQ(node, 0);

    uint8_t rate = 0;
    EXPECT_EQ(CANopenGetCANBaudrate(&rate), 1);
    EXPECT_EQ(rate, 3);
    // An index outside the table is refused before the controller is
    // touched: services go on working.
    EXPECT_EQ(CANopenSetCANBaudrate(9, &previous), 0);
    EXPECT_EQ(CANopenGetLastError(), -91);
    {
        // This node hides the uint8_t of the same name above. The block matters: at its end the
        // script is joined, so the node is gone before the bit rate is changed.
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(0x600 + kNode, pad8({0x40, 0x00, 0x10, 0x00}));
            n.send(0x580 + kNode, {0x43, 0x00, 0x10, 0x00, 0x91, 0x01, 0x04, 0x00});
        });
        uint32_t v = 0;
        EXPECT_EQ(CANopenReadUnsigned32(kNode, 0x1000, 0, &v), 1);
        EXPECT_EQ(v, 0x40191u);
    }
    // 800 kbit/s cannot be set: the controller stays stopped, the index
    // stays recorded as before, and services report -9.
    EXPECT_EQ(CANopenSetCANBaudrate(1, &previous), 0);
    EXPECT_EQ(previous, 3);
    EXPECT_EQ(CANopenGetLastError(), -91);
    EXPECT_EQ(CANopenGetCANBaudrate(&rate), 1);
    EXPECT_EQ(rate, 3);
    {
        // Shows that the read fails with -9 without putting a frame on the bus.
        ScriptedNode quiet([&](ScriptedNode &n) { EXPECT_TRUE(n.silent(100)); });
        uint32_t v = 0;
        EXPECT_EQ(CANopenReadUnsigned32(kNode, 0x1000, 0, &v), 0);
        EXPECT_EQ(CANopenGetLastError(), -9);
    }
    uint8_t status = 0;
    // The status is still written although the call returns 0: the -9 belongs to the read before
    // it. Bit 0x80 is set while the controller is stopped, and the check after the next successful
    // rate change finds it cleared.
    EXPECT_EQ(CANopenGetCANStatus(&status), 0) << "returns the previous service's result";
    EXPECT_EQ(CANopenGetLastError(), -9);
    EXPECT_EQ(status & 0x80, 0x80);
    // A rate that can be set brings the controller back. The previous index is still 3, not the 1
    // that failed.
    EXPECT_EQ(CANopenSetCANBaudrate(4, &previous), 1);
    EXPECT_EQ(previous, 3);
    EXPECT_EQ(CANopenGetCANBaudrate(&rate), 1);
    EXPECT_EQ(rate, 4);
    uint8_t load = 77;
    EXPECT_EQ(CANopenGetCANBusLoad(&load, &status), 1);
    EXPECT_EQ(status & 0x80, 0);
    EXPECT_LE(load, 100);
}

TEST_F(MasterApiServices, QueueServices) {
    // Clearing an empty queue is reported like reading one: 0 with last error -30.
    EXPECT_EQ(CANopenClearQueue(), 0);
    EXPECT_EQ(CANopenGetLastError(), -30);
    BusPort peer;
    peer.send(0x181, {1, 2, 3});
    int16_t len = 0;
    uint8_t data[8] = {};
    ASSERT_TRUE(read_queue(nullptr, &len, data)) << "a null identifier pointer still reads";
    EXPECT_EQ(len, 3);
    EXPECT_EQ(data[2], 3);
    EXPECT_EQ(CANopenReadQueue(nullptr, &len, data), 0) << "the message was removed";
    EXPECT_EQ(CANopenGetLastError(), -30);
    uint8_t status = 0;
    // The first status call hands on the -30 of the read before it; the second succeeds, so the
    // old error is not reported twice.
    EXPECT_EQ(CANopenGetQueueStatus(&status), 0);
    EXPECT_EQ(CANopenGetLastError(), -30);
    EXPECT_EQ(CANopenGetQueueStatus(&status), 1);
    peer.send(0x281, {9});
    uint16_t id = 0;
    ASSERT_TRUE(read_queue(&id, &len, data));
    EXPECT_EQ(id, 0x281);
    // Both frames are on the bus before the first poll, so a single poll can fetch them together.
    // The read hands out the older one and leaves the other for CANopenClearQueue.
    peer.send(0x381, {8});
    peer.send(0x481, {7});
    ASSERT_TRUE(read_queue(&id, &len, data));
    EXPECT_EQ(id, 0x381);
    EXPECT_EQ(CANopenClearQueue(), 1) << "the second frame was fetched with the first";
    EXPECT_EQ(CANopenReadQueue(&id, &len, data), 0);
    EXPECT_EQ(CANopenGetLastError(), -30);
    // Unlike the identifier, the length pointer is required: null gives -94, even though the queue
    // is empty here.
    EXPECT_EQ(CANopenReadQueue(&id, nullptr, data), 0);
    EXPECT_EQ(CANopenGetLastError(), -94);
}

TEST_F(MasterApiServices, TransmitAndRequest) {
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(0x201, {1, 2, 3});
        n.expect(0x201, pad8({}));
        // Taken with next and not with expect, because expect demands flags of 0 and a remote
        // request carries FCAN_FLAG_RTR.
        const fcan_frame rtr = n.next();
        EXPECT_EQ(rtr.id, 0x282u);
        EXPECT_EQ(rtr.flags, FCAN_FLAG_RTR);
        EXPECT_EQ(rtr.len, 2);
        n.send(0x282, {0xAA, 0xBB});
    });
    const uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(CANopenTransmitMessage(0x201, 3, data), 1);
    // No data pointer: `length` zero bytes, none left over from the frame
    // before.
    EXPECT_EQ(CANopenTransmitMessage(0x201, 8, nullptr), 1);
    EXPECT_EQ(CANopenGetLastError(), 0);
    // The length works both ways: the 2 given here goes out as the length of the remote request,
    // and the length of the answer comes back in it.
    int16_t len = 2;
    uint8_t answer[8] = {};
    EXPECT_EQ(CANopenRequestMessage(0x282, &len, answer), 1);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(answer[1], 0xBB);
}

TEST_F(MasterApiServices, LssSlaveCodesAndPendingBitTiming) {
    ScriptedNode node([&](ScriptedNode &n) {
        // The selective switch sends vendor, product, revision and serial number in four frames,
        // 0x40 to 0x43, each value low byte first. The slave answers only once, with 0x44, after
        // the fourth. Requests run on 0x7E5 and answers on 0x7E4.
        n.expect(0x7E5, pad8({0x40, 0x01}));
        n.expect(0x7E5, pad8({0x41, 0x02}));
        n.expect(0x7E5, pad8({0x42, 0x03}));
        n.expect(0x7E5, pad8({0x43, 0x04}));
        n.send(0x7E4, pad8({0x44}));
        n.expect(0x7E5, pad8({0x11, 0x07}));
        // The second byte of an answer is the slave's code. A 1 makes the service return 0 with
        // both the code and the last error at 1; the same request answered with 0 succeeds.
        n.send(0x7E4, pad8({0x11, 0x01}));
        n.expect(0x7E5, pad8({0x11, 0x07}));
        n.send(0x7E4, pad8({0x11, 0x00}));
        n.expect(0x7E5, pad8({0x13, 0x00, 0x06}));
        n.send(0x7E4, pad8({0x13, 0x00}));
        // Activation carries the delay low byte first, 10 as 0A 00 and 100 as 64 00, and gets no
        // answer, so the next step of the script is already the next request.
        n.expect(0x7E5, pad8({0x15, 0x0A, 0x00}));
        n.expect(0x7E5, pad8({0x13, 0x00, 0x04}));
        n.send(0x7E4, pad8({0x13, 0x00}));
        n.expect(0x7E5, pad8({0x15, 0x64, 0x00}));
        n.expect(0x7E5, pad8({0x13, 0x02, 0x05}));
        n.send(0x7E4, pad8({0x13, 0x03})); // refused: pending stays
        n.expect(0x7E5, pad8({0x15, 0x01, 0x00}));
        n.expect(0x7E5, pad8({0x17}));
        n.send(0x7E4, pad8({0x17, 0x00}));
        n.expect(0x7E5, pad8({0x5E}));
        n.send(0x7E4, pad8({0x5D})); // a foreign answer first
    });
    uint8_t selected = 9;
    EXPECT_EQ(CANopenLSSSwitchModeSelective(1, 2, 3, 4, &selected), 1);
    EXPECT_EQ(selected, 1);
    uint8_t code = 0;
    EXPECT_EQ(CANopenLSSConfigureNodeId(7, &code), 0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(CANopenGetLastError(), 1);
    EXPECT_EQ(CANopenLSSConfigureNodeId(7, &code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(CANopenLSSConfigureBitTiming(6, &code), 1);
    uint8_t rate = 0;
    EXPECT_EQ(CANopenLSSActivateBitTiming(10, &rate), 1);
    // The rate handed back is the index of the last configuration the slave accepted. LSS and LMT
    // share it: LSS set 6 here, LMT then sets 4, and the refused 5 leaves the 4 in place.
    EXPECT_EQ(rate, 6);
    EXPECT_EQ(CANopenLMTConfigureBitTiming(0, 4, &code), 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(CANopenLSSActivateBitTiming(100, &rate), 1);
    const double ms = ms_since(t0);
    // The call blocks for two delays, one before and one after the switch: 2 * 100 ms, less 5 ms
    // of tolerance.
    EXPECT_GE(ms, 195);
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(rate, 4);
    EXPECT_EQ(CANopenLMTConfigureBitTiming(2, 5, &code), 0);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(CANopenLMTActivateBitTiming(1, &rate), 1);
    EXPECT_EQ(rate, 4);
    EXPECT_EQ(CANopenLSSStoreConfiguration(nullptr), 1);
    uint8_t node_id = 0;
    // An answer with another command byte, 0x5D for the request 0x5E, fails with -70, which
    // differs from the -50 of no answer at all.
    EXPECT_EQ(CANopenLSSInquireNodeId(&node_id), 0);
    EXPECT_EQ(CANopenGetLastError(), -70);
    node.join();
    expect_objects_released(0x7E4);
}

// No node is on the bus, so the switch runs into its time-out, cut to 100 ms to keep the wait
// short. The fixture does not set the LSS time-out, so the 500 read back is the value after
// initialisation.
TEST_F(MasterApiServices, LssSelectiveSwitchWithoutAnswer) {
    uint16_t previous = 0;
    EXPECT_EQ(CANopenSetLSSTimeout(100, &previous), 1);
    EXPECT_EQ(previous, 500);
    uint8_t selected = 9;
    EXPECT_EQ(CANopenLSSSwitchModeSelective(1, 2, 3, 4, &selected), 0);
    EXPECT_EQ(CANopenGetLastError(), -50);
    EXPECT_EQ(selected, 9) << "untouched after a negative result";
    EXPECT_EQ(CANopenSetLSSTimeout(500, &previous), 1);
    EXPECT_EQ(previous, 100);
}

TEST_F(MasterApiServices, LmtServices) {
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(0x7E5, pad8({0x04, 0x01}));
        // Names have seven characters, which fill the frame behind the command byte. The selective
        // switch succeeds although the script answers none of its three frames.
        n.expect(0x7E5, {0x01, 'V', 'e', 'n', 'd', 'o', 'r', '1'});
        n.expect(0x7E5, {0x02, 'D', 'e', 'v', 'i', 'c', 'e', '2'});
        // The serial number is packed with two decimal digits to a byte, first digits first:
        // "00000012345678" becomes 00 00 00 12 34 56 78. The inquiry unpacks the same way, so 12
        // 34 56 78 90 12 34 gives "12345678901234".
        n.expect(0x7E5, {0x03, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78});
        n.expect(0x7E5, pad8({0x11, 0x0A}));
        n.send(0x7E4, pad8({0x11, 0x02}));
        n.expect(0x7E5, pad8({0x26}));
        n.send(0x7E4, {0x26, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34});
        n.expect(0x7E5, pad8({0x24}));
        n.send(0x7E4, {0x24, 'V', 'e', 'n', 'd', 'o', 'r', '1'});
    });
    EXPECT_EQ(CANopenLMTSwitchModeGlobal(1), 1);
    EXPECT_EQ(CANopenLMTSwitchModeSelective("Vendor1", "Device2", "00000012345678"), 1);
    uint8_t code = 0;
    EXPECT_EQ(CANopenLMTConfigureNodeId(10, &code), 0);
    EXPECT_EQ(code, 2);
    // 14 digits and the closing zero; the names below need 7 + 1.
    char serial[15] = {};
    EXPECT_EQ(CANopenLMTInquireSerialNumber(serial), 1);
    EXPECT_STREQ(serial, "12345678901234");
    char name[8] = {};
    EXPECT_EQ(CANopenLMTInquireManufacturerName(name), 1);
    EXPECT_STREQ(name, "Vendor1");
    EXPECT_EQ(CANopenLMTInquireProductName(nullptr), 0);
    EXPECT_EQ(CANopenGetLastError(), -99);
    uint16_t previous = 0;
    EXPECT_EQ(CANopenSetLMTTimeout(250, &previous), 1);
    EXPECT_EQ(previous, 500);
    EXPECT_EQ(CANopenSetLMTTimeout(500, nullptr), 1);
}

TEST_F(MasterApiServices, VersionTexts) {
    char buf[64];
    memset(buf, '#', sizeof buf);
    ASSERT_EQ(CANopenGetFirmwareVersion(buf, sizeof buf), 1);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(std::string(buf).rfind("PCANBasic ", 0), 0u) << buf;
    // Six bytes hold five characters and the closing zero, so a longer text must be cut to fit.
    char small[6];
    memset(small, '#', sizeof small);
    ASSERT_EQ(CANopenGetHardwareVersion(small, sizeof small), 1);
    EXPECT_EQ(strlen(small), 5u) << "the copy stays inside the buffer";
    // A known other error is left behind first, so the -94 below must come from the version call
    // itself.
    CANopenSetCANNodeId(5, nullptr); // leaves -98
    EXPECT_EQ(CANopenGetHardwareVersion(nullptr, 10), 0);
    EXPECT_EQ(CANopenGetLastError(), -94);
}

} // namespace
