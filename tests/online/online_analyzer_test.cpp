// Applying the canAnalyzer/32 board: library 800 is a driver library that
// is not delivered; a test stand-in of it (found along LD_LIBRARY_PATH)
// shows that the master then waits 1000 ms for SDO and LSS/LMT answers.
#include "app/online/CANopenMaster.h"
#include "app/online/InterfaceConfig.h"
#include "app/online/Profile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Analyzer, ApplyingTheBoardSetsBothTimeOutsToOneSecond) {
    CCANopenMaster master;
    CMemoryProfile profile;
    CInterfaceConfig record, wanted;
    wanted.BoardName = "canAnalyzer/32 Control Panel";
    wanted.VendorName = "IXXAT Automation";
    wanted.Address = 0x300; // slot type 0: not passed on
    const CInterfaceArguments a = InterfaceArguments(wanted);
    EXPECT_EQ(a.Library, 800);
    EXPECT_EQ(a.BoardType, -1);
    EXPECT_EQ(a.Parameters.value1, 0u);
    EXPECT_EQ(a.Parameters.value2, 0u);
    ASSERT_TRUE(ApplyInterfaceConfig(master, profile, record, wanted)) << master.GetErrorText();
    EXPECT_EQ(master.GetSDOTimeout(), 1000);
    EXPECT_EQ(master.GetLSSTimeout(), 1000);
    EXPECT_EQ(profile.GetProfileString("Interface", "Board", ""), "canAnalyzer/32 Control Panel");
    std::string text;
    ASSERT_TRUE(master.GetBoardInfo(text));
    EXPECT_EQ(text, "Board=fake hardware, Firmware fake software");

    // Another board keeps the time-outs the master has.
    wanted.BoardName = "PCAN-USB";
    wanted.VendorName = "PEAK-System Technik";
    setenv("FERRULE_PCANBASIC_CONF", "", 1);
    ASSERT_TRUE(ApplyInterfaceConfig(master, profile, record, wanted)) << master.GetErrorText();
    EXPECT_EQ(master.GetSDOTimeout(), 1000);
    master.Terminate();
}

} // namespace
