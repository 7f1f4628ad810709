// The PCAN-Basic stand-in on its own: status words, message types, values,
// waiting, on the test's private virtual bus.
#include "platform/can_transport.h"
#include "platform/transport_internal.h"
#include "platform/vendors/pcanbasic/PCANBasic.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

struct StandIn : ::testing::Test {
    void SetUp() override {
        setenv("FERRULE_PCANBASIC_CONF", "", 1); // no per-channel settings
        int err = 0;
        peer = fcan_open(nullptr, &err);
        ASSERT_NE(peer, nullptr);
    }
    void TearDown() override {
        // Handles a test did not use are included: for them the call only answers PCB_INITIALIZE,
        // which is ignored. A channel left initialised would make the next test's CAN_Initialize
        // return PCB_HWINUSE.
        for (uint16_t ch : {0x21, 0x22, 0x31, 0x41, 0x42, 0x51, 0x52, 0x61, 0x62})
            CAN_Uninitialize(ch);
        fcan_close(peer);
    }
    fcan_port *peer = nullptr;
};

TEST_F(StandIn, StatusWordsOfTheEntries) {
    pcb_msg msg{};
    struct Case {
        const char *what;
        uint32_t word;
        uint32_t expected;
    };
    // The table is a script. Brace initialisation evaluates its elements in order, so the calls
    // run from top to bottom and a row may rely on the state left by the rows above it: the same
    // CAN_Read gives PCB_INITIALIZE before the "init" row and PCB_QRCVEMPTY after it. Keep the
    // order when adding rows.
    const Case before[] = {
        {"read uninitialised", CAN_Read(0x51, &msg, nullptr), PCB_INITIALIZE},
        {"write uninitialised", CAN_Write(0x51, &msg), PCB_INITIALIZE},
        // The current PCAN-Basic value of "not initialised".
        {"status uninitialised", CAN_GetStatus(0x51), 0x4000000u},
        {"reset uninitialised", CAN_Reset(0x51), PCB_INITIALIZE},
        {"uninit uninitialised", CAN_Uninitialize(0x51), PCB_INITIALIZE},
        {"wait uninitialised", CAN_WaitForMessage(0x51, 0), PCB_INITIALIZE},
        {"illegal handle", CAN_Initialize(0x53, 0x1C, 0, 0, 0), PCB_ILLHW},
        {"illegal handle read", CAN_Read(0x00, &msg, nullptr), PCB_ILLHW},
        {"init", CAN_Initialize(0x51, 0x1C, 0, 0, 0), PCB_OK},
        {"init twice", CAN_Initialize(0x51, 0x1C, 0, 0, 0), PCB_HWINUSE},
        {"queue empty", CAN_Read(0x51, &msg, nullptr), PCB_QRCVEMPTY},
        {"null message", CAN_Read(0x51, nullptr, nullptr), PCB_ILLPARAMVAL},
        {"status", CAN_GetStatus(0x51), PCB_OK},
        {"wait time-out", CAN_WaitForMessage(0x51, 20000), PCB_QRCVEMPTY},
    };
    // All the calls have been made by now; the loop only compares the stored words.
    for (const Case &c : before) EXPECT_EQ(c.word, c.expected) << c.what;

    // Channel 51h is still initialised from the table, so these refusals come from the message
    // itself. Each step leaves one thing wrong: a length above 8, then an identifier one past the
    // 11-bit limit of 0x7FF, then a type that cannot be sent.
    pcb_msg bad{};
    bad.len = 9;
    EXPECT_EQ(CAN_Write(0x51, &bad), PCB_ILLDATA);
    bad.len = 1;
    bad.id = 0x800;
    EXPECT_EQ(CAN_Write(0x51, &bad), PCB_ILLDATA);
    bad.msgtype = PCB_MSGTYPE_STATUS;
    bad.id = 1;
    EXPECT_EQ(CAN_Write(0x51, &bad), PCB_ILLDATA);
}

TEST_F(StandIn, MessageTypesBothWays) {
    ASSERT_EQ(CAN_Initialize(0x52, 0x1C, 0, 0, 0), PCB_OK);
    pcb_msg out{};
    // Too large for 11 bits, so it arrives whole only if the extended type is carried over to the
    // transport.
    out.id = 0x1ABCDE;
    out.msgtype = PCB_MSGTYPE_EXTENDED;
    out.len = 2;
    out.data[1] = 7;
    ASSERT_EQ(CAN_Write(0x52, &out), PCB_OK);
    out.id = 0x123;
    out.msgtype = PCB_MSGTYPE_RTR;
    out.len = 4;
    ASSERT_EQ(CAN_Write(0x52, &out), PCB_OK);
    fcan_frame f{};
    // One wait is enough for both receives, since both writes have returned before it.
    ASSERT_EQ(fcan_wait(peer, 1000000), 1);
    ASSERT_EQ(fcan_recv(peer, &f), 1);
    EXPECT_EQ(f.id, 0x1ABCDEu);
    EXPECT_EQ(f.flags, FCAN_FLAG_EFF);
    EXPECT_EQ(f.data[1], 7);
    ASSERT_EQ(fcan_recv(peer, &f), 1);
    // Compared for equality and not as a mask, so an extended flag left from the first message
    // would fail too.
    EXPECT_EQ(f.flags, FCAN_FLAG_RTR);
    EXPECT_EQ(f.len, 4);

    struct Case {
        uint32_t id;
        uint8_t flags;
        uint8_t type;
    };
    // The four combinations of the two flags. The identifiers differ, so the reads below also
    // check that frames come out in the order they were sent.
    const Case cases[] = {
        {0x100, 0, PCB_MSGTYPE_STANDARD},
        {0x101, FCAN_FLAG_RTR, PCB_MSGTYPE_RTR},
        {0x102, FCAN_FLAG_EFF, PCB_MSGTYPE_EXTENDED},
        {0x103, FCAN_FLAG_EFF | FCAN_FLAG_RTR, PCB_MSGTYPE_EXTENDED | PCB_MSGTYPE_RTR}};
    for (const Case &c : cases) {
        fcan_frame in{};
        in.id = c.id;
        in.flags = c.flags;
        in.len = 3;
        // Set on the remote frames as well; the read below must then show 0 for them, because a
        // remote frame has a length but no data.
        in.data[0] = 0x55;
        ASSERT_EQ(fcan_send(peer, &in), 0);
    }
    ASSERT_EQ(CAN_WaitForMessage(0x52, 1000000), PCB_OK);
    for (const Case &c : cases) {
        // Zeroed anew for each read, so a value left by the previous frame cannot satisfy the
        // checks.
        pcb_msg m{};
        pcb_timestamp ts{};
        ASSERT_EQ(CAN_Read(0x52, &m, &ts), PCB_OK);
        EXPECT_EQ(m.id, c.id);
        EXPECT_EQ(m.msgtype, c.type);
        EXPECT_EQ(m.len, 3);
        EXPECT_EQ(m.data[0], (c.flags & FCAN_FLAG_RTR) ? 0 : 0x55);
    }
    // Reset empties the receive queue; the channel stays usable.
    fcan_frame in{};
    in.id = 0x10;
    ASSERT_EQ(fcan_send(peer, &in), 0);
    ASSERT_EQ(CAN_Reset(0x52), PCB_OK);
    pcb_msg m{};
    EXPECT_EQ(CAN_Read(0x52, &m, nullptr), PCB_QRCVEMPTY);
    EXPECT_EQ(CAN_GetStatus(0x52), PCB_OK);
}

// Nothing is read while the peer sends, so the test depends on 70000 frames being more than can be
// kept for the channel. If the capacity grew beyond that, no status message would appear.
TEST_F(StandIn, LostFramesBecomeAStatusMessage) {
    ASSERT_EQ(CAN_Initialize(0x61, 0x1C, 0, 0, 0), PCB_OK);
    for (int i = 0; i < 70000; ++i) {
        fcan_frame f{};
        f.id = 0x300;
        ASSERT_EQ(fcan_send(peer, &f), 0);
    }
    pcb_msg m{};
    bool status_seen = false;
    uint32_t word;
    while ((word = CAN_Read(0x61, &m, nullptr)) == PCB_OK) {
        // The loss is reported within the ordinary stream of messages, with PCB_OK as the read's
        // result, so only the type tells it from a frame.
        if (m.msgtype == PCB_MSGTYPE_STATUS) {
            EXPECT_EQ(m.data[3], PCB_OVERRUN);
            status_seen = true;
        }
    }
    EXPECT_EQ(word, PCB_QRCVEMPTY);
    EXPECT_TRUE(status_seen);
    EXPECT_EQ(CAN_GetStatus(0x61), PCB_QOVERRUN);
    EXPECT_EQ(CAN_GetStatus(0x61), PCB_OK); // reported once
}

TEST_F(StandIn, Values) {
    char text[256];
    EXPECT_EQ(CAN_GetValue(0, PCB_API_VERSION, text, sizeof text), PCB_OK);
    EXPECT_STREQ(text, "4.0.0 (ferrule stand-in)");
    // The text has 24 characters and needs 25 bytes with its terminator; a buffer of 5 is refused,
    // not filled with a shortened text.
    EXPECT_EQ(CAN_GetValue(0x51, PCB_API_VERSION, text, 5), PCB_ILLPARAMVAL);
    EXPECT_EQ(CAN_GetValue(0x51, PCB_CHANNEL_VERSION, text, sizeof text), PCB_OK);
    // The variable must be set, as a std::string cannot be built from a null pointer.
    const std::string transport = getenv("FERRULE_CAN_TRANSPORT");
    EXPECT_EQ(std::string(text).substr(0, std::string(text).find('\n')),
              "PCAN-USB stand-in on " + transport);
    uint32_t value = 0;
    EXPECT_EQ(CAN_GetValue(0x51, PCB_DEVICE_NUMBER, &value, 4), PCB_OK);
    EXPECT_EQ(value, 0xFFu);
    EXPECT_EQ(CAN_GetValue(0x51, PCB_CHANNEL_CONDITION, &value, 4), PCB_OK);
    EXPECT_EQ(value, PCB_CHANNEL_AVAILABLE);
    ASSERT_EQ(CAN_Initialize(0x51, 0x1C, 0, 0, 0), PCB_OK);
    EXPECT_EQ(CAN_GetValue(0x51, PCB_CHANNEL_CONDITION, &value, 4), PCB_OK);
    EXPECT_EQ(value, PCB_CHANNEL_OCCUPIED);
    // From here each call has one wrong argument: the parameter, the size, the buffer, then the
    // handle.
    EXPECT_EQ(CAN_GetValue(0x51, 99, &value, 4), PCB_ILLPARAMTYPE);
    EXPECT_EQ(CAN_GetValue(0x51, PCB_DEVICE_NUMBER, &value, 2), PCB_ILLPARAMVAL);
    EXPECT_EQ(CAN_GetValue(0x51, PCB_DEVICE_NUMBER, nullptr, 4), PCB_ILLPARAMVAL);
    EXPECT_EQ(CAN_GetValue(0x77, PCB_DEVICE_NUMBER, &value, 4), PCB_ILLHW);
}

TEST_F(StandIn, WaitWakesOnAFrame) {
    ASSERT_EQ(CAN_Initialize(0x62, 0x1C, 0, 0, 0), PCB_OK);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(CAN_WaitForMessage(0x62, 100000), PCB_QRCVEMPTY);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    // The time-out is in microseconds, so 100000 is 100 ms. The lower bound leaves 5 ms for timer
    // granularity, the upper one leaves room for a busy machine.
    EXPECT_GE(ms, 95);
    EXPECT_LT(ms, 1000);
    fcan_frame f{};
    f.id = 1;
    ASSERT_EQ(fcan_send(peer, &f), 0);
    EXPECT_EQ(CAN_WaitForMessage(0x62, 5000000), PCB_OK);
}

// The BTR0/BTR1 words of the CiA table become the channel's bit rate on the
// transport: a peer at that rate is heard, one at another rate is not.
TEST_F(StandIn, ChannelRunsAtTheProgrammedBitRate) {
    const struct {
        uint16_t btr;
        uint32_t bitrate;
    } table[] = {{0x0014, 1000000}, {0x001C, 500000}, {0x011C, 250000}, {0x031C, 125000},
                 {0x432F, 100000},  {0x472F, 50000},  {0x532F, 20000},  {0x672F, 10000}};
    for (const auto &row : table) {
        ASSERT_EQ(CAN_Initialize(0x51, row.btr, 0, 0, 0), PCB_OK);
        fcan_frame f{};
        // The first frame goes out at a wrong rate: 250000 for the 500000 row, and 20000 for the
        // 10000 row, where halving would give 5000. Were it heard, the first read would return
        // 0x100 and not 0x200.
        ASSERT_EQ(fcan_set_bitrate(peer, row.bitrate == 10000 ? 20000 : row.bitrate / 2), 0);
        f.id = 0x100;
        ASSERT_EQ(fcan_send(peer, &f), 0);
        ASSERT_EQ(fcan_set_bitrate(peer, row.bitrate), 0);
        f.id = 0x200;
        ASSERT_EQ(fcan_send(peer, &f), 0);
        pcb_msg msg{};
        ASSERT_EQ(CAN_Read(0x51, &msg, nullptr), PCB_OK) << row.bitrate;
        EXPECT_EQ(msg.id, 0x200u) << row.bitrate;
        EXPECT_EQ(CAN_Read(0x51, &msg, nullptr), PCB_QRCVEMPTY) << row.bitrate;

        // The peer at the same rate hears the channel; the rate stays set
        // until the channel is initialised again.
        msg.id = 0x300;
        ASSERT_EQ(CAN_Write(0x51, &msg), PCB_OK);
        fcan_frame in{};
        ASSERT_EQ(fcan_recv(peer, &in), 1);
        EXPECT_EQ(in.id, 0x300u);
        // Without this the next row's CAN_Initialize would return PCB_HWINUSE and its rate would
        // not be programmed.
        ASSERT_EQ(CAN_Uninitialize(0x51), PCB_OK);
    }
}

TEST_F(StandIn, ADamagedRingIsSleptOnNotPolled) {
    ASSERT_EQ(CAN_Initialize(0x61, 0x1C, 0, 0, 0), PCB_OK);
    char path[4200];
    // The first five characters of the transport name are skipped and the rest is turned into the
    // path of the ring's file.
    ASSERT_EQ(fcan_vbus_path(getenv("FERRULE_CAN_TRANSPORT") + 5, path, sizeof path), 0);
    int fd = open(path, O_RDWR);
    ASSERT_GE(fd, 0);
    // A write count beyond the permitted limit, put into the file after the channel was
    // initialised, so the running channel meets it on its next read.
    uint64_t bogus = VBUS_SEQ_LIMIT + 5;
    ASSERT_EQ(pwrite(fd, &bogus, sizeof bogus, VBUS_OFF_WRITE_SEQ), ssize_t(sizeof bogus));
    pcb_msg msg;
    EXPECT_EQ(CAN_Read(0x61, &msg, nullptr), PCB_UNKNOWN);
    // The master's poll loop alternates reads and waits until its time-out:
    // the waits must sleep, not return at once.
    rusage r0, r1;
    getrusage(RUSAGE_SELF, &r0);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(CAN_Read(0x61, &msg, nullptr), PCB_UNKNOWN);
        EXPECT_EQ(CAN_WaitForMessage(0x61, 100000), PCB_QRCVEMPTY);
    }
    getrusage(RUSAGE_SELF, &r1);
    const auto wall = std::chrono::steady_clock::now() - t0;
    // User and system time of the whole process, in microseconds.
    auto us = [](const rusage &r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec +
               r.ru_stime.tv_usec;
    };
    EXPECT_GE(wall, std::chrono::milliseconds(290));
    // Three waits of 100 ms make 300 ms of wall time, while less than 100 ms of it may be CPU
    // time. A loop that polled would use nearly all of it.
    EXPECT_LT(us(r1) - us(r0), 100000) << "CPU time of 300 ms of waiting";
    // Puts a valid count back before TearDown uninitialises the channel.
    bogus = 0;
    ASSERT_EQ(pwrite(fd, &bogus, sizeof bogus, VBUS_OFF_WRITE_SEQ), ssize_t(sizeof bogus));
    close(fd);
}

} // namespace
