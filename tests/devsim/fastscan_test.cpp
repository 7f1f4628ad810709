// LSS fastscan end to end: masterapi with the PCAN-Basic driver against
// several unconfigured nodes of one ferrule-devsim process on the test's
// private bus.
#include <gtest/gtest.h>

#include <string>

#include "masterapi/masterapi.h"
#include "tests/devsim/sim_process.h"

namespace {

struct Identity {
    uint32_t vendor, product, revision, serial;
};

// Scans, configures the found node to `node` and lets it boot there.
void scan_and_configure(const Identity &expected, uint8_t node) {
    uint32_t id[4] = {};
    uint32_t probes = 0;
    ASSERT_TRUE(CANopenLSSFastscan(0, id, &probes)) << CANopenGetLastError();
    EXPECT_EQ(probes, 133u);
    EXPECT_EQ(id[0], expected.vendor);
    EXPECT_EQ(id[1], expected.product);
    EXPECT_EQ(id[2], expected.revision);
    EXPECT_EQ(id[3], expected.serial);
    /* The found node alone is in configuration state. */
    uint32_t serial = 0;
    ASSERT_TRUE(CANopenLSSInquireSerialNumber(&serial));
    EXPECT_EQ(serial, expected.serial);
    uint8_t code = 0xEE;
    ASSERT_TRUE(CANopenLSSConfigureNodeId(node, &code));
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(CANopenLSSSwitchModeGlobal(0));
}

TEST(Fastscan, FindsThreeUnconfiguredNodesOneAfterAnotherAndEachTakesItsOwnId) {
    setenv("FERRULE_PCANBASIC_CONF", "", 1);
    ASSERT_TRUE(CANopenInitialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 3))
        << CANopenGetLastError();
    CANopenSetSDOTimeout(500, nullptr);
    const std::string eds = FERRULE_SAMPLES "/demo-device.eds";
    /* Same vendor; the nodes differ in the serial number, the revision and
     * the product, so each identity word decides once. */
    const Identity first{0x00FE0001, 0x404, 0x00010002, 0x30};
    const Identity second{0x00FE0001, 0x404, 0x00020000, 0x10};
    const Identity third{0x00FE0001, 0x405, 0x00010002, 0x20};
    SimProcess sim;
    ASSERT_TRUE(sim.start({eds, "--unconfigured", "--serial", "0x30", "--heartbeat", "0",
                           eds, "--unconfigured", "--product", "0x405", "--serial", "0x20",
                           "--heartbeat", "0",
                           eds, "--unconfigured", "--revision", "0x20000", "--serial", "0x10",
                           "--heartbeat", "0"}));
    scan_and_configure(first, 21);
    scan_and_configure(second, 22);
    scan_and_configure(third, 23);
    /* Each node now answers SDO at its own id with its own identity. */
    const Identity *expect[3] = {&first, &second, &third};
    for (uint8_t i = 0; i < 3; ++i) {
        uint32_t v = 0;
        ASSERT_TRUE(CANopenReadUnsigned32(uint8_t(21 + i), 0x1018, 2, &v)) << int(i);
        EXPECT_EQ(v, expect[i]->product);
        ASSERT_TRUE(CANopenReadUnsigned32(uint8_t(21 + i), 0x1018, 4, &v)) << int(i);
        EXPECT_EQ(v, expect[i]->serial);
    }
    /* Nobody is left: the reset probe goes unanswered. */
    uint32_t id[4] = {};
    uint32_t probes = 0;
    EXPECT_FALSE(CANopenLSSFastscan(0, id, &probes));
    EXPECT_EQ(CANopenGetLastError(), -50);
    EXPECT_EQ(probes, 1u);
    sim.stop();
    CANopenTerminate();
}

} // namespace
