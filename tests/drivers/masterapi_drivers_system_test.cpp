// The real masterapi loading the Vector, IXXAT and PCAN-Light drivers by
// library number, each over ferrule's stand-in vendor library on the test's
// private virtual bus, against a ferrule-devsim process: identity read,
// entry written and read back, version texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "masterapi/masterapi.h"
#include "platform/can_transport.h"
#include "tests/devsim/sim_process.h"

#include <unistd.h>

#include <dlfcn.h>

#include <fstream>
#include <utility>
#include <vector>

namespace {

// Must equal the --id that the simulator is started with in SetUpTestSuite.
constexpr uint8_t kNode = 5;

// One driver to run the parameterised tests with. When with_param is false the open gets a null
// record and param serves only the comparison afterwards.
struct DriverCase {
    const char *label;
    int16_t library;
    int32_t board;
    bool with_param;
    CANopenBoardParam param;
    const char *hardware; // start of the hardware text
    const char *firmware; // start of the software text
};

// Each driver exports its board table and bit-rate variable beside the core
// names, and nothing of the glue or the platform.
TEST(DriverExports, BoardTablesAndNothingElse) {
    // Mirrors the row layout of the exported tables, a 32-bit board number followed by a name
    // pointer. The tables are read through this type, so a layout that differs would misplace each
    // row after the first.
    struct entry {
        int32_t board;
        const char *name;
    };
    struct Driver {
        const char *file, *table, *baudrate;
        std::vector<std::pair<int32_t, std::string>> rows;
    };
    const Driver drivers[] = {
        {"libvectordrv.so",
         "vxl_board",
         "vxl_baudrate",
         {{15, "CANcardXL"}, {21, "CANcaseXL"}, {25, "CANboardXL"}, {27, "CANboardXL/PXI"}}},
        {"libixxatdrv.so",
         "vci_board",
         "vci_baudrate",
         {{50, "iPCI03"},
          {14, "iPCI04"},
          {0, "iPCI165"},
          {1, "iPCI320"},
          {5, "iPCI386"},
          {6, "iPCI165 PCI"},
          {7, "iPCI320 PCI"},
          {8, "PEP CP350"},
          {2, "CANdy"},
          {11, "CANdy-Lite"},
          {3, "tinCAN"},
          {18, "tinCAN161"},
          {10, "USB-to-CAN"},
          {15, "USB-to-CAN compact"},
          {19, "USB-to-CAN II"},
          {18, "CAN@net"},
          {17, "CANblue"},
          {-1, "IXXAT Applet"}}},
        {"libpeaklightdrv.so",
         "pcan_board",
         "pcan_baudrate",
         {{0x00001, "PCAN-ISA"},
          {0x00005, "PCAN-Dongle (SJA)"},
          {0x00006, "PCAN-Dongle (SJA/EPP)"},
          {0x00009, "PCAN-ISA (SJA)"},
          {0x20009, "PCAN-ISA (SJA/2nd channel)"},
          {0x1000A, "PCAN-PCI"},
          {0x2000A, "PCAN-PCI (2nd channel)"},
          {0x1000B, "PCAN-PC Card"},
          {0x2000B, "PCAN-PC Card (2nd channel)"},
          {0x10000, "PCAN-USB"}}},
    };
    for (const Driver &d : drivers) {
        SCOPED_TRACE(d.file);
        // FERRULE_LIB must name the directory of the built drivers. RTLD_LOCAL matters because the
        // drivers export the same core names, which must not resolve across libraries; RTLD_NOW
        // turns an unresolved function into a load failure here.
        void *lib = dlopen((std::string(std::getenv("FERRULE_LIB")) + "/" + d.file).c_str(),
                           RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        const auto *table = static_cast<const entry *>(dlsym(lib, d.table));
        ASSERT_NE(table, nullptr);
        // Rows are compared by position, so the order is part of the contract. A lookup by number
        // would not do: type 18 stands for both tinCAN161 and CAN@net. Rows beyond the expected
        // ones are not looked at.
        for (size_t i = 0; i < d.rows.size(); ++i) {
            EXPECT_EQ(table[i].board, d.rows[i].first) << i;
            EXPECT_EQ(table[i].name, d.rows[i].second) << i;
        }
        const auto *baudrate = static_cast<const uint8_t *>(dlsym(lib, d.baudrate));
        ASSERT_NE(baudrate, nullptr);
        // Nothing has been opened yet, so the variable must not hold a usable bit-rate index; the
        // IXXAT glue, for one, takes 0 to 8.
        EXPECT_EQ(*baudrate, 0xFF);
        for (const char *name :
             {"cop_init", "sdo_read", "lss_version", "lmt_version", "sdo_block_read"})
            EXPECT_NE(dlsym(lib, name), nullptr) << name;
        // dlsym on a handle also searches the library's dependencies, so a null result means that
        // none of those exports the name either.
        for (const char *hidden : {"can_open", "msg_define", "queue_read", "pcan_translate_word",
                                   "vxl_translate", "fcan_open", "plat_lib_open", "timer_start"})
            EXPECT_EQ(dlsym(lib, hidden), nullptr) << hidden;
        dlclose(lib);
    }
}

// All drivers share one simulator process, started once for the suite, while each test opens and
// closes its own interface. TearDown also runs after a failed ASSERT, so an early return does not
// leave a driver open for the next case.
class MasterApiDrivers : public ::testing::TestWithParam<DriverCase> {
protected:
    static void SetUpTestSuite() {
        setenv("FERRULE_STANDIN_CONF", "", 1); // every stand-in: its default device
        // The four identity values are the ones ReadsIdentityAndWritesAnEntry expects from 1018h,
        // sub-indexes 1 to 4, and have to change together with it.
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
    // The driver gets a copy, so comparing it with c.param at the end reveals any write to the
    // caller's record.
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

    // A negative value checks the sign through both conversions: -300 travels as FED4h.
    ASSERT_EQ(CANopenWriteInteger16(kNode, 0x2001, 0, -300), 1) << CANopenGetLastError();
    int16_t back = 0;
    ASSERT_EQ(CANopenReadInteger16(kNode, 0x2001, 0, &back), 1) << CANopenGetLastError();
    EXPECT_EQ(back, -300);
    // The simulator keeps its entries for the next driver. Without the reset to 0, a later case
    // could read -300 back even if its own write had been lost.
    EXPECT_EQ(CANopenWriteInteger16(kNode, 0x2001, 0, 0), 1);

    char text[256];
    ASSERT_EQ(CANopenGetHardwareVersion(text, sizeof text), 1);
    // rfind with position 0 matches only at the start of the text, which makes this a prefix test;
    // the rest of the text may vary.
    EXPECT_EQ(std::string(text).rfind(c.hardware, 0), 0u) << text;
    ASSERT_EQ(CANopenGetFirmwareVersion(text, sizeof text), 1);
    EXPECT_EQ(std::string(text).rfind(c.firmware, 0), 0u) << text;
    EXPECT_EQ(param.value1, c.param.value1) << "the record is the caller's, read-only";
    EXPECT_EQ(param.value2, c.param.value2);
    // A restart keeps the interface working.
    ASSERT_EQ(CANopenResetCANInterface(), 1) << CANopenGetLastError();
    uint8_t b = 0;
    EXPECT_EQ(CANopenReadUnsigned8(kNode, 0x1001, 0, &b), 1) << CANopenGetLastError();
}

// The bit rate the driver programs (XL bit/s, VCI BT0/BT1, PCAN-Light
// BTR0/BTR1) becomes the stand-in's rate on the virtual bus: only a
// participant at 125 kbit/s hears the frame.
TEST_P(MasterApiDrivers, StandInRunsAtTheProgrammedBitRate) {
    const DriverCase &c = GetParam();
    int err = 0;
    // Both listeners join the bus and get their rates before the driver sends, so neither can miss
    // the frame by arriving late.
    fcan_port *same = fcan_open(nullptr, &err);
    fcan_port *other = fcan_open(nullptr, &err);
    ASSERT_TRUE(same && other) << fcan_last_error();
    fcan_set_bitrate(same, 125000);
    fcan_set_bitrate(other, 250000);
    CANopenBoardParam param = c.param;
    // Index 4 is 125 kbit/s, the rate of the first listener.
    ASSERT_EQ(CANopenInitialize(c.library, c.board, c.with_param ? &param : nullptr, 4), 1)
        << "error " << CANopenGetLastError();
    const uint8_t data[1] = {0x42};
    ASSERT_EQ(CANopenTransmitMessage(0x321, 1, data), 1) << CANopenGetLastError();
    fcan_frame f{};
    EXPECT_EQ(fcan_wait(same, 1000000), 1);
    ASSERT_EQ(fcan_recv(same, &f), 1);
    EXPECT_EQ(f.id, 0x321u);
    // The other listener has already received the frame by now, so a much shorter wait is enough
    // to establish silence.
    EXPECT_EQ(fcan_wait(other, 50000), 0) << "a participant at another rate hears nothing";
    fcan_close(same);
    fcan_close(other);
}

// The last argument names each case by its label, as in ReadsIdentityAndWritesAnEntry/ixxat.
// Labels must therefore be unique and hold only letters, digits and underscores. The ISA row
// passes a record with port 0x300 and interrupt 5, while the PCI row opens without one.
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

// A device that the stand-in configuration does not name answers as the
// vendor's library does for missing hardware.
TEST(MasterApiDriversAbsent, UnconfiguredDevicesAreMissingHardware) {
    // mkstemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/ferrule-standin-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The stream is a temporary that is destroyed at the end of the statement, so the text is on
    // disk before the first open below.
    std::ofstream(path) << "XL.1 = none\n"
                           "VCI.2.type = 19\n"
                           "VCI.dialog = cancel\n"
                           "pcan_usb = none\n";
    setenv("FERRULE_STANDIN_CONF", path, 1);
    struct Case {
        int16_t library;
        int32_t board;
        int32_t error;
    };
    // Each case meets one line of the configuration: XL.1 is none, the only VCI board is type 19
    // and not 10, the dialog is cancelled, and the USB device is none. The two IXXAT errors, -134
    // and -133, are those the glue test expects for an unregistered board and a cancelled dialog.
    for (const Case &c : {Case{300, 15, -429}, Case{100, 10, -134}, Case{100, -1, -133},
                          Case{200, 0x10000, -201}}) {
        SCOPED_TRACE(std::to_string(c.library) + "/" + std::to_string(c.board));
        EXPECT_EQ(CANopenInitialize(c.library, c.board, nullptr, 3), 0);
        EXPECT_EQ(CANopenGetLastError(), c.error);
    }
    // The configured entry opens.
    EXPECT_EQ(CANopenInitialize(100, 19, nullptr, 3), 1) << CANopenGetLastError();
    CANopenTerminate();
    // The variable belongs to the whole process, so it goes back to the default devices before
    // another test opens a driver.
    setenv("FERRULE_STANDIN_CONF", "", 1);
    unlink(path);
}

// The board parameter record is const all the way down: a constant record
// in read-only memory opens the IXXAT board (the open once wrote the chosen
// board into it and crashed here) and stays as it was.
TEST(MasterApiDriversConst, ConstantRecordOpensTheIxxatBoard) {
    setenv("FERRULE_STANDIN_CONF", "", 1);
    // Static storage with constant initialisers lets the compiler place the record in read-only
    // memory, where a write would fault instead of passing unnoticed.
    static const CANopenBoardParam kRecord = {0x11, 0x22};
    ASSERT_EQ(CANopenInitialize(100, 10, &kRecord, 3), 1) << CANopenGetLastError();
    EXPECT_EQ(CANopenTerminate(), 1);
    ASSERT_EQ(CANopenInitialize(100, -1, &kRecord, 3), 1) << "the selection dialog's path";
    EXPECT_EQ(CANopenTerminate(), 1);
    // The volatile pointer makes the check load from memory instead of using the value known at
    // compile time.
    const volatile uint32_t *values = &kRecord.value1;
    EXPECT_EQ(values[0], 0x11u);
}

} // namespace
