// The master core with the PCAN-Light glue; the board libraries it loads
// are doubles (PCL_DOUBLE_DIR, found first through LD_LIBRARY_PATH).
#include "master/can_ctrl.h"
#include "master/cop_api.h"
#include "master/glue/pcanlight/pcan_ctrl.h"
#include "platform/vendors/pcanbasic/pcan_types.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

// One double library, held open by the test so that its log outlives the
// glue's unload.
struct Double {
    explicit Double(const char *file) {
        // Loading a library twice yields the same instance, so the log and script reached through
        // this handle are the ones the glue's calls use.
        handle = dlopen((std::string(PCL_DOUBLE_DIR) + "/" + file).c_str(), RTLD_NOW);
        EXPECT_NE(handle, nullptr) << dlerror();
        calls = reinterpret_cast<const char *(*)()>(dlsym(handle, "fake_pcl_calls"));
        script = reinterpret_cast<void (*)(const char *, uint32_t, uint32_t)>(
            dlsym(handle, "fake_pcl_script"));
        // The second argument becomes the result of the board's init and the third its status
        // word, so a new double opens and reports without errors.
        script("PCAN-PCI double\nDriver 2.49", PCB_OK, PCB_OK);
    }
    // Drops only the test's own reference. A glue that is still open holds another, which keeps
    // the library loaded until the fixture's cop_exit.
    ~Double() { dlclose(handle); }
    std::string log() const { return calls(); }

    void *handle;
    const char *(*calls)();
    void (*script)(const char *, uint32_t, uint32_t);
};

struct PeakLightGlue : ::testing::Test {
    void SetUp() override { cop_exit(); }
    void TearDown() override { cop_exit(); }
};

TEST_F(PeakLightGlue, SecondChannelBindsCan2Entries) {
    Double pci2("libpcan_2pci.so");
    ASSERT_EQ(cop_init(0x2000A, nullptr, 4), 0);
    EXPECT_EQ(pci2.log(), "CAN2_Init(031C,0);CAN2_ResetClient();");
    ASSERT_EQ(cop_transmit(0x234, 1, nullptr), 0);
    // The stop initialises again with the bit timing in force; the start
    // then initialises with the new one.
    ASSERT_EQ(cop_reset(2), 0);
    EXPECT_EQ(pcan_baudrate, 2);
    cop_exit();
    // The log runs on from the open, so the first two calls appear again ahead of the new ones.
    EXPECT_EQ(pci2.log(),
              "CAN2_Init(031C,0);CAN2_ResetClient();CAN2_Write(234,0,1);CAN2_Init(031C,0);"
              "CAN2_Init(001C,0);CAN2_ResetClient();CAN2_Close();");
}

TEST_F(PeakLightGlue, BoardsWithPortAndInterrupt) {
    Double isa("libpcan_isa.so");
    EXPECT_EQ(cop_init(0x00009, nullptr, 3), COP_ERR_NULL);
    // Only the low part of the second value reaches the board: 0xFFFF000B arrives as interrupt 11.
    // The log shows the port in hex and the interrupt in decimal.
    const uint32_t param[2] = {0x2E0, 0xFFFF000B};
    ASSERT_EQ(cop_init(0x00009, param, 3), 0);
    EXPECT_EQ(isa.log(), "CAN_Init(011C,0,9,2E0,11);") << "hardware type = low byte of the type";
}

TEST_F(PeakLightGlue, OpenFailures) {
    const uint32_t param[2] = {0x300, 5};
    EXPECT_EQ(cop_init(0x20000, nullptr, 3), -290) << "no second USB channel";
    EXPECT_EQ(cop_init(0x12345, param, 3), -290);
    EXPECT_EQ(cop_init(0x1000B, nullptr, 3), -290) << "board library cannot be loaded";
    EXPECT_EQ(cop_init(0x10000, nullptr, 3), -299) << "board library without ResetClient";
    uint8_t s;
    // None of the failed opens may leave the core believing that a board is open.
    EXPECT_EQ(can_status(nullptr, &s), COP_ERR_NOT_OPEN);

    Double pci2("libpcan_2pci.so");
    EXPECT_EQ(cop_init(0x2000A, nullptr, 1), COP_ERR_BAUDRATE) << "800 kbit/s is not offered";
    struct Case {
        uint32_t word;
        int32_t result;
    };
    // The PCAN-Basic table without its row for 40000h.
    for (const Case &c : {Case{0x00100, -201}, Case{0x00300, -201}, Case{0x01400, -220},
                          Case{0x08000, -265}, Case{0x40000, -299}}) {
        SCOPED_TRACE(c.word);
        pci2.script("v 1", c.word, PCB_OK);
        EXPECT_EQ(cop_init(0x2000A, nullptr, 3), c.result);
    }
}

TEST_F(PeakLightGlue, StatusWords) {
    Double pci2("libpcan_2pci.so");
    ASSERT_EQ(cop_init(0x2000A, nullptr, 3), 0);
    pci2.script("v 1", PCB_OK, PCB_BUSOFF | PCB_QXMTFULL);
    uint8_t s = 0;
    ASSERT_EQ(can_status(nullptr, &s), 0);
    // Compared as a whole, so any further status bit would fail the test; the later checks mask
    // out the two bits they are about.
    EXPECT_EQ(s, COP_STATUS_BO | COP_STATUS_TP);
    // The board libraries keep the older meanings: 04h warning level, 08h
    // error passive.
    pci2.script("v 1", PCB_OK, PCB_BUSLIGHT | PCB_BUSHEAVY);
    ASSERT_EQ(can_status(nullptr, &s), 0);
    EXPECT_EQ(s & (COP_STATUS_WL | COP_STATUS_BE), COP_STATUS_WL | COP_STATUS_BE);
    pci2.script("v 1", PCB_OK, PCB_BUSHEAVY);
    ASSERT_EQ(can_status(nullptr, &s), 0);
    EXPECT_EQ(s & (COP_STATUS_WL | COP_STATUS_BE), COP_STATUS_BE);
    // This word is not turned into status bits: the status call itself fails with the general
    // error.
    pci2.script("v 1", PCB_OK, PCL_INITIALIZE);
    EXPECT_EQ(can_status(nullptr, &s), -299);
}

TEST_F(PeakLightGlue, VersionTexts) {
    Double pci2("libpcan_2pci.so");
    EXPECT_EQ(cop_hardware(), nullptr);
    ASSERT_EQ(cop_init(0x2000A, nullptr, 3), 0);
    struct Case {
        const char *version, *hardware, *software;
    };
    // The hardware text is the first line. The software text is what follows the last space with a
    // V in front, so "Driver 2.49" gives V2.49; without a space the whole text is returned and no
    // V is added.
    for (const Case &c :
         {Case{"PCAN-PCI double\nDriver 2.49", "PCAN-PCI double", "V2.49"},
          Case{"PCI 1.3", "PCI 1.3", "V1.3"}, Case{"nospace", "nospace", "nospace"}}) {
        SCOPED_TRACE(c.version);
        // The script changes while the board stays open, so the texts must be read from the
        // library again on each call.
        pci2.script(c.version, PCB_OK, PCB_OK);
        EXPECT_STREQ(cop_hardware(), c.hardware);
        EXPECT_STREQ(cop_software(), c.software);
    }
}

} // namespace
