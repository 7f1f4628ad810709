// The master core with the IXXAT VCI V2 glue, linked statically against a
// double of the VCI entries.
#include "master/can_ctrl.h"
#include "master/cop_api.h"
#include "master/glue/ixxat/vci_ctrl.h"
#include "tests/drivers/fake_vci.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The core and the VCI double both keep state for the whole process. Closing comes first in SetUp,
// so that whatever the close logs is wiped by the reset and a test starts with an empty log.
struct IxxatGlue : ::testing::Test {
    void SetUp() override {
        cop_exit();
        vci_reset();
    }
    void TearDown() override { cop_exit(); }
    // Compares whole entries, arguments included, against everything logged since the last reset
    // or clear.
    static bool called(const std::string &call) {
        return std::find(vci().calls.begin(), vci().calls.end(), call) != vci().calls.end();
    }
    // The read goes through can_status, which also clears status bits, so a second call can return
    // a different value than the first.
    static uint8_t status_byte(uint8_t *load = nullptr) {
        uint8_t s = 0;
        EXPECT_EQ(can_status(load, &s), 0);
        return s;
    }
};

TEST_F(IxxatGlue, OpenFindsTheBoardAndLeavesTheRecordAlone) {
    // The record is read-only: it may live in read-only memory.
    static const uint32_t param[2] = {7, 9};
    ASSERT_EQ(cop_init(10, param, 3), 0);
    EXPECT_TRUE(called("find(1,10,0,0)"));
    EXPECT_TRUE(called("config(42)"));
    EXPECT_TRUE(called("prepare(10,1,device 42,0)"));

    // The dialog: no key is looked up.
    cop_exit();
    vci_reset();
    // The board type comes from the configuration the dialog delivers: prepare must receive 19,
    // not the -1 that asked for the dialog.
    vci().config.board_type = 19;
    ASSERT_EQ(cop_init(-1, param, 3), 0);
    EXPECT_TRUE(called("dialog"));
    EXPECT_FALSE(called("find(1,-1,0,0)"));
    EXPECT_TRUE(called("prepare(19,1,device 42,0)"));
    // Reading through volatile forces real loads; otherwise the compiler may fold the constants
    // and the check would pass whatever the memory holds.
    const volatile uint32_t *values = param;
    EXPECT_EQ(values[0], 7u);
    EXPECT_EQ(values[1], 9u);
}

TEST_F(IxxatGlue, RegistryAndDialogFailures) {
    struct Case {
        const char *what;
        int32_t board;
        int32_t dialog, find, get_config, prepare;
        int32_t result;
    };
    // Each row lets the open get as far as one step and fail there. A prepare value of 3 is a
    // valid board handle, so in the first four rows the result can only come from the dialog, the
    // lookup or the configuration. A dialog result of 0 is a cancel (-133), a negative one a
    // failure (-124).
    const Case cases[] = {
        {"dialog cancelled", -1, 0, 0, 0, 3, -133},
        {"dialog failed", -1, -1, 0, 0, 3, -124},
        {"board type not registered", 10, 1, -1, 0, 3, -134},
        {"configuration unreadable", 10, 1, 0, -1, 3, -124},
        {"board cannot be prepared", 10, 1, 0, 0, VCI_ERR_HWSW, -101},
        {"resource limit", 10, 1, 0, 0, VCI_ERR_RES, -104},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cop_exit();
        vci_reset();
        vci().dialog = c.dialog;
        vci().find = c.find;
        vci().get_config = c.get_config;
        vci().prepare = c.prepare;
        uint32_t param[2] = {7, 7};
        EXPECT_EQ(cop_init(c.board, param, 3), c.result);
        uint8_t s;
        EXPECT_EQ(can_status(nullptr, &s), COP_ERR_NOT_OPEN) << "nothing open";
        EXPECT_EQ(param[0], 7u) << "record untouched";
        EXPECT_FALSE(called("cancel(3)")) << "no board to release";
    }
}

TEST_F(IxxatGlue, StartInitialisesControllerAndQueues) {
    // Indexed by the bit-rate index given to cop_init: index 3 expects the call init(3,0,3,1C,0).
    const char *timing[9] = {"0,14", "0,16", "0,1C",  "1,1C", "3,1C",
                             "4,1C", "9,1C", "18,1C", "31,1C"};
    for (uint8_t index = 0; index < 9; ++index) {
        SCOPED_TRACE(int(index));
        vci_reset();
        ASSERT_EQ(cop_init(10, nullptr, index), 0);
        // Finding and preparing the board come earlier in the log and are skipped; from init on,
        // the calls must match exactly and in this order, with the start last.
        const auto from = std::find_if(vci().calls.begin(), vci().calls.end(),
                                       [](auto &c) { return c.rfind("init(", 0) == 0; });
        ASSERT_NE(from, vci().calls.end());
        EXPECT_EQ(std::vector<std::string>(from, vci().calls.end()),
                  (std::vector<std::string>{"init(3,0," + std::string(timing[index]) + ",0)",
                                            "acceptance(0,0,0)", "queue(0,0,1024,0,0,0)",
                                            "queue(0,1,8192,0,0,100)", "assign(6,1,7FF,1FFFF800)",
                                            "start(0)"}));
        EXPECT_EQ(vci_baudrate, index);
    }
    vci().init_can = VCI_ERR_PARA;
    EXPECT_EQ(cop_init(10, nullptr, 3), -103);
    // Index 9 is one past the last rate. init_can is still scripted to fail here, so getting
    // COP_ERR_BAUDRATE shows that the index is rejected before the controller is touched.
    EXPECT_EQ(cop_init(10, nullptr, 9), COP_ERR_BAUDRATE);

    vci().init_can = 0;
    ASSERT_EQ(cop_init(10, nullptr, 3), 0);
    // Leaves only the calls of the close in the log: the controller is reset before its board is
    // released.
    vci().calls.clear();
    cop_exit();
    EXPECT_EQ(vci().calls, (std::vector<std::string>{"reset(3,0)", "cancel(3)"}));
}

TEST_F(IxxatGlue, ReceivedObjectsAndStatusBits) {
    ASSERT_EQ(cop_init(10, nullptr, 3), 0);
    vci().incoming.push_back(fake_vci::object(0x701, {}, VCI_OBJ_RTR));
    vci().incoming.push_back(fake_vci::object(0x181, {1, 2, 3}, 0, VCI_OBJ_OVERRUN));
    int32_t id = 0;
    int16_t len = 0;
    uint8_t data[8] = {};
    // One read has to pass over the remote frame at the head of the queue and deliver the data
    // frame behind it.
    ASSERT_EQ(cop_queue_read(&id, &len, data), 0);
    EXPECT_EQ(id, 0x181);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(cop_queue_read(&id, &len, data), COP_ERR_RX_EMPTY) << "remote frame not queued";
    EXPECT_EQ(can_status_byte & COP_STATUS_BE, COP_STATUS_BE) << "overrun flag";
    uint8_t load = 0;
    EXPECT_EQ(status_byte(&load) & COP_STATUS_BE, 0) << "the status read clears bits 5 and 4";

    // The overrun flag of an object goes to bit 4 and bit 1 is cleared.
    can_status_byte |= COP_STATUS_ML;
    vci().incoming.push_back(fake_vci::object(0x182, {9}, 0, VCI_OBJ_OVERRUN));
    ASSERT_EQ(cop_queue_read(&id, &len, data), 0);
    EXPECT_EQ(can_status_byte & (COP_STATUS_BE | COP_STATUS_ML), COP_STATUS_BE);

    // Overrun is bit 7 of the object's status; bits 0-3 are the error-frame
    // type and say nothing about lost frames.
    vci().incoming.push_back(fake_vci::object(0x183, {7}, 0, 0x0F));
    ASSERT_EQ(cop_queue_read(&id, &len, data), 0);
    // Bit 4 was still set from object 182h and no status read lies between, so receiving an object
    // without overrun must itself take the bit back.
    EXPECT_EQ(can_status_byte & COP_STATUS_BE, 0);
    vci().incoming.push_back(fake_vci::object(0x184, {7}, 0, 0x80));
    ASSERT_EQ(cop_queue_read(&id, &len, data), 0);
    EXPECT_EQ(can_status_byte & COP_STATUS_BE, COP_STATUS_BE);

    // The load figure counts the remote frame; a failing read ends the poll
    // and leaves the figure as it was.
    vci().incoming.push_back(fake_vci::object(0x701, {}, VCI_OBJ_RTR));
    vci().incoming.push_back(fake_vci::object(0x183, {9}));
    ASSERT_EQ(cop_queue_read(&id, &len, data), 0);
    status_byte(&load);
    // The figure belongs to the latest poll and is no running total: objects 182h, 183h and 184h
    // were read since the last status read, yet the result is 2, not 5.
    EXPECT_EQ(load, 2);
    vci().read_error = VCI_ERR_HWSW;
    EXPECT_EQ(cop_queue_read(&id, &len, data), COP_ERR_RX_EMPTY);
    status_byte(&load);
    EXPECT_EQ(load, 2);
    vci().read_status = VCI_ERR_SUPP;
    uint8_t s;
    EXPECT_EQ(can_status(nullptr, &s), -102);
}

TEST_F(IxxatGlue, TransmitResults) {
    ASSERT_EQ(cop_init(10, nullptr, 3), 0);
    ASSERT_EQ(cop_transmit(0x123, 2, nullptr), 0);
    // Transmits and remote requests both go out on queue handle 5; the start assigned the received
    // identifiers to handle 6. Identifiers are logged in hex.
    EXPECT_TRUE(called("transmit(5,123,2)"));
    int16_t length = 4;
    uint8_t answer[8];
    EXPECT_EQ(cop_request(0x701, &length, answer), COP_ERR_TIMEOUT);
    EXPECT_TRUE(called("request(5,701,4)"));

    struct Case {
        int32_t vendor;
        int32_t result;
        bool busy_bit;
    };
    // The vendor call returns 1 for success, so 0 is a refusal and reported as busy. A transmit
    // timeout also sets the busy bit, but a queue error does not.
    const Case cases[] = {{0, COP_ERR_TX_BUSY, true},
                          {VCI_ERR_TX_TIMEOUT, -106, true},
                          {VCI_ERR_QUEUE, -105, false},
                          {1, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vendor);
        // Clears what the previous row left: the third row expects the bit clear right after two
        // rows that set it.
        can_status_byte &= static_cast<uint8_t>(~COP_STATUS_TP);
        vci().transmit = c.vendor;
        EXPECT_EQ(cop_transmit(0x123, 1, nullptr), c.result);
        EXPECT_EQ((can_status_byte & COP_STATUS_TP) != 0, c.busy_bit);
    }
}

TEST_F(IxxatGlue, VersionTextsFromTheBoardInformation) {
    vci_board_info &i = vci().info;
    snprintf(i.board_name, sizeof i.board_name, "USB-to-CAN II");
    snprintf(i.serial, sizeof i.serial, "HW123456");
    // Version words hold the major number in the high byte and the minor in the low byte, printed
    // in decimal with two digits: 0x0110 gives 1.16 and 0x0263 gives 2.99.
    i.hw_version = 0x0205;
    i.fw_version = 0x0110;
    i.dd_version = 0x0300;
    i.sw_version = 0x0263;
    EXPECT_EQ(cop_hardware(), nullptr);
    ASSERT_EQ(cop_init(10, nullptr, 3), 0);
    EXPECT_STREQ(cop_hardware(), "USB-to-CAN II, S/N=HW123456, HW=2.05");
    EXPECT_STREQ(cop_software(), "VCI V2, FW=1.16, DD=3.00, SW=2.99");
    // The board stays open, yet both texts turn null: they are built from a fresh board query on
    // each call, not kept from an earlier one.
    vci().board_info = VCI_ERR_HWSW;
    EXPECT_EQ(cop_hardware(), nullptr);
    EXPECT_EQ(cop_software(), nullptr);
}

} // namespace
