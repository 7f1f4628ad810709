// SDO, NMT, LSS and LMT services of the master core, in-process: the real
// core and PCAN-Basic glue over the stand-in vendor library on the test's
// private virtual bus, against a scripted node that checks every frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "master/can_ctrl.h"
#include "master/cop_api.h"
#include "master/cop_lmt.h"
#include "master/cop_lss.h"
#include "master/cop_nms.h"
#include "master/cop_sdo.h"
#include "tests/services/scripted_node.h"

using svc_test::abort_frame;
using svc_test::BusPort;
using svc_test::Bytes;
using svc_test::ms_since;
using svc_test::pad8;
using svc_test::ScriptedNode;

namespace {

constexpr int32_t kPcanUsb = 0x10000;
// All SDO scripts are tied to this node: requests travel on 600h + 5 = 605h and answers on 580h +
// 5 = 585h. Changing the node number means changing kTx and kRx with it.
constexpr uint8_t kNode = 5;
constexpr uint32_t kTx = 0x605, kRx = 0x585;

// Gives each test a freshly initialised core and takes it down again, so time-outs, the last error
// and the receive queue do not leak from one test into the next. Tests that need another time-out
// set it themselves.
class CoreServices : public ::testing::Test {
protected:
    // If cop_init fails, the ASSERT ends SetUp and the test body is not run. The 500 ms set here
    // also serve as expected values: sdo_timeout, lss_timeout and lmt_timeout return the previous
    // setting, which SlowNode and LssTimeOutsAreSeparate compare with 500.
    void SetUp() override {
        setenv("FERRULE_PCANBASIC_CONF", "", 1); // no user channel settings: the test bus
        ASSERT_EQ(cop_init(kPcanUsb, nullptr, 3), 0);
        sdo_timeout(500);
        lss_timeout(500);
        lmt_timeout(500);
    }
    // Runs after NotInitialised as well, which has already called cop_exit itself, so a second
    // cop_exit on a closed core has to be harmless.
    void TearDown() override { cop_exit(); }

    // After a service, a frame on the node's SDO answer identifier (or on
    // 7E4h) must land in the queue: no message object stayed defined.
    void expect_objects_released(uint32_t id) {
        // The frame has to come from another participant on the bus, so that it takes the core's
        // normal receive path. A message object still defined for this identifier would catch it
        // there and the queue would stay empty.
        BusPort peer;
        // A5h marks the frame. The first frame read from the queue must carry it, so a leftover of
        // an earlier step on the same identifier fails the check too.
        peer.send(id, pad8({0xA5}));
        int32_t qid = 0;
        int16_t len = 0;
        uint8_t data[8];
        // -30 is the queue's "nothing there" result and the only one that keeps the loop going.
        // 200 tries with 5 ms between them give the frame about a second; another error ends the
        // loop at once and shows up in the assertion.
        int32_t r = -30;
        for (int i = 0; i < 200 && r == -30; ++i) {
            r = cop_queue_read(&qid, &len, data);
            if (r == -30) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(r, 0) << "frame on " << std::hex << id << " never reached the queue";
        EXPECT_EQ(uint32_t(qid), id);
        EXPECT_EQ(data[0], 0xA5);
    }
};

// ---- SDO download -----------------------------------------------------

struct DownloadCase {
    const char *name;
    // The value to write; its size alone decides between an expedited and a segmented transfer.
    Bytes data;
    // Runs in parallel with answers: the script reads requests[i], then sends answers[i], so both
    // lists need the same length.
    std::vector<Bytes> requests; // the master's frames, in order
    std::vector<Bytes> answers;  // the node's answer to each
};

// The first byte tells how much of the frame is used. Expedited requests start from 23h and add
// the unused bytes shifted left by 2: 3 bytes leave 1 unused, 23h + 4 = 27h. Segments shift the
// unused count left by 1 and set bit 0 on the last one: 5 bytes leave 2 unused, 4 + 1 = 05h. The
// second segment also carries the toggle bit 10h, hence 11h at the end of the 14 bytes.
TEST_F(CoreServices, DownloadFrameLayouts) {
    const std::vector<DownloadCase> cases = {
        {"4 bytes",
         {1, 2, 3, 4},
         {{0x23, 0x00, 0x20, 0x01, 1, 2, 3, 4}},
         {pad8({0x60, 0x00, 0x20, 0x01})}},
        {"3 bytes",
         {1, 2, 3},
         {{0x27, 0x00, 0x20, 0x01, 1, 2, 3, 0}},
         {pad8({0x60, 0x00, 0x20, 0x01})}},
        {"2 bytes",
         {1, 2},
         {{0x2B, 0x00, 0x20, 0x01, 1, 2, 0, 0}},
         {pad8({0x60, 0x00, 0x20, 0x01})}},
        {"1 byte", {1}, {{0x2F, 0x00, 0x20, 0x01, 1, 0, 0, 0}}, {pad8({0x60, 0x00, 0x20, 0x01})}},
        // An empty value: a segmented download of size 0 and one empty last
        // segment (an expedited request cannot carry "no bytes").
        {"0 bytes",
         {},
         {{0x21, 0x00, 0x20, 0x01, 0, 0, 0, 0}, {0x0F, 0, 0, 0, 0, 0, 0, 0}},
         {pad8({0x60, 0x00, 0x20, 0x01}), pad8({0x20})}},
        {"5 bytes",
         {1, 2, 3, 4, 5},
         {{0x21, 0x00, 0x20, 0x01, 5, 0, 0, 0}, {0x05, 1, 2, 3, 4, 5, 0, 0}},
         {pad8({0x60, 0x00, 0x20, 0x01}), pad8({0x20})}},
        {"14 bytes",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
         {{0x21, 0x00, 0x20, 0x01, 14, 0, 0, 0},
          {0x00, 1, 2, 3, 4, 5, 6, 7},
          {0x11, 8, 9, 10, 11, 12, 13, 14}},
         {pad8({0x60, 0x00, 0x20, 0x01}), pad8({0x20}), pad8({0x30})}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The script runs beside the test thread, because sdo_write blocks until its answer has
        // come. It is started before the call so that the node is there for the first request.
        ScriptedNode node([&](ScriptedNode &n) {
            for (size_t i = 0; i < c.requests.size(); ++i) {
                n.expect(kTx, c.requests[i]);
                n.send(kRx, c.answers[i]);
            }
            // Reads on for 50 ms after the last answer, which catches a surplus segment or an
            // abort sent after a transfer that had already succeeded.
            EXPECT_TRUE(n.silent(50));
        });
        // data() of an empty vector may be null, and ArgumentChecksSendNothing shows that a null
        // pointer is refused with -99. The empty value therefore passes a real address, from which
        // no byte is to be sent.
        const uint8_t dummy = 0;
        EXPECT_EQ(sdo_write(kNode, 0x2000, 1, int16_t(c.data.size()),
                            c.data.empty() ? &dummy : c.data.data()),
                  0);
        // Ends the script and its silence check before the next case begins to send.
        node.join();
    }
    // One check after the loop covers all cases, since an object left behind by any of them would
    // still hold identifier 585h.
    expect_objects_released(kRx);
}

// 1000 is 3E8h, sent low byte first as E8h 03h. 1000 = 142 * 7 + 6, so the client needs 143
// segments and the last carries 6 bytes: one unused byte, toggle 0 and the end flag make its
// command 03h.
TEST_F(CoreServices, DownloadThousandBytes) {
    Bytes data(1000);
    // The factor is odd, so the pattern repeats only after 256 bytes. A dropped, doubled or
    // shifted segment therefore changes what the node collects.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(kTx, {0x21, 0x34, 0x12, 0x02, 0xE8, 0x03, 0, 0});
        n.send(kRx, pad8({0x60, 0x34, 0x12, 0x02}));
        Bytes got;
        uint8_t t = 0;
        for (;;) {
            const fcan_frame f = n.next();
            // An ASSERT in the script leaves only the lambda. The node then stops answering and
            // sdo_write in the test thread fails as well.
            ASSERT_EQ(f.id, kTx);
            ASSERT_EQ(f.len, 8);
            // The upper four bits hold the command specifier, 0 for a download segment, and the
            // toggle bit. Comparing them with t checks both at once: 00h, 10h, 00h and so on.
            ASSERT_EQ(f.data[0] & 0xF0, t);
            // Bits 1 to 3 count the unused bytes. A full segment has 0 there and gives k = 7; the
            // last one here has 1 and gives k = 6.
            const int k = 7 - ((f.data[0] >> 1) & 7);
            got.insert(got.end(), f.data + 1, f.data + 1 + k);
            // The confirmation has to repeat the toggle of the segment it answers: 20h for 0, 30h
            // for 10h. The node flips its own toggle only afterwards.
            n.send(kRx, pad8({uint8_t(0x20 | t)}));
            if (f.data[0] & 1) break;
            t ^= 0x10;
        }
        EXPECT_EQ(got, data);
    });
    EXPECT_EQ(sdo_write(kNode, 0x1234, 2, 1000, data.data()), 0);
}

// Failures of a download: the result, the abort the client sends (if any).
struct DownloadFailure {
    const char *name;
    // Held at full length; the script cuts it to answer_len, which is how the "wrong length" case
    // sends only 4 of its 8 bytes.
    Bytes answer;   // answer to the initiate request
    int answer_len; // its length
    // Holds two kinds of value: a negative code for an error the client found itself, or the
    // node's own abort code passed through unchanged, such as 06010002h.
    int32_t result;
    Bytes client_abort; // empty: the client sends no abort
};

// Separates three reactions. An abort from the node becomes the result and is not answered. A
// frame of the wrong length gives -60 and abort 08000000h. A frame with another command byte gives
// -70 and abort 05040001h.
TEST_F(CoreServices, DownloadFailures) {
    const std::vector<DownloadFailure> cases = {
        {"node aborts", abort_frame(0x2000, 1, 0x06010002), 8, 0x06010002, {}},
        {"wrong length", pad8({0x60, 0x00, 0x20, 0x01}), 4, -60,
         abort_frame(0x2000, 1, 0x08000000)},
        {"upload answer to a download", pad8({0x43, 0x00, 0x20, 0x01}), 8, -70,
         abort_frame(0x2000, 1, 0x05040001)},
        // 61h is not exactly 60h; an 81h is not exactly 80h, so no abort either.
        {"60h with flags", pad8({0x61, 0x00, 0x20, 0x01}), 8, -70,
         abort_frame(0x2000, 1, 0x05040001)},
        {"81h", pad8({0x81, 0x00, 0x20, 0x01, 0, 0, 2, 6}), 8, -70,
         abort_frame(0x2000, 1, 0x05040001)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedNode node([&](ScriptedNode &n) {
            // The 16-bit value 1234h goes out low byte first, 34h 12h, in an expedited request for
            // 2 bytes.
            n.expect(kTx, {0x2B, 0x00, 0x20, 0x01, 0x34, 0x12, 0, 0});
            n.send(kRx, Bytes(c.answer.begin(), c.answer.begin() + c.answer_len));
            if (!c.client_abort.empty()) n.expect(kTx, c.client_abort);
            EXPECT_TRUE(n.silent(50));
        });
        EXPECT_EQ(sdo_write_16bit(kNode, 0x2000, 1, 0x1234), c.result);
        node.join();
        // The last error kept by the core has to match the returned value, for abort codes as well
        // as for negative results.
        EXPECT_EQ(cop_status(nullptr, nullptr), c.result) << "last error";
    }
    expect_objects_released(kRx);
}

TEST_F(CoreServices, DownloadSegmentWrongToggleAndAbort) {
    {
        // The first segment has toggle 0, so 20h would confirm it. 30h repeats the wrong toggle:
        // the client ends the transfer with abort 05030000h and reports -70.
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(kTx, {0x21, 0x00, 0x20, 0x01, 5, 0, 0, 0});
            n.send(kRx, pad8({0x60, 0x00, 0x20, 0x01}));
            n.expect(kTx, {0x05, 1, 2, 3, 4, 5, 0, 0});
            n.send(kRx, pad8({0x30})); // toggle should be 0
            n.expect(kTx, abort_frame(0x2000, 1, 0x05030000));
        });
        const uint8_t data[5] = {1, 2, 3, 4, 5};
        EXPECT_EQ(sdo_write(kNode, 0x2000, 1, 5, data), -70);
    }
    {
        // The same transfer, but the node aborts after the initiate was accepted. Its code comes
        // back as the result, and the client must not answer an abort with one of its own.
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(kTx, {0x21, 0x00, 0x20, 0x01, 5, 0, 0, 0});
            n.send(kRx, pad8({0x60, 0x00, 0x20, 0x01}));
            n.expect(kTx, {0x05, 1, 2, 3, 4, 5, 0, 0});
            n.send(kRx, abort_frame(0x2000, 1, 0x06070010));
            EXPECT_TRUE(n.silent(50));
        });
        const uint8_t data[5] = {1, 2, 3, 4, 5};
        EXPECT_EQ(sdo_write(kNode, 0x2000, 1, 5, data), 0x06070010);
    }
}

// ---- SDO upload -------------------------------------------------------

struct UploadCase {
    const char *name;
    // The limit handed to sdo_read, not the size of the test's buffer, which stays 32 bytes in
    // every case.
    int16_t maxlength;
    // Element 0 answers the initiate request, and each further element answers one segment
    // request. A transfer that ends at once has a single element.
    std::vector<Bytes> answers; // answers to initiate and segment requests
    int32_t result;
    int16_t length;
    Bytes stored; // expected bytes at the start of the buffer
    // A segmented value is followed by a zero only if there is room: 10 bytes into 20 put it at
    // index 10, while 7 bytes into 7 get none.
    int zero_at;  // index of the terminating zero, -1: none
};

// An expedited answer gives its size as 4 minus bits 2 and 3: 4Fh has 3 unused bytes and yields 1,
// 4Bh yields 2, 43h yields 4. 42h gives no size and counts as 4 bytes. A value longer than
// maxlength is cut and still succeeds with the stored length. The last string segment 19h is
// toggle 10h, 4 unused bytes (8) and the end flag, so it holds 3 characters.
TEST_F(CoreServices, UploadResults) {
    const Bytes text = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const std::vector<UploadCase> cases = {
        {"expedited 4Fh", 8, {{0x4F, 0x00, 0x30, 0x02, 0x11, 0x22, 0x33, 0x44}}, 0, 1, {0x11}, -1},
        {"expedited 4Bh",
         8,
         {{0x4B, 0x00, 0x30, 0x02, 0x11, 0x22, 0x33, 0x44}},
         0,
         2,
         {0x11, 0x22},
         -1},
        {"expedited 43h",
         8,
         {{0x43, 0x00, 0x30, 0x02, 0x11, 0x22, 0x33, 0x44}},
         0,
         4,
         {0x11, 0x22, 0x33, 0x44},
         -1},
        {"expedited 42h",
         8,
         {{0x42, 0x00, 0x30, 0x02, 0x11, 0x22, 0x33, 0x44}},
         0,
         4,
         {0x11, 0x22, 0x33, 0x44},
         -1},
        {"expedited cut to maxlength",
         2,
         {{0x43, 0x00, 0x30, 0x02, 0x11, 0x22, 0x33, 0x44}},
         0,
         2,
         {0x11, 0x22},
         -1},
        {"string into 20 bytes",
         20,
         {{0x41, 0x00, 0x30, 0x02, 10, 0, 0, 0},
          {0x00, '0', '1', '2', '3', '4', '5', '6'},
          {0x19, '7', '8', '9', 0, 0, 0, 0}},
         0,
         10,
         text,
         10},
        {"string into 8 bytes",
         8,
         {{0x41, 0x00, 0x30, 0x02, 10, 0, 0, 0},
          {0x00, '0', '1', '2', '3', '4', '5', '6'},
          {0x19, '7', '8', '9', 0, 0, 0, 0}},
         0,
         8,
         Bytes(text.begin(), text.begin() + 8),
         -1},
        {"exactly full",
         7,
         {{0x41, 0x00, 0x30, 0x02, 7, 0, 0, 0}, {0x01, 'a', 'b', 'c', 'd', 'e', 'f', 'g'}},
         0,
         7,
         {'a', 'b', 'c', 'd', 'e', 'f', 'g'},
         -1},
        {"segment size not indicated",
         20,
         {{0x40, 0x00, 0x30, 0x02, 0, 0, 0, 0}, {0x01, 1, 2, 3, 4, 5, 6, 7}},
         0,
         7,
         {1, 2, 3, 4, 5, 6, 7},
         7},
        {"node aborts", 8, {abort_frame(0x3000, 2, 0x06020000)}, 0x06020000, 0, {}, -1},
        {"node aborts a segment",
         20,
         {{0x41, 0x00, 0x30, 0x02, 10, 0, 0, 0},
          {0x00, 1, 2, 3, 4, 5, 6, 7},
          abort_frame(0x3000, 2, 0x08000020)},
         0x08000020,
         0,
         {},
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(kTx, {0x40, 0x00, 0x30, 0x02, 0, 0, 0, 0});
            n.send(kRx, c.answers[0]);
            uint8_t t = 0;
            for (size_t i = 1; i < c.answers.size(); ++i) {
                // Segment requests alternate between 60h and 70h, starting with 60h. The loop does
                // not run for expedited answers and for an abort of the initiate.
                n.expect(kTx, pad8({uint8_t(0x60 | t)}));
                n.send(kRx, c.answers[i]);
                t ^= 0x10;
            }
            EXPECT_TRUE(n.silent(50));
        });
        uint8_t buf[32];
        // EEh occurs in none of the answers and differs from the terminating zero, so a byte that
        // was written can be told from one left alone.
        memset(buf, 0xEE, sizeof buf);
        // A start value that no case expects: the abort cases thereby prove that sdo_read sets the
        // length to 0 on failure instead of leaving it.
        int16_t length = 77;
        EXPECT_EQ(sdo_read(kNode, 0x3000, 2, &length, buf, c.maxlength), c.result);
        node.join();
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(Bytes(buf, buf + c.stored.size()), c.stored);
        if (c.zero_at >= 0) {
            EXPECT_EQ(buf[c.zero_at], 0);
        }
        // buf[maxlength] is the first byte that sdo_read may not touch. The largest limit is 20,
        // so reading it stays inside the 32 bytes.
        EXPECT_EQ(buf[c.maxlength], c.zero_at == c.maxlength ? 0 : 0xEE)
            << "nothing written past the buffer";
    }
    expect_objects_released(kRx);
}

// A node that sends far more than fits (and more than a 16-bit count holds)
// never makes the client write past the buffer.
TEST_F(CoreServices, UploadLongerThanBuffer) {
    // 5000 segments of 7 bytes make 35000, more than the 32767 an int16_t can hold. The client has
    // to request them all to reach the end flag, yet stores 10 bytes and reports 10; a count that
    // wrapped to a negative value would break the check for free room.
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(kTx, {0x40, 0x00, 0x30, 0x02, 0, 0, 0, 0});
        n.send(kRx, pad8({0x40, 0x00, 0x30, 0x02}));
        uint8_t t = 0;
        for (int i = 0; i < 5000; ++i) {
            n.expect(kTx, pad8({uint8_t(0x60 | t)}));
            // Only the segment with i = 4999 carries the end flag. That is an odd index, so its
            // command byte is 11h.
            n.send(kRx, {uint8_t(t | (i == 4999 ? 1 : 0)), 'x', 'x', 'x', 'x', 'x', 'x', 'x'});
            t ^= 0x10;
        }
    });
    uint8_t buf[16];
    memset(buf, 0xEE, sizeof buf);
    int16_t length = 0;
    EXPECT_EQ(sdo_read(kNode, 0x3000, 2, &length, buf, 10), 0);
    EXPECT_EQ(length, 10);
    // The buffer is full after 10 bytes, so there is no terminating zero either.
    EXPECT_EQ(buf[10], 0xEE);
}

TEST_F(CoreServices, UploadThousandBytes) {
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 1);
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(kTx, {0x40, 0x00, 0x30, 0x02, 0, 0, 0, 0});
        n.send(kRx, {0x41, 0x00, 0x30, 0x02, 0xE8, 0x03, 0, 0});
        uint8_t t = 0;
        for (size_t off = 0; off < data.size(); off += 7) {
            // The client's toggle has to advance with each request over all 143 segments, not just
            // over the first two.
            n.expect(kTx, pad8({uint8_t(0x60 | t)}));
            const size_t k = std::min<size_t>(7, data.size() - off);
            // Builds the command byte from toggle, unused bytes and end flag. At off = 994 there
            // are k = 6 bytes left: toggle 0, (7 - 6) << 1 = 2 and the flag 1 give 03h. The
            // earlier segments are just 00h or 10h.
            Bytes seg = {uint8_t(t | ((7 - k) << 1) | (off + k == data.size() ? 1 : 0))};
            seg.insert(seg.end(), data.begin() + off, data.begin() + off + k);
            n.send(kRx, pad8(seg));
            t ^= 0x10;
        }
    });
    Bytes buf(1024, 0xEE);
    int16_t length = 0;
    EXPECT_EQ(sdo_read(kNode, 0x3000, 2, &length, buf.data(), 1024), 0);
    EXPECT_EQ(length, 1000);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 1000), data);
    // With 1024 bytes offered there is room behind the 1000, so the terminating zero lands at
    // index 1000.
    EXPECT_EQ(buf[1000], 0);
}

// Failures detected by the client while waiting: each sends its abort and
// leaves the stored length 0.
struct WaitFailure {
    const char *name;
    // A second element is used only when the first opens a segmented transfer; the script then
    // expects request 60h before sending it.
    std::vector<Bytes> answers; // answer frames; a frame of size < 8 is sent short
    int32_t result;
    uint32_t client_abort;
};

// The client has to tell apart which field is wrong. 10h as the first segment answer has the right
// command specifier but the wrong toggle, hence abort 05030000h. 60h to an upload, or 41h to a
// segment request, has the wrong specifier, hence 05040001h. Both kinds return -70, so only the
// abort frame shows the difference.
TEST_F(CoreServices, UploadWaitFailures) {
    const std::vector<WaitFailure> cases = {
        {"wrong command specifier", {pad8({0x60, 0x00, 0x30, 0x02})}, -70, 0x05040001},
        {"short answer", {{0x43, 0x00, 0x30, 0x02, 1}}, -60, 0x08000000},
        {"wrong toggle",
         {pad8({0x41, 0x00, 0x30, 0x02, 20}), pad8({0x10, 1, 2, 3, 4, 5, 6, 7})},
         -70,
         0x05030000},
        {"segment answer with upload cs",
         {pad8({0x41, 0x00, 0x30, 0x02, 20}), pad8({0x41, 1})},
         -70,
         0x05040001},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(kTx, {0x40, 0x00, 0x30, 0x02, 0, 0, 0, 0});
            n.send(kRx, c.answers[0]);
            if (c.answers.size() > 1) {
                n.expect(kTx, pad8({0x60}));
                n.send(kRx, c.answers[1]);
            }
            n.expect(kTx, abort_frame(0x3000, 2, c.client_abort));
            EXPECT_TRUE(n.silent(50));
        });
        uint8_t buf[32];
        // Any value but 0 would do: it proves that the failed read cleared the length.
        int16_t length = 55;
        EXPECT_EQ(sdo_read(kNode, 0x3000, 2, &length, buf, 32), c.result);
        node.join();
        EXPECT_EQ(length, 0);
    }
    expect_objects_released(kRx);
}

// Answers for another index/sub-index are skipped while the timer runs.
TEST_F(CoreServices, ForeignInitiateAnswersAreSkipped) {
    // All three answers use the right identifier, so only index and sub-index can separate them.
    // The client may take neither 9 from the first nor the abort code from the second, and it must
    // not send an abort for a frame that it skips.
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(kTx, {0x40, 0x00, 0x30, 0x02, 0, 0, 0, 0});
        n.send(kRx, {0x43, 0x00, 0x30, 0x03, 9, 9, 9, 9}); // other sub-index
        n.send(kRx, abort_frame(0x3001, 2, 0x06020000));   // abort of another transfer
        n.send(kRx, {0x4F, 0x00, 0x30, 0x02, 0x5A, 0, 0, 0});
        EXPECT_TRUE(n.silent(50));
    });
    uint8_t v = 0;
    EXPECT_EQ(sdo_read_8bit(kNode, 0x3000, 2, &v), 0);
    EXPECT_EQ(v, 0x5A);
}

TEST_F(CoreServices, ForeignAnswersDoNotExtendTheTimeOut) {
    sdo_timeout(150);
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(kTx, {0x40, 0x00, 0x30, 0x02, 0, 0, 0, 0});
        // Keep sending foreign answers well past the time-out.
        for (int i = 0; i < 60; ++i) {
            // Index 3100h against the requested 3000h. Sixty of these at intervals of 10 ms last
            // at least 600 ms, four times the time-out.
            n.send(kRx, {0x43, 0x00, 0x31, 0x02, 1, 2, 3, 4});
            n.sleep_ms(10);
        }
        n.expect(kTx, abort_frame(0x3000, 2, 0x05040000));
    });
    const auto t0 = std::chrono::steady_clock::now();
    uint8_t buf[8];
    int16_t length = 3;
    // The read must end with -50 although frames keep arriving: the time-out counts from the
    // request, and a skipped frame does not start it again.
    EXPECT_EQ(sdo_read(kNode, 0x3000, 2, &length, buf, 8), -50);
    const double ms = ms_since(t0);
    EXPECT_GE(ms, 140);
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(length, 0);
    node.join();
}

TEST_F(CoreServices, SlowNode) {
    // The setter returns the value it replaces, here the 500 ms of SetUp.
    EXPECT_EQ(sdo_timeout(600), 500);
    {
        SCOPED_TRACE("inside the time-out");
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(kTx, {0x40, 0x00, 0x30, 0x02, 0, 0, 0, 0});
            // 250 ms is well inside the 600 ms, so the late answer still counts and no abort is
            // sent.
            n.sleep_ms(250);
            n.send(kRx, {0x43, 0x00, 0x30, 0x02, 1, 2, 3, 4});
        });
        uint32_t v = 0;
        EXPECT_EQ(sdo_read_32bit(kNode, 0x3000, 2, &v), 0);
        EXPECT_EQ(v, 0x04030201u);
    }
    {
        SCOPED_TRACE("outside the time-out");
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(kTx, {0x40, 0x00, 0x30, 0x02, 0, 0, 0, 0});
            // The abort comes only after the 600 ms have run out, so the script is given up to
            // 3000 ms to see it. Sending the answer after the abort makes sure that it is late,
            // without depending on exact timing.
            n.expect(kTx, abort_frame(0x3000, 2, 0x05040000), 3000);
            n.send(kRx, {0x43, 0x00, 0x30, 0x02, 1, 2, 3, 4}); // too late
        });
        const auto t0 = std::chrono::steady_clock::now();
        uint32_t v = 0;
        EXPECT_EQ(sdo_read_32bit(kNode, 0x3000, 2, &v), -50);
        const double ms = ms_since(t0);
        EXPECT_GE(ms, 590);
        EXPECT_LT(ms, 2500);
        // Waits until the script has sent the late answer; the queue is polled only after that.
        node.join();
    }
    // The late answer went to the queue: the objects were released.
    int32_t id = 0;
    int16_t len = 0;
    uint8_t data[8];
    int32_t r = -30;
    for (int i = 0; i < 100 && r == -30; ++i) {
        r = cop_queue_read(&id, &len, data);
        if (r == -30) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(uint32_t(id), kRx);
}

// The time-out applies to each segment, not only to the initiate. The first segment is answered
// and 7 bytes arrive, but request 70h stays open, so after 100 ms the client aborts, returns -50
// and reports length 0 in spite of the bytes received.
TEST_F(CoreServices, SegmentTimeOut) {
    sdo_timeout(100);
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(kTx, {0x40, 0x00, 0x30, 0x02, 0, 0, 0, 0});
        n.send(kRx, pad8({0x41, 0x00, 0x30, 0x02, 20}));
        n.expect(kTx, pad8({0x60}));
        n.send(kRx, {0x00, 1, 2, 3, 4, 5, 6, 7});
        n.expect(kTx, pad8({0x70}));
        n.expect(kTx, abort_frame(0x3000, 2, 0x05040000));
    });
    uint8_t buf[32];
    int16_t length = 0;
    EXPECT_EQ(sdo_read(kNode, 0x3000, 2, &length, buf, 32), -50);
    EXPECT_EQ(length, 0);
}

TEST_F(CoreServices, TypedReads) {
    struct Case {
        const char *name;
        Bytes answer;
        // Picks the function under test: 8, 16, and 32 for everything else.
        int width;
        int32_t result;
        uint32_t value;
    };
    // The size in the answer must equal the width of the type. A longer entry is not cut and a
    // shorter one is not extended: both give -60 and leave the caller's value alone. 42h indicates
    // no size and is taken as 4 bytes, so the 32-bit read accepts it.
    const std::vector<Case> cases = {
        {"8 of 16-bit entry", {0x4B, 0x00, 0x30, 0x02, 0x34, 0x12, 0, 0}, 8, -60, 0},
        {"8 of 32-bit entry", {0x43, 0x00, 0x30, 0x02, 0xD2, 0x04, 0, 0}, 8, -60, 0},
        {"8 of 8-bit entry", {0x4F, 0x00, 0x30, 0x02, 0xD2, 0, 0, 0}, 8, 0, 0xD2},
        {"16 of 8-bit entry", {0x4F, 0x00, 0x30, 0x02, 0x34, 0, 0, 0}, 16, -60, 0},
        {"16 of 16-bit entry", {0x4B, 0x00, 0x30, 0x02, 0x34, 0x12, 0, 0}, 16, 0, 0x1234},
        {"32 of 16-bit entry", {0x4B, 0x00, 0x30, 0x02, 0x34, 0x12, 0, 0}, 32, -60, 0},
        {"32 of 32-bit entry", {0x43, 0x00, 0x30, 0x02, 0x78, 0x56, 0x34, 0x12}, 32, 0, 0x12345678},
        {"32 of unsized entry",
         {0x42, 0x00, 0x30, 0x02, 0x78, 0x56, 0x34, 0x12},
         32,
         0,
         0x12345678},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(kTx, {0x40, 0x00, 0x30, 0x02, 0, 0, 0, 0});
            n.send(kRx, c.answer);
        });
        uint32_t value = 0;
        int32_t r;
        if (c.width == 8) {
            uint8_t v = 0;
            r = sdo_read_8bit(kNode, 0x3000, 2, &v);
            value = v;
        } else if (c.width == 16) {
            uint16_t v = 0;
            r = sdo_read_16bit(kNode, 0x3000, 2, &v);
            value = v;
        } else {
            r = sdo_read_32bit(kNode, 0x3000, 2, &value);
        }
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(value, c.value);
        // A success has to overwrite the last error too: the 8-bit row that expects 0 follows two
        // rows that left -60.
        EXPECT_EQ(cop_status(nullptr, nullptr), c.result);
    }
}

TEST_F(CoreServices, TypedReadOfALongerValueAbortsAtOnce) {
    // A segmented answer that indicates another size than the type's, or
    // that sends more than it: an abort 06070010h, -60, no long transfer.
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(kTx, {0x40, 0x00, 0x30, 0x01, 0, 0, 0, 0});
        // 30h 75h is 7530h = 30000. The size alone is enough to refuse the answer, so the abort
        // follows directly and no segment is requested.
        n.send(kRx, {0x41, 0x00, 0x30, 0x01, 0x30, 0x75, 0, 0}); // 30000 bytes
        n.expect(kTx, abort_frame(0x3000, 1, 0x06070010));
        n.expect(kTx, {0x40, 0x00, 0x30, 0x02, 0, 0, 0, 0});
        n.send(kRx, pad8({0x40, 0x00, 0x30, 0x02})); // size not indicated
        n.expect(kTx, {0x60, 0, 0, 0, 0, 0, 0, 0});
        // Without an indicated size the client has to ask for the first segment. Its 7 bytes
        // exceed the 4 of the type, so the abort comes here, before a second request.
        n.send(kRx, {0x00, 1, 2, 3, 4, 5, 6, 7});
        n.expect(kTx, abort_frame(0x3000, 2, 0x06070010));
        EXPECT_TRUE(n.silent(50));
    });
    uint32_t value = 0;
    EXPECT_EQ(sdo_read_32bit(kNode, 0x3000, 1, &value), -60);
    EXPECT_EQ(sdo_read_32bit(kNode, 0x3000, 2, &value), -60);
    EXPECT_EQ(value, 0u);
    node.join();
}

TEST_F(CoreServices, TypedWrites) {
    // One script covers three calls in a row. Each value goes out low byte first in an expedited
    // request, 2Fh, 2Bh or 23h for 1, 2 or 4 bytes, so 12345678h is sent as 78h 56h 34h 12h.
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(kTx, {0x2F, 0x00, 0x20, 0x00, 0xAB, 0, 0, 0});
        n.send(kRx, pad8({0x60, 0x00, 0x20, 0x00}));
        n.expect(kTx, {0x2B, 0x00, 0x20, 0x00, 0xCD, 0xAB, 0, 0});
        n.send(kRx, pad8({0x60, 0x00, 0x20, 0x00}));
        n.expect(kTx, {0x23, 0x00, 0x20, 0x00, 0x78, 0x56, 0x34, 0x12});
        n.send(kRx, pad8({0x60, 0x00, 0x20, 0x00}));
    });
    EXPECT_EQ(sdo_write_8bit(kNode, 0x2000, 0, 0xAB), 0);
    EXPECT_EQ(sdo_write_16bit(kNode, 0x2000, 0, 0xABCD), 0);
    EXPECT_EQ(sdo_write_32bit(kNode, 0x2000, 0, 0x12345678), 0);
}

TEST_F(CoreServices, ArgumentChecksSendNothing) {
    // The script listens for 150 ms while the calls below run, so a request sent in spite of a bad
    // argument is noticed.
    ScriptedNode node([&](ScriptedNode &n) { EXPECT_TRUE(n.silent(150)); });
    uint8_t buf[8] = {};
    // The value must still be 3 at the end. A refused call leaves the length as it was, whereas a
    // transfer that fails after it has started sets it to 0.
    int16_t length = 3;
    // SDO addresses a single node, so 0 is as illegal as 128; the NMT services accept 0.
    EXPECT_EQ(sdo_write(0, 0x1000, 0, 1, buf), -90);
    EXPECT_EQ(sdo_write(128, 0x1000, 0, 1, buf), -90);
    EXPECT_EQ(sdo_read(0, 0x1000, 0, &length, buf, 8), -90);
    EXPECT_EQ(sdo_write(1, 0x1000, 0, 1, nullptr), -99);
    EXPECT_EQ(cop_status(nullptr, nullptr), -99);
    EXPECT_EQ(sdo_read(1, 0x1000, 0, nullptr, buf, 8), -99);
    EXPECT_EQ(sdo_read(1, 0x1000, 0, &length, nullptr, 8), -99);
    EXPECT_EQ(sdo_read_8bit(1, 0x1000, 0, nullptr), -99);
    // Negative sizes are refused instead of being copied.
    EXPECT_EQ(sdo_write(1, 0x1000, 0, -1, buf), -93);
    EXPECT_EQ(sdo_read(1, 0x1000, 0, &length, buf, -1), -93);
    EXPECT_EQ(length, 3);
}

TEST_F(CoreServices, ControllerStopped) {
    ASSERT_EQ(can_stop(), 0);
    ScriptedNode node([&](ScriptedNode &n) { EXPECT_TRUE(n.silent(150)); });
    uint8_t buf[8] = {1};
    int16_t length = 3;
    // One byte would go expedited and eight bytes segmented, so both ways of starting a download
    // have to notice the stopped controller.
    EXPECT_EQ(sdo_write(kNode, 0x2000, 0, 1, buf), -9);
    EXPECT_EQ(sdo_write(kNode, 0x2000, 0, 8, buf), -9);
    EXPECT_EQ(sdo_read(kNode, 0x2000, 0, &length, buf, 8), -9);
    // As with refused arguments, a transfer that could not start leaves the length untouched.
    EXPECT_EQ(length, 3);
    EXPECT_EQ(nmt_start_remote_node(0), -9);
    uint32_t v;
    EXPECT_EQ(lss_inquire_vendor_id(&v), -9);
    EXPECT_EQ(lss_switch_mode_global(1), -9);
    EXPECT_EQ(cop_status(nullptr, nullptr), -9);
    node.join();
    // Nothing stayed defined: after a restart a frame on 585h is queued.
    ASSERT_EQ(cop_reset(3), 0);
    expect_objects_released(kRx);
}

TEST_F(CoreServices, NotInitialised) {
    // Undoes SetUp, so that the services run without an initialised core. One or more calls from
    // each group, SDO, NMT, LSS and LMT, must answer -95.
    cop_exit();
    uint8_t buf[8] = {1};
    int16_t length = 3;
    EXPECT_EQ(sdo_write(kNode, 0x2000, 0, 1, buf), -95);
    EXPECT_EQ(sdo_read(kNode, 0x2000, 0, &length, buf, 8), -95);
    EXPECT_EQ(nmt_reset_node(1), -95);
    uint8_t node = 0;
    EXPECT_EQ(lss_inquire_node_id(&node), -95);
    EXPECT_EQ(lmt_store_configuration(), -95);
}

// ---- NMT --------------------------------------------------------------

TEST_F(CoreServices, NmtCommands) {
    struct Case {
        int32_t (*fn)(uint8_t);
        uint8_t node;
        uint8_t cs;
    };
    // Covers the ends of the legal range, 0 and 127, as well as values between them. Node 0 is
    // legal here because it addresses all nodes.
    const Case cases[] = {
        {nmt_start_remote_node, 0, 0x01},     {nmt_stop_remote_node, 1, 0x02},
        {nmt_enter_preoperational, 64, 0x80}, {nmt_reset_node, 5, 0x81},
        {nmt_reset_communication, 127, 0x82},
    };
    ScriptedNode node([&](ScriptedNode &n) {
        // NMT frames have identifier 0 and just two bytes, the command and the node-id. They are
        // not padded to 8 and not answered.
        for (const auto &c : cases) n.expect(0x000, {c.cs, c.node});
        EXPECT_TRUE(n.silent(100)) << "an illegal node-id sent something";
    });
    for (const auto &c : cases) EXPECT_EQ(c.fn(c.node), 0);
    // These calls run while the script is reading or waiting for silence, so a frame for node 128
    // would break one of its checks.
    for (const auto &c : cases) EXPECT_EQ(c.fn(128), -90);
    EXPECT_EQ(nmt_stop_remote_node(255), -90);
    EXPECT_EQ(cop_status(nullptr, nullptr), -90);
}

// ---- LSS --------------------------------------------------------------

TEST_F(CoreServices, LssSendOnly) {
    // Nobody answers on 7E4h here, and each call still returns 0: these services send and do not
    // wait. The identify call turns its six arguments into six frames, 46h to 4Bh in argument
    // order, each number low byte first.
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(0x7E5, pad8({0x04, 0x01}));
        n.expect(0x7E5, pad8({0x04, 0x00}));
        n.expect(0x7E5, pad8({0x46, 0x01, 0x00, 0x00, 0x00}));
        n.expect(0x7E5, pad8({0x47, 0x02, 0x00, 0x00, 0x00}));
        n.expect(0x7E5, pad8({0x48, 0x03, 0x00, 0x00, 0x00}));
        n.expect(0x7E5, pad8({0x49, 0x04, 0x00, 0x00, 0x00}));
        n.expect(0x7E5, pad8({0x4A, 0x78, 0x56, 0x34, 0x12}));
        n.expect(0x7E5, pad8({0x4B, 0xFF, 0xFF, 0xFF, 0xFF}));
        n.expect(0x7E5, pad8({0x4C}));
    });
    EXPECT_EQ(lss_switch_mode_global(1), 0);
    EXPECT_EQ(lmt_switch_mode_global(0), 0);
    EXPECT_EQ(lss_identify_remote_slaves(1, 2, 3, 4, 0x12345678, 0xFFFFFFFF), 0);
    EXPECT_EQ(lss_identify_non_configured_remote_slaves(), 0);
}

struct LssExchange {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. That is why
    // the inquiries write into the globals below.
    int32_t (*call)();
    Bytes request;
    Bytes answer;
    // A positive value is the error byte from the slave's answer, such as 1, 2 or 255; negative
    // values come from the client itself.
    int32_t result;
};

uint32_t g_u32;
uint8_t g_u8;
// Two bytes longer than the 14 digits of the serial number, so the character just behind the
// result can be inspected.
char g_text[16];

TEST_F(CoreServices, LssAndLmtExchanges) {
    // Unlike the SDO client, these services do not skip a frame with another command byte: the
    // first answer decides, and a wrong one gives -70. An answer shorter than 8 bytes gives -60,
    // even if it carries the whole value.
    const std::vector<LssExchange> cases = {
        {"selective switch", [] { return lss_switch_mode_selective(1, 2, 3, 4); }, pad8({0x43, 4}),
         pad8({0x44}), 0},
        {"configure node-id ok", [] { return lss_configure_node_id(7); }, pad8({0x11, 7}),
         pad8({0x11, 0}), 0},
        {"configure node-id refused", [] { return lss_configure_node_id(7); }, pad8({0x11, 7}),
         pad8({0x11, 1}), 1},
        {"configure bit timing", [] { return lss_configure_bit_timing(4); }, pad8({0x13, 0, 4}),
         pad8({0x13, 0}), 0},
        {"configure bit timing refused", [] { return lss_configure_bit_timing(4); },
         pad8({0x13, 0, 4}), pad8({0x13, 255}), 255},
        {"store", [] { return lss_store_configuration(); }, pad8({0x17}), pad8({0x17, 0}), 0},
        {"store refused", [] { return lss_store_configuration(); }, pad8({0x17}), pad8({0x17, 2}),
         2},
        {"inquire vendor", [] { return lss_inquire_vendor_id(&g_u32); }, pad8({0x5A}),
         pad8({0x5A, 0x78, 0x56, 0x34, 0x12}), 0},
        {"inquire product", [] { return lss_inquire_product_code(&g_u32); }, pad8({0x5B}),
         pad8({0x5B, 1, 0, 0, 0}), 0},
        {"inquire revision", [] { return lss_inquire_revision_number(&g_u32); }, pad8({0x5C}),
         pad8({0x5C, 2, 0, 0, 0}), 0},
        {"inquire serial", [] { return lss_inquire_serial_number(&g_u32); }, pad8({0x5D}),
         pad8({0x5D, 3, 0, 0, 0}), 0},
        {"inquire node-id", [] { return lss_inquire_node_id(&g_u8); }, pad8({0x5E}),
         pad8({0x5E, 0x22}), 0},
        {"foreign answer first", [] { return lss_inquire_vendor_id(&g_u32); }, pad8({0x5A}),
         pad8({0x44}), -70},
        {"short answer",
         [] { return lss_inquire_vendor_id(&g_u32); },
         pad8({0x5A}),
         {0x5A, 1, 2, 3, 4},
         -60},
        {"lmt configure node-id", [] { return lmt_configure_node_id(9); }, pad8({0x11, 9}),
         pad8({0x11, 0}), 0},
        {"lmt configure bit timing", [] { return lmt_configure_bit_timing(0, 2); },
         pad8({0x13, 0, 2}), pad8({0x13, 1}), 1},
        {"lmt configure other table", [] { return lmt_configure_bit_timing(3, 7); },
         pad8({0x13, 3, 7}), pad8({0x13, 0}), 0},
        {"lmt store", [] { return lmt_store_configuration(); }, pad8({0x17}), pad8({0x17, 0}), 0},
        {"lmt inquire manufacturer",
         [] { return lmt_inquire_manufacturer_name(g_text); },
         pad8({0x24}),
         {0x24, 'F', 'e', 'r', 'r', 'u', 'l', 'e'},
         0},
        {"lmt inquire product",
         [] { return lmt_inquire_product_name(g_text); },
         pad8({0x25}),
         {0x25, 'D', 'e', 'v', 'i', 'c', 'e', '1'},
         0},
        {"lmt inquire serial",
         [] { return lmt_inquire_serial_number(g_text); },
         pad8({0x26}),
         {0x26, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34},
         0},
        {"lmt wrong answer", [] { return lmt_inquire_serial_number(g_text); }, pad8({0x26}),
         pad8({0x25}), -70},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The results are shared by all cases, so they are reset each time. Otherwise a number
        // stored by an earlier inquiry could pass for the result of this one.
        g_u32 = 0;
        g_u8 = 0;
        memset(g_text, '#', sizeof g_text);
        ScriptedNode node([&](ScriptedNode &n) {
            // The selective switch is the one case with several requests: vendor, product and
            // revision go out in frames of their own, and only the fourth, with the serial number,
            // is answered.
            if (std::string(c.name) == "selective switch") {
                n.expect(0x7E5, pad8({0x40, 1}));
                n.expect(0x7E5, pad8({0x41, 2}));
                n.expect(0x7E5, pad8({0x42, 3}));
            }
            n.expect(0x7E5, c.request);
            n.send(0x7E4, c.answer);
            EXPECT_TRUE(n.silent(30));
        });
        EXPECT_EQ(c.call(), c.result);
        node.join();
        EXPECT_EQ(cop_status(nullptr, nullptr), c.result);
        const std::string name = c.name;
        if (name == "inquire vendor") {
            EXPECT_EQ(g_u32, 0x12345678u);
        }
        if (name == "inquire node-id") {
            EXPECT_EQ(g_u8, 0x22);
        }
        if (name == "lmt inquire manufacturer") {
            // A name is copied as exactly 7 characters without a terminator, so the '#' behind it
            // survives. A caller who wants a C string has to add the zero.
            EXPECT_EQ(std::string(g_text, 8), "Ferrule#") << "7 bytes, no zero";
        }
        if (name == "lmt inquire serial") {
            // Each of the 7 bytes holds two decimal digits, the upper one first: 12h 34h becomes
            // \"1234\". This gives 14 characters, again without a zero.
            EXPECT_EQ(std::string(g_text, 15), "12345678901234#");
        }
        // A failed inquiry must not store anything from the frame it rejected.
        if (name == "foreign answer first" || name == "short answer") {
            EXPECT_EQ(g_u32, 0u);
        }
    }
    // The LSS and LMT services wait on 7E4h, so that is the identifier whose message object must
    // be gone.
    expect_objects_released(0x7E4);
}

// LSS and LMT share the identifiers but not the time-out. The script also shows that a time-out
// sends nothing: the next frame after request 5Eh is already 26h.
TEST_F(CoreServices, LssTimeOutsAreSeparate) {
    EXPECT_EQ(lss_timeout(100), 500);
    EXPECT_EQ(lmt_timeout(300), 500);
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(0x7E5, pad8({0x5E}));
        n.expect(0x7E5, pad8({0x26}), 3000);
    });
    auto t0 = std::chrono::steady_clock::now();
    uint8_t id = 0;
    EXPECT_EQ(lss_inquire_node_id(&id), -50);
    double ms = ms_since(t0);
    EXPECT_GE(ms, 95);
    EXPECT_LT(ms, 1000);
    t0 = std::chrono::steady_clock::now();
    // Exactly the 14 digits of a serial number, since no terminator is stored.
    char serial[14];
    EXPECT_EQ(lmt_inquire_serial_number(serial), -50);
    ms = ms_since(t0);
    EXPECT_GE(ms, 295);
    EXPECT_LT(ms, 1500);
    // Each setter returns the value given to it at the start, 100 and 300, which proves that
    // neither call changed the other's setting.
    EXPECT_EQ(lss_timeout(500), 100);
    EXPECT_EQ(lmt_timeout(500), 300);
}

// The pointer is checked before the request goes out; otherwise a slave would be asked for an
// answer with nowhere to put it.
TEST_F(CoreServices, InquireNullPointerSendsNothing) {
    ScriptedNode node([&](ScriptedNode &n) { EXPECT_TRUE(n.silent(100)); });
    EXPECT_EQ(lss_inquire_vendor_id(nullptr), -99);
    EXPECT_EQ(lss_inquire_node_id(nullptr), -99);
    EXPECT_EQ(lmt_inquire_manufacturer_name(nullptr), -99);
    EXPECT_EQ(lmt_inquire_serial_number(nullptr), -99);
    EXPECT_EQ(cop_status(nullptr, nullptr), -99);
}

// The delay is sent in milliseconds, low byte first: 100 is 64h 00h and 300 is 2Ch 01h. The call
// then blocks for twice that time, so it returns after about 200 and 600 ms.
TEST_F(CoreServices, ActivateBitTimingWaitsTwiceTheDelay) {
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(0x7E5, pad8({0x15, 0x64, 0x00}));
        n.expect(0x7E5, pad8({0x15, 0x2C, 0x01}));
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(lss_activate_bit_timing(100), 0);
    double ms = ms_since(t0);
    EXPECT_GE(ms, 195);
    EXPECT_LT(ms, 1000);
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(lmt_activate_bit_timing(300), 0);
    ms = ms_since(t0);
    EXPECT_GE(ms, 595);
    EXPECT_LT(ms, 1500);
}

TEST_F(CoreServices, LmtSendOnlyPacking) {
    // Names fill the 7 bytes behind the command byte. Serial numbers are packed two digits to a
    // byte, so 14 digits fill them as well: \"00000012345678\" becomes 00h 00h 00h 12h 34h 56h
    // 78h.
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(0x7E5, {0x01, 'M', 'a', 'k', 'e', 'r', 'A', 'B'});
        n.expect(0x7E5, {0x02, 'P', 'r', 'o', 'd', 'u', 'c', 't'});
        n.expect(0x7E5, {0x03, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78});
        n.expect(0x7E5, {0x05, 'M', 'a', 'k', 'e', 'r', 'A', 'B'});
        n.expect(0x7E5, {0x06, 'P', 'r', 'o', 'd', 'u', 'c', 't'});
        n.expect(0x7E5, {0x07, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78});
        n.expect(0x7E5, {0x08, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99});
        EXPECT_TRUE(n.silent(50));
    });
    EXPECT_EQ(lmt_switch_mode_selective("MakerAB", "Product", "00000012345678"), 0);
    // Here the digits are the numbers 0 to 9, not characters as in the switch above. The expected
    // frames show that both forms are packed alike.
    const char low[14] = {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    const char high[14] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(lmt_identify_remote_slaves("MakerAB", "Product", low, high), 0);
}

TEST_F(CoreServices, LmtNamesEndAtTheirTerminatorAndAreBlankPadded) {
    // Short strings on the heap, exactly as long as they are: nothing
    // beyond their terminator is read (the sanitizer build checks it).
    std::unique_ptr<char[]> maker(new char[3]{'A', 'B', 0});
    std::unique_ptr<char[]> product(new char[1]{0});
    std::unique_ptr<char[]> serial(new char[4]{'1', '2', '3', 0});
    // Names are filled up with blanks, so the empty product name becomes seven of them. The serial
    // number is packed from the left and filled with zeros: \"123\" gives 12h 30h and then 00h,
    // not a right-aligned 01h 23h.
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(0x7E5, {0x01, 'A', 'B', ' ', ' ', ' ', ' ', ' '});
        n.expect(0x7E5, {0x02, ' ', ' ', ' ', ' ', ' ', ' ', ' '});
        n.expect(0x7E5, {0x03, 0x12, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00});
        n.expect(0x7E5, {0x05, 'A', 'B', ' ', ' ', ' ', ' ', ' '});
        n.expect(0x7E5, {0x06, ' ', ' ', ' ', ' ', ' ', ' ', ' '});
        n.expect(0x7E5, {0x07, 0, 0, 0, 0, 0, 0, 0});
        n.expect(0x7E5, {0x08, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_TRUE(n.silent(50));
    });
    EXPECT_EQ(lmt_switch_mode_selective(maker.get(), product.get(), serial.get()), 0);
    // Fourteen zero values rather than an empty text: the identify call takes digits as numbers,
    // and both limits come out as seven zero bytes.
    const char digits[14] = {};
    EXPECT_EQ(lmt_identify_remote_slaves(maker.get(), "", digits, digits), 0);
    node.join();
}

// ---- aborts, stale answers, bounded block transfers ----------------------

// An abort frame ends the transfer whatever code it gives: code 0 is not
// the awaited answer (it used to pass as a confirmed write, or as an
// endless stream of segments for a read).
TEST_F(CoreServices, AbortWithCodeZeroIsAnAbort) {
    {
        SCOPED_TRACE("expedited write");
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(kTx, {0x2B, 0x00, 0x20, 0x01, 0x34, 0x12, 0, 0});
            n.send(kRx, abort_frame(0x2000, 1, 0));
            EXPECT_TRUE(n.silent(50));
        });
        // Returning the code as it came would be 0, which means success, so the general abort code
        // 08000000h takes its place.
        EXPECT_EQ(sdo_write_16bit(kNode, 0x2000, 1, 0x1234), 0x08000000);
    }
    {
        SCOPED_TRACE("segmented read");
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(kTx, {0x40, 0x00, 0x30, 0x02, 0, 0, 0, 0});
            // Announces 20 bytes, so the abort arrives where a segment is expected. Its first byte
            // 80h must be recognised before the frame is read as data.
            n.send(kRx, pad8({0x41, 0x00, 0x30, 0x02, 20}));
            n.expect(kTx, pad8({0x60}));
            n.send(kRx, abort_frame(0x3000, 2, 0));
            EXPECT_TRUE(n.silent(50));
        });
        uint8_t buf[32];
        int16_t length = 5;
        EXPECT_EQ(sdo_read(kNode, 0x3000, 2, &length, buf, 32), 0x08000000);
        EXPECT_EQ(length, 0);
    }
    {
        SCOPED_TRACE("block read, in the sub-block");
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(kTx, {0xA4, 0x00, 0x30, 0x02, 127, 0, 0, 0});
            n.send(kRx, {0xC6, 0x00, 0x30, 0x02, 20, 0, 0, 0});
            n.expect(kTx, pad8({0xA3}));
            n.send(kRx, {0x01, 1, 2, 3, 4, 5, 6, 7});
            // Within a sub-block the first byte is a segment number from 1 to 127, with 80h added
            // on the last one. A plain 80h would be segment 0, which does not exist, so it can
            // only be the abort.
            n.send(kRx, abort_frame(0x3000, 2, 0));
            EXPECT_TRUE(n.silent(50));
        });
        uint8_t buf[32];
        uint32_t length = 5;
        EXPECT_EQ(sdo_block_read(kNode, 0x3000, 2, &length, buf, 32, nullptr, nullptr), 0x08000000);
        EXPECT_EQ(length, 0u);
    }
}

// A node that keeps sending segments without ever marking the last one:
// well past the buffer the read gives up with abort 05040005h and -60.
TEST_F(CoreServices, SegmentedUploadThatNeverEndsIsBounded) {
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(kTx, {0x40, 0x00, 0x30, 0x02, 0, 0, 0, 0});
        n.send(kRx, pad8({0x40, 0x00, 0x30, 0x02}));
        // 20000 is the script's own limit, far beyond what 8 bytes need. UploadLongerThanBuffer
        // sets the other side: 5000 segments into 10 bytes must still succeed, so the client's
        // bound has to lie between the two.
        for (int i = 0; i < 20000; ++i) {
            const fcan_frame f = n.next();
            if (f.data[0] == 0x80) {
                EXPECT_EQ(Bytes(f.data, f.data + 8), abort_frame(0x3000, 2, 0x05040005));
                return;
            }
            // Repeats the toggle of the request and leaves bit 0 clear, so each segment is correct
            // in itself and only the missing end can stop the transfer.
            n.send(kRx, {uint8_t(f.data[0] & 0x10), 1, 2, 3, 4, 5, 6, 7});
        }
        ADD_FAILURE() << "the client kept asking";
    });
    uint8_t buf[8];
    int16_t length = 0;
    EXPECT_EQ(sdo_read(kNode, 0x3000, 2, &length, buf, 8), -60);
    EXPECT_EQ(length, 0);
    node.join();
}

// Answers of the node to someone else's transfer, piled up while this
// master sat idle, are not taken for the answers of its next service, and
// do not push them out.
TEST_F(CoreServices, StaleAnswersDoNotDisturbTheNextTransfer) {
    {
        BusPort other;
        // Leaves 1000 segments and 7 acknowledgements on 585h before the transfer starts. The
        // frames with A2h look just like the answers that the block download below waits for, so
        // taking one of them would confirm data that was not sent.
        for (int i = 0; i < 1000; ++i) {
            other.send(kRx, {uint8_t(i % 127 + 1), 1, 2, 3, 4, 5, 6, 7}); // sub-block segments
            if (i % 127 == 126) other.send(kRx, pad8({0xA2, 127, 127}));  // their acks
        }
    }
    const Bytes value = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    ScriptedNode node([&](ScriptedNode &n) {
        n.expect(kTx, {0xC6, 0x00, 0x20, 0x01, 9, 0, 0, 0});
        n.send(kRx, {0xA4, 0x00, 0x20, 0x01, 127, 0, 0, 0});
        n.expect(kTx, {0x01, 10, 20, 30, 40, 50, 60, 70});
        // 82h is segment 2 with the end flag 80h. The 9 bytes split into 7 and 2, and the rest of
        // the frame is zero.
        n.expect(kTx, {0x82, 80, 90, 0, 0, 0, 0, 0});
        n.send(kRx, pad8({0xA2, 2, 127}));
        const fcan_frame end = n.next();
        // The end request states how many bytes of the last segment are unused: 7 - 2 = 5, so C1h
        // | 14h = D5h. Only this byte is compared, not the rest of the frame.
        EXPECT_EQ(end.data[0], 0xC1 | (5 << 2));
        n.send(kRx, pad8({0xA1}));
        EXPECT_TRUE(n.silent(50));
    });
    EXPECT_EQ(
        sdo_block_write(kNode, 0x2000, 1, uint32_t(value.size()), value.data(), nullptr, nullptr),
        0);
    node.join();
    // What arrived before the service is in the queue, not lost.
    int32_t id = 0;
    int16_t len = 0;
    uint8_t data[8];
    ASSERT_EQ(cop_queue_read(&id, &len, data), 0);
    EXPECT_EQ(uint32_t(id), kRx);
}

// A server that refuses block transfer may name another object in its
// abort (python-canopen's LocalNode names the last one it served): during
// the block initiate that abort is the answer, not a foreign frame to skip.
TEST_F(CoreServices, BlockInitiateAbortNamingAnotherObjectIsTheAnswer) {
    {
        // The transfer is for 2000h, the abort names 1018h. ForeignInitiateAnswersAreSkipped
        // demands the opposite for a normal upload, so the two rules must not be merged. Skipping
        // the abort here would end in a time-out instead of the server's code.
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(kTx, {0xC6, 0x00, 0x20, 0x01, 3, 0, 0, 0});
            n.send(kRx, abort_frame(0x1018, 1, 0x05040001));
            EXPECT_TRUE(n.silent(50));
        });
        const uint8_t value[3] = {1, 2, 3};
        EXPECT_EQ(sdo_block_write(kNode, 0x2000, 1, 3, value, nullptr, nullptr), 0x05040001);
    }
    {
        // The same rule for the block upload, whose initiate has its own request and answer.
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(kTx, {0xA4, 0x00, 0x20, 0x01, 127, 0, 0, 0});
            n.send(kRx, abort_frame(0x1018, 1, 0x05040001));
            EXPECT_TRUE(n.silent(50));
        });
        uint8_t buf[8];
        uint32_t length = 0;
        EXPECT_EQ(sdo_block_read(kNode, 0x2000, 1, &length, buf, 8, nullptr, nullptr), 0x05040001);
    }
}

int32_t cancel_at_once(uint32_t, uint32_t, void *calls) {
    // The last argument is the pointer that the caller gave to sdo_block_read. Counting through it
    // shows how often the callback ran; a return value other than 0 asks for the transfer to be
    // cancelled.
    ++*static_cast<int *>(calls);
    return 1;
}

// Servers that would keep a block transfer going for ever: each ends with
// the client's abort, which is also the result.
TEST_F(CoreServices, BlockTransfersAreBounded) {
    {
        SCOPED_TRACE("upload: the server repeats segment 2");
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(kTx, {0xA4, 0x00, 0x30, 0x02, 127, 0, 0, 0});
            n.send(kRx, {0xC6, 0x00, 0x30, 0x02, 0x00, 0x10, 0, 0});
            n.expect(kTx, pad8({0xA3}));
            n.send(kRx, {0x01, 1, 2, 3, 4, 5, 6, 7});
            // The first of these continues the sequence after segment 1, the other 299 repeat its
            // number. Abort 05040003h must be the next frame from the client, with no
            // acknowledgement before it.
            for (int i = 0; i < 300; ++i) n.send(kRx, {0x02, 1, 2, 3, 4, 5, 6, 7});
            n.expect(kTx, abort_frame(0x3000, 2, 0x05040003));
        });
        std::vector<uint8_t> buf(0x1000);
        uint32_t length = 0;
        EXPECT_EQ(sdo_block_read(kNode, 0x3000, 2, &length, buf.data(), uint32_t(buf.size()),
                                 nullptr, nullptr),
                  0x05040003);
        node.join();
    }
    {
        SCOPED_TRACE("download: the server acknowledges no segment");
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(kTx, {0xC6, 0x00, 0x20, 0x01, 100, 0, 0, 0});
            n.send(kRx, {0xA4, 0x00, 0x20, 0x01, 4, 0, 0, 0});
            // 100 bytes need 15 segments, but the server asks for 4 at a time and confirms 0, so
            // the client has to repeat the same four. It must give up with 05040000h within these
            // 40 rounds.
            for (int round = 0; round < 40; ++round) {
                fcan_frame f = n.next();
                // Segment numbers start at 1, so a first byte of exactly 80h is the client's abort
                // and not a segment.
                if (f.data[0] == 0x80) {
                    EXPECT_EQ(Bytes(f.data, f.data + 8), abort_frame(0x2000, 1, 0x05040000));
                    return;
                }
                while ((f.data[0] & 0x7F) != 4) f = n.next();
                // A2h with 0 means that no segment was received in order; the 4 keeps the
                // sub-block size for the next round.
                n.send(kRx, pad8({0xA2, 0, 4}));
            }
            ADD_FAILURE() << "the client kept sending";
        });
        const Bytes value(100, 0x55);
        EXPECT_EQ(sdo_block_write(kNode, 0x2000, 1, uint32_t(value.size()), value.data(), nullptr,
                                  nullptr),
                  0x05040000);
        node.join();
    }
    {
        SCOPED_TRACE("upload: a cancel while the server says nothing");
        // Long enough to separate the two ways out: the script waits only 2500 ms for the abort,
        // so a client that looked at the callback only after its time-out would fail.
        sdo_timeout(5000);
        ScriptedNode node([&](ScriptedNode &n) {
            n.expect(kTx, {0xA4, 0x00, 0x30, 0x02, 127, 0, 0, 0});
            n.send(kRx, {0xC6, 0x00, 0x30, 0x02, 0x00, 0x10, 0, 0});
            n.expect(kTx, pad8({0xA3}));
            n.send(kRx, {0x01, 1, 2, 3, 4, 5, 6, 7});
            // Well before the time-out of 5 s.
            n.expect(kTx, abort_frame(0x3000, 2, 0x08000021), 2500);
        });
        std::vector<uint8_t> buf(0x1000);
        uint32_t length = 0;
        int calls = 0;
        EXPECT_EQ(sdo_block_read(kNode, 0x3000, 2, &length, buf.data(), uint32_t(buf.size()),
                                 cancel_at_once, &calls),
                  0x08000021);
        // After the callback has asked to cancel, it is not called again.
        EXPECT_EQ(calls, 1);
        node.join();
    }
}

// ---- LSS fastscan -----------------------------------------------------

// A non-configured LSS slave played by a script: it answers fastscan probes
// `delay_ms` late, `copies` times (two devices with one identity), or every
// probe whatever it asks; in configuration state it answers the inquiries.
// The script ends when the master has been silent for 400 ms.
struct LssSlave {
    // Vendor, product code, revision and serial number, in the order in which the scan and the
    // inquiries 5Ah to 5Dh use them.
    uint32_t id[4];
    int delay_ms = 0;
    int copies = 1;
    bool every_probe = false;
};

// Plays the slave in one loop: send the answers that are due, wait for a frame, work out its
// answer and put it on the list with its time. word is the identity word being scanned, and config
// tells whether the slave has been selected; it then ignores probes and answers inquiries.
void play_lss_slave(ScriptedNode &n, const LssSlave &s) {
    using clock = std::chrono::steady_clock;
    // Answers wait here instead of in a sleep, so the slave keeps reading probes meanwhile. That
    // is how an answer can arrive in the window of a later probe.
    std::vector<std::pair<clock::time_point, Bytes>> due;
    uint8_t word = 0;
    bool config = false;
    for (;;) {
        for (auto it = due.begin(); it != due.end();) {
            if (it->first > clock::now()) {
                ++it;
                continue;
            }
            for (int c = 0; c < s.copies; ++c) n.send(0x7E4, it->second);
            it = due.erase(it);
        }
        // With answers pending it waits just 2 ms, to send them close to their time; with none,
        // 400 ms of silence end the script. If silent() returns false, a frame has come in and is
        // the last entry of received.
        if (n.silent(due.empty() ? 400 : 2)) {
            if (due.empty()) return;
            continue;
        }
        const fcan_frame f = n.received.back();
        if (f.id != 0x7E5 || f.len != 8) continue;
        const uint8_t *d = f.data;
        Bytes answer;
        if (d[0] == 0x51 && !config) {
            // The number under test comes low byte first in bytes 1 to 4; bytes 5 to 7 give the
            // bit position, the word scanned and the word to go on with.
            const uint32_t idn =
                uint32_t(d[1]) | uint32_t(d[2]) << 8 | uint32_t(d[3]) << 16 | uint32_t(d[4]) << 24;
            const uint8_t bit = d[5], sub = d[6], next = d[7];
            if (s.every_probe) {
                answer = pad8({0x4F});
            } else if (bit == 0x80) {
                // Bit position 80h starts a scan. Each slave that is not yet selected answers and
                // goes back to word 0.
                word = 0;
                answer = pad8({0x4F});
            } else if (bit <= 31 && sub == word && next < 4 &&
                       ((idn ^ s.id[sub]) & (0xFFFFFFFFu << bit)) == 0) {
                // The probe matches if all bits from position bit upwards agree. For the word 30h
                // and the number 20h, bit 5 matches, because the difference 10h lies below it; bit
                // 4 does not, and the slave stays silent.
                answer = pad8({0x4F});
                // At bit 0 the whole word has been confirmed. The slave moves on to the word named
                // by next; if that is lower than the current one, as after word 3, the identity is
                // complete and the slave is selected.
                if (bit == 0) {
                    if (next < sub) config = true;
                    word = next;
                }
            }
        } else if (config && d[0] >= 0x5A && d[0] <= 0x5D) {
            const uint32_t v = s.id[d[0] - 0x5A];
            answer = {d[0], uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24), 0,
                      0,    0};
        } else if (config && d[0] == 0x5E) {
            // FFh is the node-id of a device that has none yet.
            answer = pad8({0x5E, 0xFF});
        } else if (d[0] == 0x04 && d[1] == 0) {
            config = false;
        }
        if (!answer.empty())
            due.push_back({clock::now() + std::chrono::milliseconds(s.delay_ms), answer});
    }
}

// Answers later than the probe's window are not taken for the next probe's:
// the identity is confirmed, a word that fails is scanned again with a
// longer window, and the identity is read back.  Two devices with one
// identity are told apart from one.
TEST_F(CoreServices, FastscanTiesAnswersToTheirProbes) {
    // The two identities differ only in the lowest bit of the last word, so the slaves answer
    // alike until the very end of the scan. With both on the bus the scan is expected to find the
    // smaller one, a.
    const uint32_t a[4] = {0x00FE0001, 0x404, 0x00010002, 0x30};
    const uint32_t b[4] = {0x00FE0001, 0x404, 0x00010002, 0x31};
    struct Case {
        const char *name;
        std::vector<LssSlave> slaves;
        int32_t result;
        // Points to a or b above. The identity is compared for the failing case too, so id must be
        // filled in even when the result is -71.
        const uint32_t *found;
    };
    const std::vector<Case> cases = {
        {"one slave, 15 ms late", {{{a[0], a[1], a[2], a[3]}, 15}}, 0, a},
        {"the bigger one late", {{{a[0], a[1], a[2], a[3]}}, {{b[0], b[1], b[2], b[3]}, 15}}, 0, a},
        {"two devices, one identity", {{{b[0], b[1], b[2], b[3]}, 0, 2}}, -71, b},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<ScriptedNode>> nodes;
        // The script takes its own copy of s, as it runs on in parallel. Each slave is a separate
        // node, so their answers can overlap as those of real devices would.
        for (const LssSlave &s : c.slaves)
            nodes.push_back(
                std::make_unique<ScriptedNode>([s](ScriptedNode &n) { play_lss_slave(n, s); }));
        uint32_t id[4] = {};
        uint32_t probes = 0;
        // The window is 10 ms, so an answer delayed by 15 ms arrives when the next probe may
        // already be out.
        EXPECT_EQ(lss_fastscan(10, id, &probes), c.result);
        EXPECT_EQ(std::vector<uint32_t>(id, id + 4), std::vector<uint32_t>(c.found, c.found + 4));
        // 133 is the count of a scan without repeats, as the next test shows. Words that are
        // scanned again add to it, so only the lower limit is fixed.
        EXPECT_GE(probes, 133u);
        for (auto &n : nodes) n->join();
    }
}

// A device that answers every probe gives 0/0/0/0 and no failure: it is the
// caller who sees the same identity again.  The scan ends.
TEST_F(CoreServices, FastscanWithADeviceAnsweringEveryProbeEnds) {
    LssSlave s{{1, 2, 3, 4}};
    // With this flag the script does not reach the code that selects the slave, so the inquiries
    // stay unanswered; the scan must return 0 all the same.
    s.every_probe = true;
    ScriptedNode node([s](ScriptedNode &n) { play_lss_slave(n, s); });
    uint32_t id[4] = {9, 9, 9, 9};
    uint32_t probes = 0;
    EXPECT_EQ(lss_fastscan(10, id, &probes), 0);
    // Each probe for a 0 bit is answered, so all 128 bits come out as 0. The start value 9 proves
    // that the zeros were written.
    EXPECT_EQ(std::vector<uint32_t>(id, id + 4), std::vector<uint32_t>(4, 0));
    EXPECT_EQ(probes, 133u);
    node.join();
}

// Uses no fixture: the version texts have to be available without an initialised core.
TEST(CoreServiceVersions, Texts) {
    for (const char *t : {sdo_version(), lss_version(), lmt_version()}) {
        ASSERT_NE(t, nullptr);
        EXPECT_GT(strlen(t), 4u);
    }
}

} // namespace
