// The master core (frame, message-object layer, PCAN-Basic glue) linked
// statically against a double of the vendor entries.
#include "master/can_ctrl.h"
#include "master/cop_api.h"
#include "master/cop_sdo.h"
#include "master/glue/pcan/pcan_ctrl.h"
#include "tests/master/fake_pcanbasic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kUsb = 0x10000;
constexpr int32_t kPci = 0x1000A;

// The core keeps its state in globals, so each test closes it before and after. SetUp closes
// before it resets the double, which also wipes what the closing itself logged there.
struct Core : ::testing::Test {
    void SetUp() override {
        cop_exit();
        fake_reset();
    }
    void TearDown() override { cop_exit(); }

    // Opens and starts the core, then empties the call and write logs so that a test sees its own
    // traffic. The list of inits is kept: after one start on a fresh double it holds one entry.
    void start(int32_t board = kUsb, uint8_t baud = 2) {
        ASSERT_EQ(cop_init(board, nullptr, baud), 0);
        fake().calls.clear();
        fake().written.clear();
    }
    // Goes through can_status, which leaves the service result in cop_last_error out of the
    // matter. If the call fails, the result is 0.
    static uint8_t status() {
        uint8_t s = 0;
        can_status(nullptr, &s);
        return s;
    }
    // Lets the layer fetch everything the double holds.
    static void drain() {
        // Each msg_define polls the double once and takes at most 100 messages, so 16383 frames
        // need 164 passes, well under the limit of 400. The limit keeps a stuck poll from hanging
        // the test. Object 13 listens on 0x7FF, so frames with other identifiers pass it by and
        // reach the queue.
        for (int i = 0; i < 400 && !fake().incoming.empty(); ++i)
            ASSERT_EQ(msg_define(13, 0x7FF, 3), 0);
        msg_release(13);
    }
};

// ---- PCAN-Basic glue ----------------------------------------------------

TEST_F(Core, BoardTypesOpenTheirChannels) {
    // One row gives the board number, whether the port and interrupt pair is passed, the expected
    // result, and the values the vendor initialisation must then receive.
    struct Case {
        int32_t board;
        bool with_param;
        int32_t result;
        uint16_t channel;
        uint8_t hwtype;
        uint32_t io;
        uint16_t irq;
    };
    // The interrupt is cut to its low 16 bits: 0xABCD0007 must arrive as 7.
    const uint32_t param[2] = {0x378, 0xABCD0007};
    // Boards 1, 5 and 20009h fail with -94 when the parameters are missing, while the 0Ah, 0Bh and
    // USB boards open without them. Board 2000Ah gets them and must still pass zeros on. The upper
    // half of the number selects the channel, so 1000Ah gives 0x41 and 2000Ah gives 0x42; 3000Ah
    // names a third channel and is refused with -290.
    const Case cases[] = {
        {0x00001, true, 0, 0x21, 1, 0x378, 7}, {0x00001, false, -94, 0, 0, 0, 0},
        {0x00005, true, 0, 0x31, 5, 0x378, 7}, {0x00005, false, -94, 0, 0, 0, 0},
        {0x00006, true, 0, 0x31, 6, 0x378, 7}, {0x00009, true, 0, 0x21, 9, 0x378, 7},
        {0x20009, true, 0, 0x22, 9, 0x378, 7}, {0x20009, false, -94, 0, 0, 0, 0},
        {0x1000A, false, 0, 0x41, 0, 0, 0},    {0x2000A, true, 0, 0x42, 0, 0, 0},
        {0x1000B, false, 0, 0x61, 0, 0, 0},    {0x2000B, false, 0, 0x62, 0, 0, 0},
        {0x10000, false, 0, 0x51, 0, 0, 0},    {0x20000, false, 0, 0x52, 0, 0, 0},
        {0x00002, false, -290, 0, 0, 0, 0},    {0x3000A, true, -290, 0, 0, 0, 0},
        {-1, false, -290, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "board " << c.board);
        // The count of inits below is per case, so the double starts afresh for each row.
        fake_reset();
        EXPECT_EQ(cop_init(c.board, c.with_param ? param : nullptr, 2), c.result);
        EXPECT_EQ(cop_last_error, c.result);
        if (c.result == 0) {
            ASSERT_EQ(fake().inits.size(), 1u);
            EXPECT_EQ(fake().inits[0].channel, c.channel);
            // 0x001C is the bit timing of baud rate index 2, which all rows use.
            EXPECT_EQ(fake().inits[0].btr, 0x001C);
            EXPECT_EQ(fake().inits[0].hwtype, c.hwtype);
            EXPECT_EQ(fake().inits[0].ioport, c.io);
            EXPECT_EQ(fake().inits[0].interrupt, c.irq);
        } else {
            EXPECT_TRUE(fake().inits.empty());
            EXPECT_EQ(cop_transmit(1, 0, nullptr), -95); // nothing stays open
        }
        cop_exit();
    }
}

// Pins rows at the start, middle and end of the table, since callers reach it by position.
TEST_F(Core, BoardTableIsExported) {
    EXPECT_EQ(pcan_board[0].board, 1);
    EXPECT_STREQ(pcan_board[0].name, "PCAN-ISA");
    EXPECT_EQ(pcan_board[4].board, 0x20009);
    EXPECT_STREQ(pcan_board[4].name, "PCAN-ISA (SJA/2nd channel)");
    EXPECT_EQ(pcan_board[10].board, 0x20000);
    EXPECT_STREQ(pcan_board[10].name, "PCAN-USB (2nd channel)");
}

TEST_F(Core, BaudRateIndexesAndBitTiming) {
    // Entry 1 is a filler, because index 1 is refused like those above 8; the loop runs on to 10
    // to cover that upper edge.
    const uint16_t btr[9] = {0x0014, 0, 0x001C, 0x011C, 0x031C, 0x432F, 0x472F, 0x532F, 0x672F};
    for (int index = 0; index <= 10; ++index) {
        SCOPED_TRACE(index);
        fake_reset();
        const int32_t r = cop_init(kUsb, nullptr, static_cast<uint8_t>(index));
        if (index == 1 || index > 8) {
            EXPECT_EQ(r, -91);
            EXPECT_TRUE(fake().inits.empty());
            EXPECT_EQ(cop_transmit(1, 0, nullptr), -95);
        } else {
            ASSERT_EQ(r, 0);
            ASSERT_EQ(fake().inits.size(), 1u);
            EXPECT_EQ(fake().inits[0].btr, btr[index]);
            // The accepted index is remembered, and cop_reset later compares against it to decide
            // whether the channel must be initialised anew.
            EXPECT_EQ(pcan_baudrate, index);
        }
        cop_exit();
    }
}

TEST_F(Core, OpenTwiceAndStartTwice) {
    start();
    // The lower-level calls do refuse a repeat: -96 for a second open and -8 for a second start.
    EXPECT_EQ(can_open(kUsb, nullptr), -96);
    EXPECT_EQ(can_start(2), -8);
    // cop_init closes first, so it never reports "already initialised".
    EXPECT_EQ(cop_init(kUsb, nullptr, 3), 0);
    // start() emptied the log, so the first entry belongs to the second cop_init and shows that it
    // closes before it opens.
    EXPECT_EQ(fake().calls.front(), "uninit");
}

// The fixture has closed the core, so each service must answer -95, or null for the texts. That
// check comes ahead of the argument checks: cop_queue_read with three null pointers reports -95,
// not -94.
TEST_F(Core, NotOpenOperations) {
    EXPECT_EQ(can_start(2), -95);
    EXPECT_EQ(can_stop(), -95);
    EXPECT_EQ(cop_status(nullptr, nullptr), -95);
    EXPECT_EQ(cop_reset(2), -95);
    EXPECT_EQ(cop_transmit(1, 0, nullptr), -95);
    EXPECT_EQ(cop_queue_read(nullptr, nullptr, nullptr), -95);
    EXPECT_EQ(msg_define(2, 1, 3), -95);
    EXPECT_EQ(cop_hardware(), nullptr);
    EXPECT_EQ(cop_software(), nullptr);
    int16_t len = 0;
    uint8_t data[8];
    EXPECT_EQ(cop_request(0x100, &len, data), -95);
}

TEST_F(Core, HardwareAndSoftwareTexts) {
    start(kUsb);
    EXPECT_STREQ(cop_hardware(), "PCAN-USB stand-in (Device 0Ah)");
    EXPECT_STREQ(cop_software(), "PCANBasic 4.9.9");
    // A failed query yields null rather than an old or empty text.
    fake().getvalue_word = PCB_ILLPARAMTYPE;
    EXPECT_EQ(cop_hardware(), nullptr);
    EXPECT_EQ(cop_software(), nullptr);

    // The query still fails during this start, so opening the channel must not depend on it.
    start(kPci);
    fake().getvalue_word = PCB_OK;
    // The text ends at the first line break, so "more" must not show up.
    fake().channel_version = "PCI card 2.1\nmore";
    EXPECT_STREQ(cop_hardware(), "PCI card 2.1"); // no device number off USB
}

TEST_F(Core, WriteStatusWords) {
    struct Case {
        uint32_t word;
        int32_t result;
        bool tp;
    };
    // Bus-state words count as a successful send. A full transmit queue gives -20 and sets the TP
    // bit, and it takes precedence when the word also carries PCB_INITIALIZE.
    const Case cases[] = {
        {PCB_OK, 0, false},
        {PCB_BUSLIGHT, 0, false},
        {PCB_BUSOFF, 0, false},
        {PCB_BUSPASSIVE, 0, false},
        {PCB_QXMTFULL, -20, true},
        {PCB_XMTFULL, -20, true},
        {PCB_QXMTFULL | PCB_INITIALIZE, -20, true},
        {PCB_INITIALIZE, -95, false},
        {PCB_REGTEST, -201, false},
        {PCB_ILLDATA, -299, false},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        // A successful send clears bit 3 first.
        fake().write_words = {PCB_OK, c.word};
        ASSERT_EQ(cop_transmit(0x181, 2, nullptr), 0);
        EXPECT_EQ(status() & COP_STATUS_TP, 0);
        EXPECT_EQ(cop_transmit(0x181, 2, nullptr), c.result);
        EXPECT_EQ(cop_last_error, c.result);
        EXPECT_EQ((status() & COP_STATUS_TP) != 0, c.tp);
    }
}

TEST_F(Core, ErrorTranslationOrder) {
    struct Case {
        uint32_t word;
        int16_t code;
    };
    // When several bits are set, the order of the tests decides: 0x300 holds 0x100 and 0x200 and
    // gives -201. Bits 0x1C00 are read together as one code, so 0x1400 is -220 and 0x1800 is -224,
    // while 0x1000 or 0x0C00 match no code and fall to -299. The low byte does not count as an
    // error here, so 0xFF gives 0, and 0x40400 gives the same -203 as 0x400 because 0x40000 is
    // dropped.
    const Case cases[] = {
        {0x00100, -201},
        {0x00200, -202},
        {0x00300, -201},
        {0x00400, -203},
        {0x00800, -204},
        {0x01400, -220},
        {0x01800, -224},
        {0x01C00, -228},
        {0x01000, -299},
        {0x00C00, -299},
        {0x02000, -232},
        {0x04000, -264},
        {0x08000, -265},
        {0x10000, -299},
        {0x20000, -299},
        {0x06000, -232},
        {0x40400, -203},
        {0x000FF, 0},
        {0x00000, 0},
        {0x00004, 0},
        // Current PCAN-Basic meanings: 40000h is bus passive (no error),
        // 4000000h not initialised.
        {0x40000, 0},
        {0x400FF, 0},
        {0x4000000, -95},
        {0x4040000, -95},
        {0x80000, -299},
        {0x2000000, -299},
    };
    for (const Case &c : cases) EXPECT_EQ(pcan_translate(c.word), c.code) << std::hex << c.word;
}

TEST_F(Core, ChannelStatusWords) {
    struct Case {
        uint32_t word;
        int32_t result;
        // Bits in neither mask are not judged by the row.
        uint8_t set;   // bits expected set
        uint8_t clear; // bits expected clear
    };
    const Case cases[] = {
        {PCB_OK, 0, 0,
         COP_STATUS_BO | COP_STATUS_WL | COP_STATUS_BE | COP_STATUS_TP | COP_STATUS_ML},
        {PCB_BUSOFF, 0, COP_STATUS_BO, COP_STATUS_WL | COP_STATUS_BE},
        {PCB_BUSLIGHT, 0, COP_STATUS_WL, COP_STATUS_BO | COP_STATUS_BE},
        // Current PCAN-Basic meanings: 08h warning level, 40000h error
        // passive.
        {PCB_BUSWARNING, 0, COP_STATUS_WL, COP_STATUS_BO | COP_STATUS_BE},
        {PCB_BUSPASSIVE, 0, COP_STATUS_BE, COP_STATUS_BO | COP_STATUS_WL},
        {PCB_BUSPASSIVE | PCB_BUSWARNING, 0, COP_STATUS_BE | COP_STATUS_WL, COP_STATUS_BO},
        {PCB_QXMTFULL, 0, COP_STATUS_TP, 0},
        {PCB_QOVERRUN, 0, COP_STATUS_ML, 0},
        {PCB_INITIALIZE, -95, 0, 0},
        {PCB_ILLHW, -220, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        start(); // fresh controller: bits 3 and 1 clear
        fake().status_word = c.word;
        // The 0xEE filler shows whether the outputs were written: a failing call must leave the
        // status byte alone.
        uint8_t s = 0xEE, load = 0xEE;
        // On success cop_status returns the result of the service before it, so a known value is
        // planted to be found again. A failing call replaces it with its own error.
        cop_last_error = -30;
        const int32_t r = cop_status(&s, &load);
        if (c.result == 0) {
            EXPECT_EQ(r, -30); // the previous service's result
            EXPECT_EQ(s & c.set, c.set);
            EXPECT_EQ(s & c.clear, 0);
            EXPECT_EQ(s & COP_STATUS_CR, 0);
            EXPECT_LE(load, 100);
        } else {
            EXPECT_EQ(r, c.result);
            EXPECT_EQ(cop_last_error, c.result);
            EXPECT_EQ(s, 0xEE);
        }
    }
}

TEST_F(Core, StatusMessagesSetBusBits) {
    start();
    // The byte as the poll left it (a status read would refresh it).
    fake().incoming.push_back(fake_pcb::status(PCB_BUSOFF | PCB_BUSPASSIVE));
    drain();
    // The mask 0xF2 leaves out bits 0, 2 and 3. Each status message replaces the bus-state bits as
    // a whole, so BO and BE must be gone after the next one reports a warning.
    EXPECT_EQ(can_status_byte & 0xF2, COP_STATUS_BO | COP_STATUS_BE);
    fake().incoming.push_back(fake_pcb::status(PCB_BUSWARNING));
    drain();
    EXPECT_EQ(can_status_byte & 0xF2, COP_STATUS_WL);
    fake().incoming.push_back(fake_pcb::status(PCB_BUSLIGHT | PCB_OVERRUN));
    drain();
    EXPECT_EQ(can_status_byte & 0xF2, COP_STATUS_WL | COP_STATUS_ML);
    fake().incoming.push_back(fake_pcb::status(0));
    drain();
    EXPECT_EQ(can_status_byte & 0xF2, COP_STATUS_ML); // kept until the next open
}

// Follows the vendor calls of cop_reset through its cases: same index, new index, refused reset,
// failed initialisation and invalid index. The steps build on each other, since each starts from
// the index and channel state the one before it left.
TEST_F(Core, ResetWithSameAndOtherIndex) {
    start(kUsb, 3);
    EXPECT_EQ(cop_reset(3), 0);
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"reset"}));
    // start() does not clear this list, so the one entry is the initial open and no second one was
    // added.
    EXPECT_EQ(fake().inits.size(), 1u);

    fake().calls.clear();
    EXPECT_EQ(cop_reset(4), 0);
    // New bit timing needs a new initialisation, so the channel is released and initialised again
    // after the reset.
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"reset", "uninit", "init"}));
    EXPECT_EQ(fake().inits.back().btr, 0x031C);
    EXPECT_EQ(pcan_baudrate, 4);

    // A reset the library refused leaves the channel to be initialised again.
    fake().calls.clear();
    fake().reset_word = PCB_INITIALIZE;
    // The refusal is not passed on to the caller. Initialising again recovers the channel, and no
    // uninit is needed first.
    EXPECT_EQ(cop_reset(4), 0);
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"reset", "init"}));

    // A failed re-initialisation is not skipped by the next start.
    fake().reset_word = PCB_OK;
    fake().init_word = PCB_HWINUSE;
    fake().calls.clear();
    EXPECT_EQ(cop_reset(5), -203);
    // The result is -9, not -95: the core is still open but stopped.
    EXPECT_EQ(cop_transmit(1, 0, nullptr), -9);
    fake().init_word = PCB_OK;
    fake().calls.clear();
    EXPECT_EQ(cop_reset(5), 0);
    // The channel is not initialised at this point, so there is nothing to reset or release first.
    EXPECT_EQ(fake().calls, (std::vector<std::string>{"init"}));

    EXPECT_EQ(cop_reset(1), -91);
    // Even a refused index leaves the controller stopped, so the caller needs a valid reset before
    // sending again.
    EXPECT_EQ(cop_transmit(1, 0, nullptr), -9);
}

// ---- message-object layer ------------------------------------------------

TEST_F(Core, ThreeFramesBeforeAReadKeepTheLast) {
    start();
    // The low byte of the configuration is the mode and the high byte the length: 3 | (8 << 8) is
    // a receive object for 8 bytes.
    ASSERT_EQ(msg_define(3, 0x281, 3 | (8 << 8)), 0);
    for (uint8_t i = 1; i <= 3; ++i) fake().incoming.push_back(fake_pcb::data(0x281, {i, i, i}));
    int16_t len = 0;
    uint8_t data[8] = {};
    // Nothing is lost yet, because a status read does not fetch messages. The three frames arrive
    // in the poll made by msg_read, where each overwrites the one before.
    EXPECT_EQ(status() & COP_STATUS_ML, 0);
    ASSERT_EQ(msg_read(3, &len, data), 0);
    // The length comes from the received frame, not from the 8 in the definition.
    EXPECT_EQ(len, 3);
    EXPECT_EQ(data[0], 3);
    EXPECT_NE(status() & COP_STATUS_ML, 0);
    // Reading empties the object, so a second read finds nothing, returns -30 and sets the RE bit
    // until a read succeeds.
    EXPECT_EQ(msg_read(3, &len, data), -30);
    EXPECT_NE(status() & COP_STATUS_RE, 0);
    fake().incoming.push_back(fake_pcb::data(0x281, {9}));
    ASSERT_EQ(msg_read(3, &len, data), 0);
    EXPECT_EQ(status() & COP_STATUS_RE, 0);
    EXPECT_NE(status() & COP_STATUS_ML, 0); // only a new open clears it
    msg_release(3);
}

// The FIFO store keeps a burst in order, even when one poll fetches many;
// a full store gives up its oldest frames (the awaited answer is the newest)
// and reports the loss; a new definition ends it.
TEST_F(Core, FifoObjectKeepsABurstInOrder) {
    start();
    ASSERT_EQ(msg_define(3, 0x281, 3 | (8 << 8)), 0);
    EXPECT_EQ(msg_set_fifo(13), -93); // not a receive object
    ASSERT_EQ(msg_set_fifo(3), 0);
    const int burst = MSG_FIFO_SIZE + 4;
    // The frame number is split over two bytes, so that order can be checked past 255.
    for (int i = 0; i < burst; ++i)
        fake().incoming.push_back(fake_pcb::data(0x281, {uint8_t(i), uint8_t(i >> 8)}));
    int16_t len = 0;
    uint8_t data[8] = {};
    int got = 0, last = -1;
    while (msg_read(3, &len, data) == 0) {
        const int n = data[0] | data[1] << 8;
        ASSERT_GT(n, last); // in order
        last = n;
        ++got;
    }
    // The count has bounds rather than one fixed value, because a read may poll again after
    // earlier reads have made room.
    EXPECT_GE(got, MSG_FIFO_SIZE);
    EXPECT_LT(got, burst);                  // some were dropped ...
    EXPECT_EQ(last, burst - 1);             // ... but never the newest ...
    EXPECT_NE(status() & COP_STATUS_ML, 0); // ... and the loss reported
    ASSERT_EQ(msg_define(3, 0x281, 3 | (8 << 8)), 0);
    fake().incoming.push_back(fake_pcb::data(0x281, {1}));
    fake().incoming.push_back(fake_pcb::data(0x281, {2}));
    ASSERT_EQ(msg_read(3, &len, data), 0); // an ordinary object again: the last one
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(msg_read(3, &len, data), -30);
    msg_release(3);
}

TEST_F(Core, DefineAndReadArguments) {
    start();
    int16_t len;
    uint8_t data[8];
    struct Case {
        int16_t index;
        int32_t id;
        uint16_t config;
        int16_t result;
    };
    // Walks the edges: objects beyond 14, identifiers outside 0 to 2047, modes 0 and 5, and a
    // length of 9. Object 14 exists but refuses modes 1 and 3. The last two rows succeed and must
    // stay last, since they leave object 2 receiving and object 13 transmitting for the checks
    // below.
    const Case cases[] = {
        {-1, 1, 3, -93},
        {15, 1, 3, -93},
        {2, -1, 3, -93},
        {2, 2048, 3, -93},
        {2, 1, 0, -93},
        {2, 1, 5, -93},
        {2, 1, 3 | (9 << 8), -93},
        {14, 1, 3, -93},
        {14, 1, 1, -93},
        {2, 2047, 3 | (8 << 8), 0},
        {13, 0, 2, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(msg_define(c.index, c.id, c.config), c.result)
            << c.index << " " << c.id << " " << c.config;
    EXPECT_EQ(msg_read(14, &len, data), -93);
    EXPECT_EQ(msg_read(2, nullptr, data), -94);
    EXPECT_EQ(msg_read(13, &len, data), -93); // a transmit object
    EXPECT_EQ(msg_read(5, &len, data), -93);  // a free object
    EXPECT_EQ(msg_write(14, 0, nullptr), -93);
    EXPECT_EQ(msg_write(2, 0, nullptr), -93); // a receive object
    // Object 13 may be written, so it is the length above 8 that is refused here.
    EXPECT_EQ(msg_write(13, 9, nullptr), -93);
    EXPECT_EQ(msg_release(15), -93);
    EXPECT_EQ(msg_release(2), 0);
    EXPECT_EQ(msg_release(13), 0);
}

TEST_F(Core, RemoteDefineSendsOnlyWhileStarted) {
    start();
    ASSERT_EQ(can_stop(), 0);
    fake().calls.clear();
    // Mode 4 asks for a frame: defining the object sends a remote frame with the given length,
    // here 2. On a stopped controller the definition succeeds without sending.
    EXPECT_EQ(msg_define(4, 0x301, 4 | (2 << 8)), 0);
    EXPECT_TRUE(fake().written.empty());
    ASSERT_EQ(can_start(2), 0);
    EXPECT_EQ(msg_define(4, 0x301, 4 | (2 << 8)), 0);
    // A count of one also shows that can_start did not send the request of the earlier definition
    // afterwards.
    ASSERT_EQ(fake().written.size(), 1u);
    EXPECT_EQ(fake().written[0].msgtype, PCB_MSGTYPE_RTR);
    EXPECT_EQ(fake().written[0].id, 0x301u);
    EXPECT_EQ(fake().written[0].len, 2);
    fake().write_words = {PCB_QXMTFULL};
    // The definition itself does the sending, so a full transmit queue shows up as its result.
    EXPECT_EQ(msg_define(4, 0x301, 4), -20);
    EXPECT_NE(status() & COP_STATUS_TP, 0);
    msg_release(4);
}

TEST_F(Core, LowerObjectWinsAndOthersGoToTheQueue) {
    start();
    // Object 6 is defined first on purpose: the lower index must win, not the older definition.
    ASSERT_EQ(msg_define(6, 0x200, 3), 0);
    ASSERT_EQ(msg_define(4, 0x200, 3), 0);
    fake().incoming.push_back(fake_pcb::data(0x200, {0xAA}));
    fake().incoming.push_back(fake_pcb::data(0x201, {0xBB}));
    int16_t len;
    uint8_t data[8];
    EXPECT_EQ(msg_read(4, &len, data), 0);
    EXPECT_EQ(data[0], 0xAA);
    // A frame goes to one object alone, so the second match stays empty.
    EXPECT_EQ(msg_read(6, &len, data), -30);
    int32_t id;
    EXPECT_EQ(cop_queue_read(&id, &len, data), 0);
    EXPECT_EQ(id, 0x201);
    // The frame taken by object 4 must not turn up in the queue as well.
    EXPECT_EQ(cop_queue_read(&id, &len, data), -30);
    msg_release(4);
    msg_release(6);
}

TEST_F(Core, WriteWhileStoppedKeepsLength) {
    start();
    ASSERT_EQ(msg_define(5, 0x222, 1 | (3 << 8)), 0);
    ASSERT_EQ(can_stop(), 0);
    fake().calls.clear();
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The refused write must change neither the stored length nor the data; a first byte of 1
    // further down would show that it had.
    EXPECT_EQ(msg_write(5, 8, bytes), -9);
    ASSERT_EQ(can_start(2), 0);
    // Starting again does not make up for the refused write.
    EXPECT_TRUE(fake().written.empty());
    // The object's own data (zeros, length 3) still go out unchanged.
    ASSERT_EQ(msg_write(5, 3, nullptr), 0);
    ASSERT_EQ(fake().written.size(), 1u);
    EXPECT_EQ(fake().written[0].len, 3);
    EXPECT_EQ(fake().written[0].data[0], 0);
    msg_release(5);
}

// A timer of zero has to count as expired even when the clock has not moved between the two calls.
TEST_F(Core, TimerZeroExpiresAtOnce) {
    timer_start(0);
    EXPECT_TRUE(timer_expired());
    timer_start(60000);
    EXPECT_FALSE(timer_expired());
}

// ---- frame and queue -----------------------------------------------------

TEST_F(Core, TransmitSendsAndReleases) {
    start();
    const uint8_t bytes[3] = {7, 8, 9};
    EXPECT_EQ(cop_transmit(0x7FF, 3, bytes), 0);
    // Null data with a length sends zeros. The send before it used the bytes 7, 8, 9, so leftovers
    // in the shared object would show.
    EXPECT_EQ(cop_transmit(0x123, 4, nullptr), 0);
    ASSERT_EQ(fake().written.size(), 2u);
    EXPECT_EQ(fake().written[0].id, 0x7FFu);
    EXPECT_EQ(fake().written[0].msgtype, PCB_MSGTYPE_STANDARD);
    EXPECT_EQ(fake().written[0].data[2], 9);
    EXPECT_EQ(fake().written[1].len, 4);
    EXPECT_EQ(std::memcmp(fake().written[1].data, "\0\0\0\0", 4), 0);
    EXPECT_EQ(cop_transmit(0x800, 1, bytes), -93);
    EXPECT_EQ(cop_transmit(0x100, 9, bytes), -93);
    EXPECT_EQ(cop_transmit(0x100, -1, bytes), -93);
    // Bad arguments are refused before anything reaches the vendor library.
    EXPECT_EQ(fake().written.size(), 2u);
    int16_t len;
    uint8_t data[8];
    EXPECT_EQ(msg_read(0, &len, data), -93); // object 0 was released
    ASSERT_EQ(can_stop(), 0);
    EXPECT_EQ(cop_transmit(0x100, 1, bytes), -9);
}

TEST_F(Core, RequestAnsweredAndTimedOut) {
    start(kUsb, 7);
    // The answer is queued during the write itself, so the first poll after it can find it.
    // Identifier 0x386 gets no answer and runs into the timeout.
    fake().on_write = [](const pcb_msg &m) {
        if (m.msgtype == PCB_MSGTYPE_RTR && m.id == 0x385)
            fake().incoming.push_back(fake_pcb::data(0x385, {1, 2, 3, 4, 5}));
    };
    // The length works both ways: it goes out as the length of the request and comes back as that
    // of the answer.
    int16_t len = 5;
    uint8_t data[8] = {};
    ASSERT_EQ(cop_request(0x385, &len, data), 0);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(data[4], 5);
    EXPECT_EQ(fake().written.back().len, 5);

    struct Case {
        uint8_t baud;
        int min_ms;
    };
    // The wait depends on the baud rate index: at least 20 ms for index 4 and up to 200 ms for
    // index 8.
    for (const Case c : {Case{7, 100}, Case{4, 20}, Case{8, 200}, Case{6, 50}}) {
        SCOPED_TRACE(c.baud);
        ASSERT_EQ(cop_reset(c.baud), 0);
        fake().waits = 0;
        // 0x0108 becomes 8, which the last check of the loop finds in the written frame, whereas a
        // low byte of 9 is refused after the loop.
        len = 0x0108; // only the low byte is the data length code
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(cop_request(0x386, &len, data), -50);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - t0)
                            .count();
        // The 5 ms below allow for clock rounding, and the wide margin above for a busy machine.
        EXPECT_GE(ms, c.min_ms - 5);
        EXPECT_LT(ms, c.min_ms + 900);
        EXPECT_EQ(cop_last_error, -50);
        EXPECT_GE(fake().waits, 1);
        EXPECT_LT(fake().waits, 50); // slept instead of spinning
        EXPECT_EQ(fake().written.back().len, 8);
    }
    len = 9;
    EXPECT_EQ(cop_request(0x386, &len, data), -93);
    EXPECT_EQ(cop_request(0x386, nullptr, data), -94);
}

TEST_F(Core, QueueOverflowDropsTheOldest) {
    start();
    // One frame more than the queue holds. The identifiers stay within 0x100 to 0x6FF, so the
    // object drain() defines on 0x7FF takes none of them, and the payload carries the frame
    // number.
    for (uint32_t i = 0; i < 16383; ++i)
        fake().incoming.push_back(
            fake_pcb::data(0x100 + (i % 0x600), {uint8_t(i), uint8_t(i >> 8)}));
    drain();
    EXPECT_NE(status() & COP_STATUS_OV, 0);
    // The overflow is reported once: the second call returns 0. The report comes as the return
    // value while cop_last_error stays 0.
    EXPECT_EQ(cop_queue_status(nullptr, nullptr), -40);
    EXPECT_EQ(cop_last_error, 0);
    EXPECT_EQ(cop_queue_status(nullptr, nullptr), 0);
    int32_t id;
    int16_t len;
    uint8_t data[8];
    int count = 0;
    ASSERT_EQ(cop_queue_read(&id, &len, data), 0);
    ++count;
    EXPECT_EQ(data[0] | (data[1] << 8), 1); // frame 0 was lost
    while (cop_queue_read(&id, &len, data) == 0) ++count;
    // 16383 frames less the lost one leaves 16382, the capacity of the queue.
    EXPECT_EQ(count, 16382);
    EXPECT_EQ(cop_last_error, -30);
    EXPECT_EQ(cop_status(nullptr, nullptr), -30);
    EXPECT_EQ(cop_queue_status(nullptr, nullptr), -30);
    // Ov clears with the next frame queued after the overflow was reported.
    fake().incoming.push_back(fake_pcb::data(0x100, {}));
    drain();
    EXPECT_EQ(status() & COP_STATUS_OV, 0);
}

TEST_F(Core, QueueClearAndStoppedRead) {
    start();
    // Clearing an empty queue is reported as -30, the same code as reading one.
    EXPECT_EQ(cop_queue_clear(), -30);
    EXPECT_EQ(cop_last_error, -30);
    fake().incoming.push_back(fake_pcb::data(0x100, {1}));
    fake().incoming.push_back(fake_pcb::data(0x101, {2}));
    drain();
    EXPECT_EQ(cop_queue_clear(), 0);
    int32_t id;
    int16_t len;
    uint8_t data[8];
    EXPECT_EQ(cop_queue_read(&id, &len, data), -30);

    fake().incoming.push_back(fake_pcb::data(0x102, {3}));
    drain();
    ASSERT_EQ(can_stop(), 0);
    EXPECT_EQ(cop_queue_read(&id, &len, data), -9);
    // The stopped state is checked before the pointers: the same null identifier gives -94 once
    // the controller runs again.
    EXPECT_EQ(cop_queue_read(nullptr, &len, data), -9);
    // The queue keeps its contents across a reset.
    ASSERT_EQ(can_start(2), 0);
    EXPECT_EQ(cop_queue_read(nullptr, &len, data), -94);
    ASSERT_EQ(cop_queue_read(&id, &len, data), 0);
    EXPECT_EQ(id, 0x102);
    EXPECT_EQ(len, 1);
}

TEST_F(Core, RemoteExtendedAndStatusNeverQueued) {
    start();
    // All the frames share one identifier, so the payload tells which of them was let through: 4
    // is the plain 11-bit data frame.
    fake().incoming.push_back(fake_pcb::data(0x100, {1}, PCB_MSGTYPE_RTR));
    fake().incoming.push_back(fake_pcb::data(0x100, {2}, PCB_MSGTYPE_EXTENDED));
    fake().incoming.push_back(fake_pcb::data(0x100, {3}, PCB_MSGTYPE_EXTENDED | PCB_MSGTYPE_RTR));
    fake().incoming.push_back(fake_pcb::status(0));
    fake().incoming.push_back(fake_pcb::data(0x100, {4}));
    int32_t id;
    int16_t len;
    uint8_t data[8];
    ASSERT_EQ(cop_queue_read(&id, &len, data), 0);
    EXPECT_EQ(data[0], 4);
    EXPECT_EQ(cop_queue_read(&id, &len, data), -30);
}

TEST_F(Core, PollTakesAtMostOneHundredAndReportsLoad) {
    start();
    for (int i = 0; i < 150; ++i) fake().incoming.push_back(fake_pcb::data(0x100, {}));
    // The definition triggers a single poll. Its identifier matches none of the waiting frames, so
    // they pass to the queue and the object stays empty.
    ASSERT_EQ(msg_define(2, 0x7FF, 3), 0);
    EXPECT_EQ(fake().incoming.size(), 50u);
    uint8_t load = 0;
    ASSERT_EQ(can_status(&load, nullptr), 0);
    // The load is the share of the 100-message limit the last poll used: 100 for the first, then
    // 50 for the rest. Reading it does not poll.
    EXPECT_EQ(load, 100);
    ASSERT_EQ(msg_define(2, 0x7FF, 3), 0);
    ASSERT_EQ(can_status(&load, nullptr), 0);
    EXPECT_EQ(load, 50);
    msg_release(2);
}

TEST_F(Core, OpenResetsObjectsAndQueue) {
    start();
    // Leaves a defined object, a queued frame and a lost-message bit behind, so that the second
    // start() has all three to wipe out.
    ASSERT_EQ(msg_define(7, 0x300, 3), 0);
    fake().incoming.push_back(fake_pcb::data(0x301, {}));
    drain();
    fake().incoming.push_back(fake_pcb::status(PCB_OVERRUN));
    drain();
    start();
    uint8_t s = 0;
    ASSERT_EQ(can_status(nullptr, &s), 0);
    EXPECT_EQ(s, 0); // started, nothing else
    int16_t len;
    uint8_t data[8];
    EXPECT_EQ(msg_read(7, &len, data), -93);
    int32_t id;
    EXPECT_EQ(cop_queue_read(&id, &len, data), -30);
}

TEST_F(Core, VendorReadFailureEndsThePoll) {
    start();
    fake().incoming.push_back(fake_pcb::data(0x100, {}));
    fake().read_error = PCB_ILLHW;
    int32_t id;
    int16_t len;
    uint8_t data[8];
    // The vendor error is not passed on: the poll just ends and the queue is empty. The frame
    // stays with the double and is read once the error is gone.
    EXPECT_EQ(cop_queue_read(&id, &len, data), -30);
    fake().read_error = PCB_OK;
    EXPECT_EQ(cop_queue_read(&id, &len, data), 0);
}

} // namespace

namespace {

// The bus monitor: remote, 29-bit and data frames with their flags, a frame
// a receive object took marked so, the frames the core sent marked sent,
// times in order; the queue keeps what it had.
TEST_F(Core, BusMonitorSeesEveryFrameWithItsFlags) {
    start();
    ASSERT_EQ(bus_monitor(1), 0);
    ASSERT_EQ(msg_define(1, 0x181, MSG_CONFIG(MSG_MODE_RX, 8)), 0);
    fake().incoming.push_back(fake_pcb::data(0x100, {1}, PCB_MSGTYPE_RTR));
    fake().incoming.push_back(fake_pcb::data(0x1ABCDEF0, {2, 3}, PCB_MSGTYPE_EXTENDED));
    fake().incoming.push_back(fake_pcb::status(0));
    fake().incoming.push_back(fake_pcb::data(0x100, {4}));
    fake().incoming.push_back(fake_pcb::data(0x181, {5}));
    const uint8_t bytes[3] = {7, 8, 9};
    // The received frames are still waiting in the double here. The send polls before it writes,
    // so they are recorded ahead of the sent frame.
    ASSERT_EQ(cop_transmit(0x7FF, 3, bytes), 0);
    cop_bus_frame f[8];
    int32_t n = 0;
    // The 9 must be overwritten with the real count of lost frames.
    uint32_t lost = 9;
    ASSERT_EQ(bus_monitor_read(f, 8, &n, &lost), 0);
    // Five frames came in or went out; the status message is not a frame and is left out.
    ASSERT_EQ(n, 5);
    EXPECT_EQ(lost, 0u);
    // The remote frame keeps its length of 1 but shows a first byte of 0, not the 1 it was queued
    // with, since remote frames carry no data.
    const struct {
        uint32_t id;
        uint8_t flags, len, first;
    } want[] = {{0x100, COP_FRAME_RTR, 1, 0},
                {0x1ABCDEF0, COP_FRAME_EXT, 2, 2},
                {0x100, 0, 1, 4},
                {0x181, COP_FRAME_TAKEN, 1, 5},
                {0x7FF, COP_FRAME_SENT, 3, 7}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f[i].id, want[i].id) << i;
        EXPECT_EQ(f[i].flags, want[i].flags) << i;
        EXPECT_EQ(f[i].length, want[i].len) << i;
        EXPECT_EQ(f[i].data[0], want[i].first) << i;
        EXPECT_GT(f[i].time_us, 0) << i;
        if (i) {
            // Equal times are allowed, as frames fetched in one poll can share a clock reading.
            EXPECT_GE(f[i].time_us, f[i - 1].time_us) << i;
        }
    }
    int32_t id;
    int16_t len;
    uint8_t data[8];
    // Monitoring copies frames without consuming them. The queue still holds the one data frame
    // that no object took.
    ASSERT_EQ(cop_queue_read(&id, &len, data), 0);
    EXPECT_EQ(data[0], 4);
    EXPECT_EQ(cop_queue_read(&id, &len, data), -30);
    ASSERT_EQ(bus_monitor(0), 0);
    EXPECT_EQ(bus_monitor_read(f, 8, &n, nullptr), COP_ERR_PARAM);
}

// An upload whose size the server does not announce: the progress
// callback hears the bytes received so far, not 0.
TEST_F(Core, UnsizedBlockUploadReportsItsBytes) {
    start();
    // Plays the server of node 5, which listens on 0x600 + 5 and answers on 0x580 + 5. Each reply
    // is queued while the client's write is still running.
    fake().on_write = [](const pcb_msg &m) {
        if (m.id != 0x605) return;
        const uint8_t cs = m.data[0];
        if (cs == 0xA4 || cs == 0xA0) // initiate: no size, no CRC
            fake().incoming.push_back(fake_pcb::data(0x585, {0xC0, 0x08, 0x10, 0, 0, 0, 0, 0}));
        else if (cs == 0xA3) { // start: two segments, the second the last
            // The first byte is the sequence number, and bit 7 marks the last segment: 0x82 is
            // number 2 and the end.
            fake().incoming.push_back(fake_pcb::data(0x585, {0x01, 'a', 'b', 'c', 'd', 'e', 'f', 'g'}));
            fake().incoming.push_back(fake_pcb::data(0x585, {0x82, 'h', 'i', 'j', 0, 0, 0, 0}));
        } else if (cs == 0xA2) { // acknowledged: end, 4 bytes unused
            // Four of the seven bytes in the last segment are unused, so the value is 7 + 3 = 10
            // bytes long, "abcdefghij".
            fake().incoming.push_back(fake_pcb::data(0x585, {0xC1 | (4 << 2), 0, 0, 0, 0, 0, 0, 0}));
        }
    };
    std::vector<uint32_t> done;
    // Records the byte count of each call in the vector passed as context and ignores the total,
    // which the server did not announce.
    auto progress = [](uint32_t d, uint32_t, void *ctx) -> int32_t {
        static_cast<std::vector<uint32_t> *>(ctx)->push_back(d);
        return 0;
    };
    uint8_t value[64] = {};
    uint32_t length = 0;
    ASSERT_EQ(sdo_block_read(5, 0x1008, 0, &length, value, sizeof value, progress, &done), 0);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(value), 10), "abcdefghij");
    ASSERT_FALSE(done.empty());
    // The last call alone is checked, since how often progress is reported is not fixed here.
    EXPECT_GT(done.back(), 0u);
}

} // namespace
