// The real libpeakbasicdrv.so choosing its PCAN-Basic library: PEAK's own
// libpcanbasic.so (here a double, found through LD_LIBRARY_PATH as the
// loader finds an installed one) ahead of the stand-in the driver links,
// with the status words in their current meanings.
#include "tests/common/driver_lib.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <string>

namespace {

constexpr int32_t kUsb = 0x10000;
constexpr const char *kVar = "FERRULE_PCANBASIC_LIBRARY";

struct PeakLibrary : ::testing::Test {
    static void SetUpTestSuite() {
        setenv("FERRULE_STANDIN_CONF", "", 1);
        ASSERT_TRUE(drv.load("libpeakbasicdrv.so")) << drv.error;
    }
    void TearDown() override {
        drv.cop_exit();
        unsetenv(kVar);
    }
    static DriverLib drv;
};
DriverLib PeakLibrary::drv;

TEST_F(PeakLibrary, PeakLibraryAheadOfTheStandIn) {
    unsetenv(kVar); // the default: libpcanbasic.so wherever the loader finds it
    ASSERT_EQ(drv.cop_init(kUsb, nullptr, 3), 0);
    EXPECT_STREQ(drv.cop_software(), "PCANBasic 4.8.0.5 (PEAK double)");
    EXPECT_STREQ(drv.cop_hardware(), "PCAN-USB double (Device 03h)");

    // The double is loaded by the driver; its status word is scripted.
    void *peak = dlopen("libpcanbasic.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(peak, nullptr) << "the driver loaded PEAK's library";
    const auto set_status =
        reinterpret_cast<void (*)(uint32_t)>(dlsym(peak, "fake_peak_set_status"));
    ASSERT_NE(reinterpret_cast<void *>(set_status), nullptr);
    constexpr uint8_t kBo = 0x40, kWl = 0x20, kBe = 0x10;
    struct Case {
        uint32_t word;
        bool error;   // the status read fails with -95
        uint8_t bits; // bus off, warning level, error passive
    };
    const Case cases[] = {
        {0x00000, false, 0},         {0x00008, false, kWl}, {0x40000, false, kBe},
        {0x40008, false, kWl | kBe}, {0x00010, false, kBo}, {0x00004, false, kWl},
        {0x4000000, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        set_status(c.word);
        uint8_t status = 0xEE, load = 0xEE;
        const int32_t r = drv.cop_status(&status, &load);
        if (c.error) {
            EXPECT_EQ(r, -95);
        } else {
            EXPECT_NE(r, -95);
            EXPECT_EQ(status & (kBo | kWl | kBe), c.bits);
        }
    }
    set_status(0);
    dlclose(peak);

    // Closing unloads it again.
    drv.cop_exit();
    EXPECT_EQ(dlopen("libpcanbasic.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(PeakLibrary, EmptyOverrideKeepsTheStandIn) {
    setenv(kVar, "", 1);
    ASSERT_EQ(drv.cop_init(kUsb, nullptr, 3), 0);
    EXPECT_EQ(std::string(drv.cop_software()).rfind("PCANBasic 4.0.0 (ferrule stand-in)", 0), 0u)
        << drv.cop_software();
    EXPECT_EQ(dlopen("libpcanbasic.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(PeakLibrary, OverrideNamesTheLibrary) {
    // A path works as well as a name; a library without the entries is
    // refused and nothing opens.
    setenv(kVar, PEAK_DOUBLE, 1);
    ASSERT_EQ(drv.cop_init(kUsb, nullptr, 3), 0);
    EXPECT_STREQ(drv.cop_software(), "PCANBasic 4.8.0.5 (PEAK double)");
    drv.cop_exit();
    setenv(kVar, (std::string(getenv("FERRULE_LIB")) + "/libvxlapi.so").c_str(), 1);
    EXPECT_EQ(drv.cop_init(kUsb, nullptr, 3), -299);
    EXPECT_EQ(drv.cop_software(), nullptr) << "not open";
    // A name the loader does not find: the stand-in serves.
    setenv(kVar, "libno-such-pcanbasic.so", 1);
    ASSERT_EQ(drv.cop_init(kUsb, nullptr, 3), 0);
    EXPECT_EQ(std::string(drv.cop_software()).rfind("PCANBasic 4.0.0", 0), 0u);
}

} // namespace
