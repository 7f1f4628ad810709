// The master core with the Vector XL glue, linked statically against a
// double of the XL entries.
#include "master/can_ctrl.h"
#include "master/cop_api.h"
#include "master/glue/vector/vxl_ctrl.h"
#include "tests/drivers/fake_vxlapi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the master core's calls through the Vector glue against a double of the driver library, and
// checks both the results and the driver calls made. The object behind xl() is the shared state:
// tests set the status a driver call returns or queue incoming events there, then read back the
// call log and the sent frames. SetUp closes the core before it resets the double, so the closing
// calls do not stay in the log. status_byte needs an open channel and takes in queued events
// before it reports.
struct VectorGlue : ::testing::Test {
    void SetUp() override {
        cop_exit();
        xl_reset();
    }
    void TearDown() override { cop_exit(); }
    static uint8_t status_byte() {
        uint8_t s = 0, load = 0;
        EXPECT_EQ(can_status(&load, &s), 0);
        return s;
    }
};

TEST_F(VectorGlue, OpensTheChannelOfTypeIndexAndChannel) {
    // No parameter record: the first channel of the first device of the type.
    ASSERT_EQ(cop_init(15, nullptr, 3), 0);
    // cop_init closes first (port -1), then opens; access mask 1 << channel
    // index 2, receive queue 8000h events, interface version 3, bus CAN.
    EXPECT_EQ(std::vector<std::string>(xl().calls.begin(), xl().calls.begin() + 6),
              (std::vector<std::string>{"xlClosePort(-1)", "xlCloseDriver", "xlOpenDriver",
                                        "xlGetChannelIndex(15,0,0)", "xlOpenPort(4,8000,31)",
                                        "xlFlushReceiveQueue"}));
    EXPECT_EQ(vxl_baudrate, 3);

    // Closing comes first so that its driver calls are wiped by the reset; the log then starts
    // with the next cop_init, and entry 3 is again the channel lookup.
    cop_exit();
    xl_reset();
    // The parameter record holds the device index and the channel on that device, in this order.
    const uint32_t param[2] = {1, 3};
    ASSERT_EQ(cop_init(21, param, 3), 0);
    EXPECT_EQ(xl().calls[3], "xlGetChannelIndex(21,1,3)");
}

TEST_F(VectorGlue, OpenFailuresCloseTheDriverAndTranslate) {
    struct Case {
        const char *what;
        XLstatus open_driver;
        int channel_index;
        XLstatus open_port;
        int32_t result;
        // True where the driver had been opened before the failure, so that it has to be closed
        // again.
        bool driver_closed;
    };
    // A driver status becomes -300 minus the status, so 201 gives -501. A status outside 0 to 255
    // counts as 255, which makes both 300 and -2 come out as -555. A channel index of -1 is no
    // driver status; the glue reports it as -429.
    const Case cases[] = {
        {"driver cannot open", XL_ERR_CANNOT_OPEN_DRIVER, 0, XL_SUCCESS, -501, false},
        {"no such channel", XL_SUCCESS, -1, XL_SUCCESS, -429, true},
        {"port refused", XL_SUCCESS, 0, XL_ERR_INVALID_ACCESS, -412, true},
        {"status above 255", 300, 0, XL_SUCCESS, -555, false},
        {"negative status", -2, 0, XL_SUCCESS, -555, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cop_exit();
        xl_reset();
        // The failures are set after the reset and before cop_init, which is the call that meets
        // them.
        xl().open_driver = c.open_driver;
        xl().channel_index = c.channel_index;
        xl().open_port = c.open_port;
        EXPECT_EQ(cop_init(15, nullptr, 3), c.result);
        // cop_init closes before it opens: count the closes after the open.
        int closes = 0;
        bool after_open = false;
        for (const auto &call : xl().calls) {
            if (call == "xlOpenDriver") after_open = true;
            else if (after_open && call == "xlCloseDriver") ++closes;
        }
        EXPECT_GE(closes, c.driver_closed ? 1 : 0);
        uint8_t s = 0;
        EXPECT_EQ(can_status(nullptr, &s), COP_ERR_NOT_OPEN) << "nothing stays open";
    }
}

TEST_F(VectorGlue, StartProgramsBitRatesInBitPerSecond) {
    // The position is the bit rate index given to cop_init, so index 3 must reach the driver as
    // 250000.
    const unsigned long rates[9] = {1000000, 800000, 500000, 250000, 125000,
                                    100000,  50000,  20000,  10000};
    for (uint8_t index = 0; index < 9; ++index) {
        SCOPED_TRACE(int(index));
        xl_reset();
        ASSERT_EQ(cop_init(15, nullptr, index), 0);
        // The bus start makes the last five calls of the log. The assertion above keeps a failed
        // cop_init from being compared here.
        const std::vector<std::string> start(xl().calls.end() - 5, xl().calls.end());
        EXPECT_EQ(start, (std::vector<std::string>{
                             "xlCanSetReceiveMode(1,0)", "xlCanSetChannelMode(4,1,0)",
                             "xlCanSetChannelBitrate(4," + std::to_string(rates[index]) + ")",
                             "xlCanSetChannelAcceptance(0,0,1)", "xlActivateChannel(4,1,0)"}));
        EXPECT_EQ(vxl_baudrate, index);
    }
    // The table ends at index 8, so 9 is refused by the core's own error code. The refusal by the
    // driver below is a translated status instead: 101 gives -401.
    EXPECT_EQ(cop_init(15, nullptr, 9), COP_ERR_BAUDRATE);
    xl().bitrate = XL_ERR_WRONG_PARAMETER;
    EXPECT_EQ(cop_init(15, nullptr, 2), -401);

    // A reset programs the new bit rate; the stop deactivates first.
    xl().bitrate = XL_SUCCESS;
    ASSERT_EQ(cop_init(15, nullptr, 2), 0);
    // Emptied so that the log begins with the calls of the reset: deactivate, receive mode,
    // channel mode, then the bit rate at position 3.
    xl().calls.clear();
    ASSERT_EQ(cop_reset(4), 0);
    EXPECT_EQ(xl().calls.front(), "xlDeactivateChannel(4)");
    EXPECT_EQ(xl().calls[3], "xlCanSetChannelBitrate(4,125000)");
}

TEST_F(VectorGlue, ChipStatesSetTheBusBits) {
    ASSERT_EQ(cop_init(15, nullptr, 3), 0);
    xl().incoming.push_back(
        fake_xl::chip_state(XL_CHIPSTAT_ERROR_PASSIVE | XL_CHIPSTAT_ERROR_WARNING));
    // The mask keeps bits 4 to 6. Warning and passive arrive in one event and set two of them,
    // hence 0x30.
    EXPECT_EQ(status_byte() & 0x70, 0x30);
    xl().incoming.push_back(fake_xl::chip_state(XL_CHIPSTAT_BUSOFF));
    EXPECT_EQ(status_byte() & 0x70, 0x40) << "bus off sets bit 6 and clears bits 5 and 4";
    xl().incoming.push_back(fake_xl::chip_state(XL_CHIPSTAT_ERROR_ACTIVE));
    // Error active clears all three bits, so the bus-off state does not stick.
    EXPECT_EQ(status_byte() & 0x70, 0x00);
}

TEST_F(VectorGlue, FlaggedFramesAreCountedNotStored) {
    ASSERT_EQ(cop_init(15, nullptr, 3), 0);
    // Three frames that must not be stored come before the plain one, so the first read shows
    // whether any of them slipped into the queue.
    xl().incoming.push_back(fake_xl::message(0x181, {1}, XL_MSGFLAG_REMOTE));
    xl().incoming.push_back(fake_xl::message(0x182, {2}, XL_MSGFLAG_OVERRUN));
    xl().incoming.push_back(fake_xl::message(0x80000183u, {3})); // extended identifier
    xl().incoming.push_back(fake_xl::message(0x184, {4, 5}));
    uint8_t status = 0, load = 0;
    ASSERT_EQ(cop_queue_status(&status, &load), 0);
    // Four events came in and the load is 4, although a single frame can be read afterwards.
    EXPECT_EQ(load, 4);
    int32_t id = 0;
    int16_t len = 0;
    uint8_t data[8] = {};
    ASSERT_EQ(cop_queue_read(&id, &len, data), 0);
    EXPECT_EQ(id, 0x184);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(data[1], 5);
    EXPECT_EQ(cop_queue_read(&id, &len, data), COP_ERR_RX_EMPTY);
}

TEST_F(VectorGlue, TransmitResults) {
    ASSERT_EQ(cop_init(15, nullptr, 3), 0);
    const uint8_t data[2] = {0x11, 0x22};
    ASSERT_EQ(cop_transmit(0x123, 2, data), 0);
    ASSERT_EQ(xl().sent.size(), 1u);
    EXPECT_EQ(xl().sent[0].tag, XL_EV_TRANSMIT_MSG);
    EXPECT_EQ(xl().sent[0].data.msg.id, 0x123u);
    EXPECT_EQ(xl().sent[0].data.msg.dlc, 2);
    EXPECT_EQ(xl().sent[0].data.msg.flags, 0);
    EXPECT_EQ(xl().sent[0].data.msg.data[1], 0x22);

    // Both statuses mean "try again later" and map to the same result, with the TP bit set in the
    // status byte. Any other failure is translated as usual, and the next successful transmit
    // clears the bit.
    for (XLstatus full : {XL_ERR_QUEUE_IS_FULL, XL_ERR_TX_NOT_POSSIBLE}) {
        xl().transmit = full;
        EXPECT_EQ(cop_transmit(0x123, 2, data), COP_ERR_TX_BUSY);
        EXPECT_EQ(status_byte() & COP_STATUS_TP, COP_STATUS_TP);
    }
    xl().transmit = XL_ERR_INVALID_PORT;
    EXPECT_EQ(cop_transmit(0x123, 2, data), -418);
    xl().transmit = XL_SUCCESS;
    ASSERT_EQ(cop_transmit(0x123, 2, data), 0);
    EXPECT_EQ(status_byte() & COP_STATUS_TP, 0);

    // A remote request goes out with the remote flag and the length asked for.
    int16_t length = 3;
    uint8_t answer[8];
    EXPECT_EQ(cop_request(0x701, &length, answer), COP_ERR_TIMEOUT);
    EXPECT_EQ(xl().sent.back().data.msg.flags, XL_MSGFLAG_REMOTE);
    EXPECT_EQ(xl().sent.back().data.msg.dlc, 3);
}

TEST_F(VectorGlue, VersionTextsFromTheDriverConfiguration) {
    // The glue keeps this index from cop_init and uses it to pick the entry of the driver
    // configuration, here the second one.
    xl().channel_index = 1;
    xl_driver_config &c = xl().config;
    c.dll_version = 0x05020123; // 5.2.291
    c.channel_count = 2;
    snprintf(c.channel[1].name, sizeof c.channel[1].name, "CANcardXL Channel 2");
    snprintf(c.channel[1].transceiver_name, sizeof c.channel[1].transceiver_name, "251 piggy");
    c.channel[1].serial_number = 4711;
    c.channel[1].driver_version = 0x0701000A; // 7.1.10
    EXPECT_EQ(cop_hardware(), nullptr) << "not open";
    ASSERT_EQ(cop_init(15, nullptr, 3), 0);
    // The serial number is padded with zeros to six digits.
    EXPECT_STREQ(cop_hardware(), "CANcardXL Channel 2 (251 piggy), S/N=004711");
    EXPECT_STREQ(cop_software(), "XL API, DLL=5.2.291, DRV=7.1.10");
    // The configuration is read anew on each call, so the change shows without reopening: with one
    // channel left, index 1 is out of range.
    xl().config.channel_count = 1; // the opened channel is gone
    EXPECT_EQ(cop_hardware(), nullptr);
    xl().get_config = XL_ERR_CANNOT_OPEN_DRIVER;
    EXPECT_EQ(cop_software(), nullptr);
}

} // namespace
