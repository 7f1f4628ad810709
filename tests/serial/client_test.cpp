// serialgatedrv in-process: frame encoding, the port layer on pseudo-
// terminals, the frame protocol and the services against a scripted
// converter.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "gateways/serial/brisk.h"
#include "gateways/serial/brisk_proto.h"
#include "gateways/serial/frame_codec.h"
#include "gateways/serial/protocol.h"
#include "gateways/serial/serial_port.h"
#include "tests/serial/scripted_converter.h"

namespace {

// Literal bytes check the frame encoder, a pseudo-terminal checks the port layer, and a scripted
// converter checks the frame protocol and the services on top of it. A test queues the converter's
// answers, calls the client, then compares results, error codes and what the converter recorded
// from the line. The fixtures name the pseudo-terminal in an environment variable before the port
// is opened, and release port and variable afterwards, because the client's port, timeouts and
// repeat count are shared by the whole process.
Bytes encode(const Bytes &payload) {
    uint8_t frame[BRISK_FRAME_MAX];
    return Bytes(frame, frame + brisk_frame_encode(payload.data(), payload.size(), frame));
}

using Clock = std::chrono::steady_clock;
// Rounds down to whole milliseconds on a clock that wall-clock changes do not move.
long long ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// ---- frame encoding ----

TEST(FrameCodec, CheckValueAndFramesOnTheLine) {
    const char *check = "123456789";
    // 29B1h is the well-known check value of the CRC-16 with polynomial 1021h and start value
    // FFFFh, so a wrong polynomial, start value or bit order shows here first.
    EXPECT_EQ(brisk_crc(reinterpret_cast<const uint8_t *>(check), 9), 0x29B1);
    struct Case {
        Bytes payload, frame;
    } cases[] = {
        {{0xF1}, {0x02, 0xF1, 0x03, 0xB2, 0x6F}},
        {{0x40, 0x05}, {0x02, 0x40, 0x05, 0x03, 0xBB, 0x93}},
    };
    // A frame is 02h, the payload, 03h, then the CRC with its high byte first: payload F1h gives
    // 02 F1 03 B2 6F.
    for (const Case &c : cases) EXPECT_EQ(encode(c.payload), c.frame);
    // Both escapes; DLE and the escaped byte enter the CRC as sent.
    const Bytes escaped = encode({0x03, 0x10, 0x02});
    // Payload 03 10 02 becomes 10 03, 10 10 and a plain 02: the end byte and the escape byte get a
    // 10h in front, the start byte does not.
    const Bytes body = {0x02, 0x10, 0x03, 0x10, 0x10, 0x02, 0x03};
    ASSERT_EQ(escaped.size(), body.size() + 2);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), escaped.begin()));
    // The CRC covers the start and end bytes too. With a body of 7 bytes it sits at indexes 7 and
    // 8.
    const uint16_t crc = brisk_crc(body.data(), body.size());
    EXPECT_EQ(escaped[7], crc >> 8);
    EXPECT_EQ(escaped[8], crc & 0xFF);
}

// ---- port layer ----

class PortLayer : public ::testing::Test {
protected:
    // An empty configuration name keeps the machine's own file out of the test. Slots count from 0
    // and COM names from 1, so slot 1 is COM2.
    void SetUp() override {
        setenv("FERRULE_SERIAL_CONF", "", 1);
        setenv("FERRULE_COM2", peer.path().c_str(), 1);
    }
    // Closes both slots even if an assertion ended the test early; closing a slot that is not open
    // just returns false.
    void TearDown() override {
        sio_close(1);
        sio_close(2);
        unsetenv("FERRULE_COM2");
        unsetenv("FERRULE_COM3");
    }
    // GoogleTest builds a new fixture for each test, so each one gets its own converter, in place
    // before SetUp asks for its path.
    ScriptedConverter peer;
};

TEST_F(PortLayer, OpenRulesAndExclusiveUse) {
    // Valid slots are 0 to 8, that is COM1 to COM9; these two calls sit just outside either end.
    EXPECT_FALSE(sio_open(-1, 57600));
    EXPECT_FALSE(sio_open(9, 57600));
    EXPECT_FALSE(sio_open(1, 12345)); // no termios speed for that rate
    ASSERT_TRUE(sio_open(1, 57600));
    EXPECT_FALSE(sio_open(1, 57600)); // already open
    setenv("FERRULE_COM3", peer.path().c_str(), 1);
    EXPECT_FALSE(sio_open(2, 57600)); // the same device through another slot
    // A direct open, past the port layer. If exclusive use already refuses it there is nothing
    // more to check. O_NOCTTY keeps the terminal from becoming the process's controlling one.
    const int fd = open(peer.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) { // TIOCEXCL lets privileged openers through: the lock must not
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        close(fd);
    }
    EXPECT_TRUE(sio_close(1));
    EXPECT_FALSE(sio_close(1));
    // COM3 still names the same device, so success here shows that closing slot 1 released both
    // the exclusive mode and the lock.
    EXPECT_TRUE(sio_open(2, 115200)); // free again
}

TEST_F(PortLayer, ReadsNeverBlockAndPurgeDropsWhatArrived) {
    ASSERT_TRUE(sio_open(1, 57600));
    uint8_t b = 0;
    const auto t0 = Clock::now();
    EXPECT_FALSE(sio_read_byte(1, &b));
    EXPECT_LT(ms_since(t0), 50);
    peer.push({0x11, 0x22});
    // Reads do not wait, so the pushed bytes need time to cross the pseudo-terminal first. The
    // same holds for the later pauses of 20 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(sio_read_byte(1, &b));
    EXPECT_EQ(b, 0x11);
    peer.push({0x33});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // 22h was left over from the first push, since a read takes one byte. The purge must drop it
    // together with the newer 33h.
    EXPECT_TRUE(sio_purge(1));
    EXPECT_FALSE(sio_read_byte(1, &b)); // 22h and 33h are gone
    ASSERT_TRUE(sio_write_byte(1, 0x44));
    EXPECT_TRUE(peer.line_ends_with(0x44));
}

TEST_F(PortLayer, Deadlines) {
    // A closed slot counts as expired, so a loop that polls the timer ends instead of spinning on
    // a port that is gone.
    EXPECT_TRUE(sio_timer_expired(1)); // closed slot
    ASSERT_TRUE(sio_open(1, 57600));
    ASSERT_TRUE(sio_timer_start(1, 0));
    EXPECT_TRUE(sio_timer_expired(1));
    ASSERT_TRUE(sio_timer_start(1, 100));
    EXPECT_FALSE(sio_timer_expired(1));
    uint8_t b;
    const auto t0 = Clock::now();
    EXPECT_FALSE(sio_wait_byte(1, &b)); // sleeps until the deadline
    // The deadline runs from sio_timer_start, slightly before t0 is taken, so the measured wait
    // can come out a little under 100 ms.
    EXPECT_GE(ms_since(t0), 95);
    EXPECT_TRUE(sio_timer_expired(1));
    // A byte that is there is taken even after the deadline.
    peer.push({0x5A});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The deadline from the step above has already passed and is deliberately not restarted.
    ASSERT_TRUE(sio_wait_byte(1, &b));
    EXPECT_EQ(b, 0x5A);
}

TEST(PortDevices, EnvironmentThenFileThenDefault) {
    char dir[] = "/tmp/ferrule-serial-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string conf = std::string(dir) + "/serial.conf";
    // Covers a comment line, blanks and a trailing comment around a value, a lower-case name
    // without blanks, a name with no value, and a line that makes no sense. The last two must not
    // stop the lines before them from being used.
    std::ofstream(conf) << "# adapters\nCOM4 = /dev/ttyUSB0   # the USB one\ncom5=/dev/pts/9\n"
                           "COM6\nnot a line\n";
    setenv("FERRULE_SERIAL_CONF", conf.c_str(), 1);
    // The environment outranks the file, so a variable inherited from the caller would hide the
    // entries under test.
    unsetenv("FERRULE_COM4");
    unsetenv("FERRULE_COM5");
    char path[256];
    ASSERT_TRUE(sio_device(3, path, sizeof path));
    EXPECT_STREQ(path, "/dev/ttyUSB0");
    ASSERT_TRUE(sio_device(4, path, sizeof path));
    EXPECT_STREQ(path, "/dev/pts/9");
    // COM6 stands in the file without a value, so slot 5 falls back to its default. The default's
    // number is the slot, not the COM number: COM6 is ttyS5.
    ASSERT_TRUE(sio_device(5, path, sizeof path));
    EXPECT_STREQ(path, "/dev/ttyS5");
    // The file still names ttyUSB0 for COM4; the variable must win over it.
    setenv("FERRULE_COM4", "/dev/pts/3", 1);
    ASSERT_TRUE(sio_device(3, path, sizeof path));
    EXPECT_STREQ(path, "/dev/pts/3");
    setenv("FERRULE_SERIAL_CONF", "", 1); // no file at all
    unsetenv("FERRULE_COM4");
    ASSERT_TRUE(sio_device(3, path, sizeof path));
    EXPECT_STREQ(path, "/dev/ttyS3");
    EXPECT_FALSE(sio_device(9, path, sizeof path));
    unlink(conf.c_str());
    rmdir(dir);
}

// ---- frame protocol and services against a scripted converter ----

class Client : public ::testing::Test {
protected:
    // Port index 0 is COM1. One attempt and a 100 ms timeout are the baseline that the tests
    // counting enquiries, measuring time or reading back settings start from.
    void SetUp() override {
        setenv("FERRULE_SERIAL_CONF", "", 1);
        setenv("FERRULE_COM1", peer.path().c_str(), 1);
        ASSERT_TRUE(BriskInitialize(0, 57600));
        BriskSetCommRepeat(1);
        BriskSetCommTimeout(100);
    }
    // The port has to be given up here, because the next test opens the same index on a new
    // pseudo-terminal.
    void TearDown() override {
        BriskSetCommRepeat(1);
        BriskTerminate();
        unsetenv("FERRULE_COM1");
    }
    ScriptedConverter peer;
};

TEST_F(Client, RequestFrameAndEnquiryOnTheLine) {
    // Answers are used in order: the first replies to the request frame, the second to the enquiry
    // that fetches the result.
    peer.script({ack(), reply({0x00, 0x2C})});
    uint8_t status = 0;
    ASSERT_TRUE(BriskGetCANStatus(&status));
    EXPECT_EQ(status, 0x2C);
    // Checked before the line is copied, since the last byte sent can still be on its way to the
    // converter when the service returns.
    ASSERT_TRUE(peer.line_ends_with(BRISK_EOT));
    const Bytes line = peer.line();
    const Bytes frame = {0x02, 0xF1, 0x03, 0xB2, 0x6F};
    // std::equal below reads five bytes from the line, so a shorter recording has to stop the test
    // here.
    ASSERT_GE(line.size(), frame.size());
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), line.begin()));
    EXPECT_EQ(peer.enquiries(), 1);
}

// Every exchange ends with EOT on the line, also when the next exchange
// follows at once and starts with a purge: a purge drops what came in, never
// what was sent.  On a pseudo-terminal a byte the other end has not read yet
// is still in the kernel, where a purge of the output used to find it.
TEST_F(Client, EveryExchangeEndsWithItsEotOnTheLine) {
    constexpr int kServices = 200;
    std::vector<Bytes> answers;
    for (int i = 0; i < kServices; ++i) {
        answers.push_back(ack());
        answers.push_back(reply({0x00, 0x2C}));
    }
    // All 400 answers are queued up front, so the services run back to back and each purge closely
    // follows the EOT of the exchange before it.
    peer.script(answers);
    for (int i = 0; i < kServices; ++i) {
        uint8_t status = 0;
        ASSERT_TRUE(BriskGetCANStatus(&status)) << i;
    }
    ASSERT_TRUE(peer.line_ends_with(BRISK_EOT));
    // Request frame, EOT, ENQ, EOT: nothing lost, nothing added.
    const Bytes one = {0x02, 0xF1, 0x03, 0xB2, 0x6F, BRISK_EOT, BRISK_ENQ, BRISK_EOT};
    Bytes all;
    for (int i = 0; i < kServices; ++i) all.insert(all.end(), one.begin(), one.end());
    const Bytes line = peer.line();
    // Each service sends two EOTs, one after the request and one after the reply, so 200 services
    // make 400. The count shows how many were lost; the comparison below also catches wrong order
    // and extra bytes.
    EXPECT_EQ(std::count(line.begin(), line.end(), BRISK_EOT), 2 * kServices);
    EXPECT_TRUE(line == all);
}

TEST_F(Client, NegativeAcknowledgeIsRepeatedByTheRepeatCount) {
    // The repeat count is the total number of attempts, not the extra ones: 1 gives one request
    // frame, 3 gives three.
    for (int32_t repeat : {1, 3}) {
        BriskSetCommRepeat(repeat);
        // The converter's request list keeps growing over the test, so each round looks at the
        // difference.
        const size_t before = peer.requests().size();
        peer.script({nak(), nak(), nak()});
        EXPECT_FALSE(frame_send(Bytes{0x40, 0x05}.data(), 2));
        EXPECT_EQ(frame_error(), BRISK_FRAME_REJECTED);
        // A rejected exchange is closed with EOT as well.
        EXPECT_TRUE(peer.line_ends_with(BRISK_EOT));
        EXPECT_EQ(peer.requests().size() - before, size_t(repeat)) << "repeat " << repeat;
    }
}

TEST_F(Client, ReplyErrors) {
    uint8_t buf[BRISK_PAYLOAD_MAX];
    // Starts at a value no reply can give, so the 0 found after the failure must have been written
    // by frame_receive.
    int32_t count = -1;
    // CRC bytes swapped: -2 once every attempt has seen it.
    Bytes swapped = reply({0x00, 0x01});
    std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
    BriskSetCommRepeat(2);
    peer.script({swapped, swapped});
    EXPECT_FALSE(frame_receive(buf, &count, sizeof buf));
    EXPECT_EQ(frame_error(), BRISK_FRAME_CRC);
    EXPECT_EQ(count, 0);
    // Enquiries add up over the test: two attempts here, and one more for the oversized reply
    // below makes 3.
    EXPECT_EQ(peer.enquiries(), 2);
    // 264 payload bytes into 263: -9 at once, whatever the repeat count.
    BriskSetCommRepeat(3);
    // The second copy would answer a mistaken retry, which the enquiry count would then reveal.
    // The next script displaces it unused.
    peer.script({reply(Bytes(264, 0x03)), reply(Bytes(264, 0x03))});
    EXPECT_FALSE(frame_receive(buf, &count, sizeof buf));
    EXPECT_EQ(frame_error(), BRISK_FRAME_OVERRUN);
    EXPECT_EQ(peer.enquiries(), 3);
    // 263 bytes, the longest reply, fit.
    peer.script({reply(Bytes(263, 0x10))});
    // Each 10h is escaped, so 263 payload bytes take 526 on the line. The limit therefore applies
    // to decoded bytes, not to bytes received.
    ASSERT_TRUE(frame_receive(buf, &count, sizeof buf));
    EXPECT_EQ(count, 263);
    EXPECT_EQ(buf[262], 0x10);
    // Another byte where STX was due; nothing at all.
    BriskSetCommRepeat(1);
    // One answer for each of the two calls: 41h fails the first as unexpected, and silence makes
    // the second run into the 100 ms timeout from SetUp.
    peer.script({Bytes{0x41}, silence()});
    EXPECT_FALSE(frame_receive(buf, &count, sizeof buf));
    EXPECT_EQ(frame_error(), BRISK_FRAME_UNEXPECTED);
    const auto t0 = Clock::now();
    EXPECT_FALSE(frame_receive(buf, &count, sizeof buf));
    EXPECT_EQ(frame_error(), BRISK_FRAME_TIMEOUT);
    EXPECT_GE(ms_since(t0), 95);
}

TEST_F(Client, SettersKeepTheirValueForZero) {
    // Each setter returns the value that was in force before. The third call still gets 250, which
    // shows that the 0 before it was not stored.
    EXPECT_EQ(BriskSetCommTimeout(250), 100);
    EXPECT_EQ(BriskSetCommTimeout(0), 250);
    EXPECT_EQ(BriskSetCommTimeout(100), 250);
    EXPECT_EQ(BriskSetCommRepeat(4), 1);
    EXPECT_EQ(BriskSetCommRepeat(0), 4);
    // Getting 4 here proves that the preceding 0 left the repeat count alone.
    EXPECT_EQ(BriskSetCommRepeat(-2), 4);
}

TEST_F(Client, ReadUnsigned8PayloadAndReply) {
    // The reply is status 0, then the echoed node, index and subindex, then the value. The index
    // travels low byte first, so 1018h appears as 18 10.
    peer.script({ack(), reply({0x00, 0x05, 0x18, 0x10, 0x01, 0x2A})});
    uint8_t v = 0;
    ASSERT_TRUE(BriskReadUnsigned8(5, 0x1018, 1, &v));
    EXPECT_EQ(v, 0x2A);
    EXPECT_EQ(BriskGetLastError(), 0);
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0], (Bytes{0x3B, 0x05, 0x18, 0x10, 0x01}));
}

// The first reply byte is the status, read as signed when the converter itself reports an error:
// FBh is 251 - 256 = -5. A successful write reply has exactly 5 bytes, so 4 or 6 give -102, as
// does a lone status with a byte after it. The order of the cases matters: the abort code of the
// first, 00 00 02 06 read as 06020000h, has to survive the failures that carry none and is cleared
// by the success at the end.
TEST_F(Client, ReplyEvaluation) {
    struct Case {
        const char *what;
        Bytes reply;
        int32_t ok, error;
        uint32_t abort;
    } cases[] = {
        {"abort", {0x04, 0x05, 0x00, 0x20, 0x00, 0x00, 0x00, 0x02, 0x06}, 0, 4, 0x06020000},
        {"converter status FBh", {0xFB}, 0, -5, 0x06020000},
        {"short success", {0x00, 0x05, 0x00, 0x20}, 0, -102, 0x06020000},
        {"long success", {0x00, 0x05, 0x00, 0x20, 0x00, 0x00}, 0, -102, 0x06020000},
        {"status with two bytes", {0xFB, 0x00}, 0, -102, 0x06020000},
        {"success", {0x00, 0x05, 0x00, 0x20, 0x00}, 1, 0, 0},
    };
    for (const Case &c : cases) {
        peer.script({ack(), reply(c.reply)});
        EXPECT_EQ(BriskWriteUnsigned16(5, 0x2000, 0, 0x1234), c.ok) << c.what;
        EXPECT_EQ(BriskGetLastError(), c.error) << c.what;
        EXPECT_EQ(BriskGetLastAbort(), c.abort) << c.what;
    }
    // The value goes out low byte first: 1234h as 34 12.
    EXPECT_EQ(peer.requests().back(), (Bytes{0x3C, 0x05, 0x00, 0x20, 0x00, 0x34, 0x12}));
}

TEST_F(Client, OutValuesOnlyOnSuccess) {
    // A recognisable value that must still be there after the failure. CEh is 206 - 256 = -50.
    uint32_t v = 0xDEADBEEF;
    peer.script({ack(), reply({0xCE})});
    EXPECT_FALSE(BriskLSSInquireVendorId(&v));
    EXPECT_EQ(BriskGetLastError(), -50);
    EXPECT_EQ(v, 0xDEADBEEFu);
    // A slave error hands its code over; success clears it.
    uint8_t code = 0xEE;
    // The first reply reports slave error 1 with code 7. The second is a success whose extra byte
    // 0Ch echoes node 12, and that byte must not end up in code.
    peer.script({ack(), reply({0x01, 0x07}), ack(), reply({0x00, 0x0C})});
    EXPECT_FALSE(BriskLSSConfigureNodeId(12, &code));
    EXPECT_EQ(BriskGetLastError(), 1);
    EXPECT_EQ(code, 7);
    EXPECT_TRUE(BriskLSSConfigureNodeId(12, &code));
    EXPECT_EQ(code, 0);
}

TEST_F(Client, DomainLengthsAndCopies) {
    // 257 bytes are refused before anything is sent; 256 make a 263-byte payload.
    Bytes data(257, 0xA5);
    // The empty line proves that the length check comes before any traffic. Seven bytes precede
    // the data, so 256 data bytes fill the 263-byte payload limit and 257 would exceed it.
    EXPECT_FALSE(BriskWriteSDO(5, 0x2200, 0, 257, data.data()));
    EXPECT_EQ(BriskGetLastError(), -999);
    EXPECT_TRUE(peer.line().empty());
    peer.script({ack(), reply({0x00, 0x05, 0x00, 0x22, 0x00})});
    ASSERT_TRUE(BriskWriteSDO(5, 0x2200, 0, 256, data.data()));
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0].size(), 263u);
    // Read: the length as the converter says, the copy bounded by the
    // buffer and by the bytes present.
    Bytes r = {0x00, 0x05, 0x00, 0x22, 0x00, 0x0A, 0x00, 'a', 'b', 'c', 'd'};
    // The reply announces 0Ah = 10 bytes but carries four.
    peer.script({ack(), reply(r), ack(), reply(r)});
    uint8_t buf[8];
    std::memset(buf, '-', sizeof buf);
    int16_t len = 0;
    // The returned length is what the converter announced, not what was copied: with room for 2
    // bytes it is still 10 while only "ab" is written. A caller must not read len bytes from the
    // buffer.
    ASSERT_TRUE(BriskReadSDO(5, 0x2200, 0, &len, buf, 2));
    EXPECT_EQ(len, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 3), "ab-");
    // Now the buffer has room for 8, and the copy stops at the four bytes present, leaving the
    // fifth untouched.
    ASSERT_TRUE(BriskReadSDO(5, 0x2200, 0, &len, buf, sizeof buf));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 5), "abcd-");
}

// The calls run while the array is being built, before the loop looks at their results, so the
// error code checked afterwards is that of the last call alone. The selective LMT switch wants 7,
// 7 and 14 characters; the cases are one short, one too long and null.
TEST_F(Client, ArgumentChecksSendNothing) {
    uint8_t d[8] = {};
    int16_t len = 0;
    uint16_t id = 0;
    struct Case {
        const char *what;
        int32_t result;
    } cases[] = {
        {"write SDO -1", BriskWriteSDO(5, 0x2000, 0, -1, d)},
        {"write SDO null data", BriskWriteSDO(5, 0x2000, 0, 1, nullptr)},
        {"write SDO request 257", BriskWriteSDORequest(5, 0x2000, 0, 257, d)},
        {"read SDO null length", BriskReadSDO(5, 0x2000, 0, nullptr, d, 8)},
        {"read SDO null buffer", BriskReadSDO(5, 0x2000, 0, &len, nullptr, 8)},
        {"read SDO response null",
         BriskReadSDOReponse(&len, nullptr, 8, nullptr, nullptr, nullptr, nullptr)},
        {"transmit 9", BriskTransmitMessage(0x100, 9, d)},
        {"transmit -1", BriskTransmitMessage(0x100, -1, d)},
        {"transmit null data", BriskTransmitMessage(0x100, 2, nullptr)},
        {"request null length", BriskRequestMessage(0x100, nullptr, d)},
        {"request null data", BriskRequestMessage(0x100, &len, nullptr)},
        {"queue null length", BriskReadQueue(&id, nullptr, d)},
        {"queue null data", BriskReadQueue(&id, &len, nullptr)},
        {"LMT short name", BriskLMTSwitchModeSelective("FERRUL", "DEMO-IO", "00000012345678")},
        {"LMT long serial", BriskLMTSwitchModeSelective("FERRULE", "DEMO-IO", "000000123456789")},
        {"LMT null", BriskLMTSwitchModeSelective("FERRULE", nullptr, "00000012345678")},
    };
    for (const Case &c : cases) EXPECT_EQ(c.result, 0) << c.what;
    EXPECT_EQ(BriskGetLastError(), -999);
    // Gives a wrongly sent byte time to reach the converter; without the pause the empty line
    // would prove little.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(peer.line().empty());
    // A transmit of no bytes needs no data.
    peer.script({ack(), reply({0x00, 0x00, 0x01})});
    EXPECT_TRUE(BriskTransmitMessage(0x100, 0, nullptr));
}

TEST_F(Client, NotReadyIsAskedAgainUntilTheDeadline) {
    // Two "not ready" answers, then the reply.
    peer.script({ack(), nak(), nak(), reply({0x00, 0x05})});
    // Three enquiries succeed although the repeat count is 1: a negative acknowledge to an enquiry
    // means not ready and does not use up an attempt, unlike one that answers a request frame.
    ASSERT_TRUE(BriskStartRemoteNode(5));
    EXPECT_EQ(peer.enquiries(), 3);
    // The NMT deadline (20 ms) passes while the converter is not ready.
    std::vector<Bytes> naks(200, nak());
    // The request itself has to be accepted first, or the service would fail as rejected and never
    // reach the waiting phase.
    naks.insert(naks.begin(), ack());
    peer.script(naks);
    const auto t0 = Clock::now();
    EXPECT_FALSE(BriskStopRemoteNode(5));
    EXPECT_EQ(BriskGetLastError(), -901);
    EXPECT_GE(ms_since(t0), 20);
    // The upper bound is wide to allow for a loaded machine, yet still shows that the wait ends by
    // the deadline.
    EXPECT_LT(ms_since(t0), 500);
}

TEST_F(Client, SdoTimeoutSetsTheSdoDeadline) {
    // The reply carries the previous timeout low byte first: F4 01 is 01F4h = 500. The request
    // sends 2000 = 07D0h as D0 07.
    peer.script({ack(), reply({0x00, 0xF4, 0x01})});
    uint16_t previous = 0;
    ASSERT_TRUE(BriskSetSDOTimeout(2000, &previous));
    EXPECT_EQ(previous, 500);
    EXPECT_EQ(peer.requests().back(), (Bytes{0x32, 0xD0, 0x07}));
    std::vector<Bytes> naks(5000, nak());
    naks.insert(naks.begin(), ack());
    peer.script(naks);
    uint32_t v = 0;
    const auto t0 = Clock::now();
    EXPECT_FALSE(BriskReadUnsigned32(5, 0x1000, 0, &v));
    EXPECT_EQ(BriskGetLastError(), -901);
    // With 2000 ms set, the read goes on asking for at least 4000 ms, so the client's deadline is
    // longer than the bare setting.
    EXPECT_GE(ms_since(t0), 4000);
    EXPECT_LT(ms_since(t0), 6000);
    peer.script({ack(), reply({0x00, 0xD0, 0x07})});
    // Puts the SDO timeout back to 500, so that later tests do not inherit the long deadline. A
    // null pointer for the previous value is accepted.
    ASSERT_TRUE(BriskSetSDOTimeout(500, nullptr));
}

TEST_F(Client, SplitEntries) {
    // The request half is finished once the frame is acknowledged. A rejected request gives -903,
    // while a missing reply gives -901 in the response half.
    peer.script({ack(), nak()});
    EXPECT_TRUE(BriskStartRemoteNodeRequest(5));
    EXPECT_EQ(BriskGetLastError(), 0);
    EXPECT_FALSE(BriskStartRemoteNodeRequest(5));
    EXPECT_EQ(BriskGetLastError(), -903);
    // The response fetches once and hands the echo back.
    peer.script({reply({0x00, 0x07})});
    uint8_t node = 0;
    ASSERT_TRUE(BriskStartRemoteNodeResponse(&node));
    // The request named node 5 and the reply says 7: the response half returns the echo as
    // received and does not compare it with an earlier request.
    EXPECT_EQ(node, 7);
    peer.script({nak()});
    EXPECT_FALSE(BriskStartRemoteNodeResponse(&node));
    EXPECT_EQ(BriskGetLastError(), -901);
    // SDO: echo and abort code.
    peer.script({ack(), reply({0x04, 0x05, 0x00, 0x20, 0x01, 0x11, 0x00, 0x09, 0x06})});
    // Succeeds although the SDO will be aborted, because the abort arrives only with the response.
    ASSERT_TRUE(BriskReadSDORequest(5, 0x2000, 1));
    EXPECT_EQ(peer.requests().back(), (Bytes{0x31, 0x05, 0x00, 0x20, 0x01}));
    int16_t len = 0;
    uint8_t data[4];
    uint16_t index = 0;
    uint8_t sub = 0;
    uint32_t abort = 0;
    // The echo and the abort code are handed over even though the call fails, so a caller can tell
    // which request was refused. The bytes 11 00 09 06 read as 06090011h.
    EXPECT_FALSE(BriskReadSDOReponse(&len, data, 4, &node, &index, &sub, &abort));
    EXPECT_EQ(BriskGetLastError(), 4);
    EXPECT_EQ(abort, 0x06090011u);
    EXPECT_EQ(index, 0x2000);
    EXPECT_EQ(sub, 1);
}

TEST_F(Client, InformationTextsAreBoundedAndTerminated) {
    const Bytes text = {0x00, 0x09, 'f', 'i', 'r', 'm', 'w', 'a', 'r', 'e', '!'};
    peer.script({ack(), reply(text), ack(), reply({0x00, 0x40, 'x'})});
    char buf[6];
    // Nine characters are announced and present, but a buffer of 6 takes five and the terminating
    // zero.
    ASSERT_TRUE(BriskGetFirmwareVersion(buf, sizeof buf));
    EXPECT_STREQ(buf, "firmw");
    // A length beyond the reply copies only what is there.
    char big[100];
    // 40h announces 64 characters and one follows, so the text ends after "x".
    ASSERT_TRUE(BriskGetHardwareVersion(big, sizeof big));
    EXPECT_STREQ(big, "x");
}

TEST(ClientWithoutPort, FailsWithFatalError) {
    setenv("FERRULE_SERIAL_CONF", "", 1);
    setenv("FERRULE_COM9", "/nonexistent/tty", 1);
    // Index 8 is COM9, the last valid one, so this failure comes from the device path and not from
    // the range check.
    EXPECT_FALSE(BriskInitialize(8, 57600));
    EXPECT_EQ(BriskGetLastError(), -999);
    EXPECT_EQ(BriskGetCommError(), BRISK_FRAME_FATAL);
    // Indexes outside COM1 to COM9 fail the same way, comm error included
    // (a good open and close first leave it at 0).
    ScriptedConverter peer;
    // 9 is the first index past the end; uint32_t(-1) is 4294967295, which would turn into -1 in a
    // signed conversion and slip past a check of the upper bound alone.
    for (uint32_t port : {9u, uint32_t(-1)}) {
        setenv("FERRULE_COM1", peer.path().c_str(), 1);
        ASSERT_TRUE(BriskInitialize(0, 57600) && BriskTerminate());
        ASSERT_EQ(BriskGetCommError(), 0);
        EXPECT_FALSE(BriskInitialize(port, 57600)) << port;
        EXPECT_EQ(BriskGetLastError(), -999) << port;
        EXPECT_EQ(BriskGetCommError(), BRISK_FRAME_FATAL) << port;
    }
    unsetenv("FERRULE_COM1");
    uint8_t v;
    // With no port open a service fails with the same fatal code, and so does not wait for a
    // timeout.
    EXPECT_FALSE(BriskReadUnsigned8(5, 0x1000, 0, &v));
    EXPECT_EQ(BriskGetLastError(), -999);
    // The loop has already terminated its last good session, so there is nothing left to close and
    // the call reports failure.
    EXPECT_FALSE(BriskTerminate());
    unsetenv("FERRULE_COM9");
}

} // namespace
