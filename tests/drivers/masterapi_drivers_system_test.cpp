// The real masterapi loading the Vector, IXXAT and PCAN-Light drivers by
// library number, each over ferrule's stand-in vendor library on the test's
// private virtual bus, against a ferrule-devsim process: identity read,
// entry written and read back, version texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "masterapi/masterapi.h"
#include "tests/devsim/sim_process.h"

namespace {

constexpr uint8_t kNode = 5;

struct DriverCase {
    const char *label;
    int16_t library;
    int32_t board;
    bool with_param;
    CANopenBoardParam param;
    const char *hardware; // start of the hardware text
    const char *firmware; // start of the software text
};

std::string bus() {
    const char *t = std::getenv("FERRULE_CAN_TRANSPORT");
    return t ? t : "vbus:default";
}

class MasterApiDrivers : public ::testing::TestWithParam<DriverCase> {
protected:
    static void SetUpTestSuite() {
        setenv("FERRULE_STANDIN_CONF", "", 1); // every stand-in: its default device
        ASSERT_TRUE(sim.start({FERRULE_SAMPLES "/demo-device.eds", "--id", "5", "--vendor",
                               "0x12345678", "--product", "0x00ABCDEF", "--revision", "0x00010002",
                               "--serial", "0x0BADCAFE"}))
            << "ferrule-devsim did not start";
    }
    static void TearDownTestSuite() { sim.stop(); }
    void TearDown() override { CANopenTerminate(); }

    static SimProcess sim;
};
SimProcess MasterApiDrivers::sim;

TEST_P(MasterApiDrivers, ReadsIdentityAndWritesAnEntry) {
    const DriverCase &c = GetParam();
    CANopenBoardParam param = c.param;
    ASSERT_EQ(CANopenInitialize(c.library, c.board, c.with_param ? &param : nullptr, 3), 1)
        << "error " << CANopenGetLastError();
    ASSERT_EQ(CANopenSetSDOTimeout(500, nullptr), 1);

    uint32_t identity[4] = {};
    for (uint8_t sub = 1; sub <= 4; ++sub)
        ASSERT_EQ(CANopenReadUnsigned32(kNode, 0x1018, sub, &identity[sub - 1]), 1)
            << "1018h sub " << int(sub) << ": error " << CANopenGetLastError();
    EXPECT_EQ(identity[0], 0x12345678u);
    EXPECT_EQ(identity[1], 0x00ABCDEFu);
    EXPECT_EQ(identity[2], 0x00010002u);
    EXPECT_EQ(identity[3], 0x0BADCAFEu);

    ASSERT_EQ(CANopenWriteInteger16(kNode, 0x2001, 0, -300), 1) << CANopenGetLastError();
    int16_t back = 0;
    ASSERT_EQ(CANopenReadInteger16(kNode, 0x2001, 0, &back), 1) << CANopenGetLastError();
    EXPECT_EQ(back, -300);
    EXPECT_EQ(CANopenWriteInteger16(kNode, 0x2001, 0, 0), 1);

    char text[256];
    ASSERT_EQ(CANopenGetHardwareVersion(text, sizeof text), 1);
    EXPECT_EQ(std::string(text).rfind(c.hardware, 0), 0u) << text;
    ASSERT_EQ(CANopenGetFirmwareVersion(text, sizeof text), 1);
    EXPECT_EQ(std::string(text).rfind(c.firmware, 0), 0u) << text;
    if (c.library == 100) {
        // The IXXAT driver writes the chosen board's type and key back.
        EXPECT_EQ(param.value1, 10u);
        EXPECT_EQ(param.value2, 1u);
    }
    // A restart keeps the interface working.
    ASSERT_EQ(CANopenResetCANInterface(), 1) << CANopenGetLastError();
    uint8_t b = 0;
    EXPECT_EQ(CANopenReadUnsigned8(kNode, 0x1001, 0, &b), 1) << CANopenGetLastError();
}

INSTANTIATE_TEST_SUITE_P(
    ByLibraryNumber, MasterApiDrivers,
    ::testing::Values(
        DriverCase{"ixxat",
                   100,
                   10,
                   true,
                   {0, 0},
                   "USB-to-CAN, S/N=HW000001, HW=1.00",
                   "VCI V2, FW=1.00, DD=1.00, SW=1.00"},
        DriverCase{
            "pcanlight_isa", 200, 0x00001, true, {0x300, 5}, "PCAN-ISA stand-in on ", "V1.0"},
        DriverCase{"pcanlight_2pci", 200, 0x2000A, false, {0, 0}, "PCAN-PCI stand-in on ", "V1.0"},
        DriverCase{"vector",
                   300,
                   15,
                   false,
                   {0, 0},
                   "CANcardXL Channel 1 (stand-in transceiver), S/N=000001",
                   "XL API, DLL=1.0.0, DRV=1.0.0"}),
    [](const ::testing::TestParamInfo<DriverCase> &info) { return info.param.label; });

} // namespace
