// The board catalogue as the application links it: the supported list, the
// selection and every query.  Beside libboardcat.so in the build tree lies
// the PCAN-Basic stand-in, so the PCAN-Basic rows stand in the list.
#include "boardcat/boardcat.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks the board catalogue by comparing it, row by row, with tables written out here. A test
// environment first creates a private directory of network interfaces and points the catalogue at
// it through an environment variable, so the SocketCAN rows don't depend on the host. Each test
// then fills the list, which also sets its order, and selects or searches for a record. The
// queries take no index: they answer for the one selection that the whole process shares, so every
// check depends on the select, search or fill before it.
struct Row {
    int16_t library, slot;
    int32_t board;
    // library_list holds one or more names separated by a comma and a blank; expect_rows derives
    // the expected file name from the first of them.
    const char *name, *vendor, *library_list;
};

constexpr const char *kIxxat = "IXXAT Automation";
constexpr const char *kPeak = "PEAK-System Technik";
constexpr const char *kVector = "Vector Informatik";
constexpr const char *kVci = "vci11un6.dll, ixxatdrv";
constexpr const char *kBasic = "PCANBasic.dll, peakbasicdrv";
constexpr const char *kXl = "vxlapi.dll, vectordrv";

const std::vector<Row> kGateways = {
    {900, 3, 1, "ZU-VUR-Izevero (Brisk)", "Quenby", "serialgatedrv"},
    {700, 4, 2, "CANopen-over-TCP/IP (Client)", "Quenby", "ipgatedrv"},
};

// The position in this table is the expected index, so a new board must be inserted where the
// catalogue lists it. The blanks at the end of many names belong to the names, because both the
// comparison and the search are exact.
const std::vector<Row> kBoards = {
    {100, 0, 50, "iPCI03 ", kIxxat, kVci},
    {100, 0, 14, "iPCI04 ", kIxxat, kVci},
    {100, 0, 0, "iPCI165 ", kIxxat, kVci},
    {100, 0, 1, "iPCI320 ", kIxxat, kVci},
    {100, 0, 5, "iPCI386 ", kIxxat, kVci},
    {100, 0, 6, "iPCI165 PCI ", kIxxat, kVci},
    {100, 0, 7, "iPCI320 PCI ", kIxxat, kVci},
    {100, 0, 8, "PEP CP350 ", kIxxat, kVci},
    {100, 0, 2, "CANdy ", kIxxat, kVci},
    {100, 0, 11, "CANdy-Lite ", kIxxat, kVci},
    {100, 0, 3, "tinCAN ", kIxxat, kVci},
    {100, 0, 18, "tinCAN161 ", kIxxat, kVci},
    {100, 0, 10, "USB-to-CAN ", kIxxat, kVci},
    {100, 0, 15, "USB-to-CAN compact ", kIxxat, kVci},
    {100, 0, 19, "USB-to-CAN II ", kIxxat, kVci},
    {100, 0, 18, "CAN@net ", kIxxat, kVci},
    {100, 0, 17, "CANblue ", kIxxat, kVci},
    {800, 0, -1, "canAnalyzer/32 Control Panel", kIxxat, "cacun106.dll, analyzerdrv"},
    {400, 1, 0x00001, "PCAN-ISA", kPeak, kBasic},
    {400, 1, 0x00009, "PCAN-ISA (SJA/channel 1)", kPeak, kBasic},
    {400, 1, 0x20009, "PCAN-ISA (SJA/channel 2)", kPeak, kBasic},
    {400, 1, 0x00005, "PCAN-Dongle (SJA)", kPeak, kBasic},
    {400, 1, 0x00006, "PCAN-Dongle (SJA/EPP)", kPeak, kBasic},
    {400, 0, 0x1000A, "PCAN-PCI (channel 1)", kPeak, kBasic},
    {400, 0, 0x2000A, "PCAN-PCI (channel 2)", kPeak, kBasic},
    {400, 0, 0x1000B, "PCAN-PC Card (channel 1)", kPeak, kBasic},
    {400, 0, 0x2000B, "PCAN-PC Card (channel 2)", kPeak, kBasic},
    {400, 0, 0x10000, "PCAN-USB", kPeak, kBasic},
    {300, 0, 15, "CANcardXL", kVector, kXl},
    {300, 0, 21, "CANcaseXL", kVector, kXl},
    {300, 0, 25, "CANboardXL", kVector, kXl},
    {300, 0, 27, "CANboardXL pxi", kVector, kXl},
};

// The kernel's list of network interfaces that the catalogue reads: two
// CAN interfaces among others, so that the SocketCAN rows are known.
class FakeSysfs : public ::testing::Environment {
public:
    // Runs once before the first test, so the variable is set before any test fills the list.
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/ferrule-sysfs-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // Type 280 marks a CAN interface and 772 the loopback, which must not show up as a board.
        // The indexes run against the order of creation, so the expected order can't come about by
        // chance.
        for (const auto &[name, type, index] : {std::tuple{"can0", "280", "4"},
                                                std::tuple{"lo", "772", "1"},
                                                std::tuple{"slcan0", "280", "2"}}) {
            std::filesystem::create_directory(dir_ + "/" + name);
            std::ofstream(dir_ + "/" + name + "/type") << type << "\n";
            std::ofstream(dir_ + "/" + name + "/ifindex") << index << "\n";
        }
        setenv("FERRULE_SYSFS_NET", dir_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

private:
    std::string dir_;
};
// Registration happens while statics are initialised, before the tests run; googletest takes
// ownership of the object and deletes it.
const auto *const kFakeSysfs = ::testing::AddGlobalTestEnvironment(new FakeSysfs);

constexpr const char *kSocketCan = "Linux SocketCAN";
// The board number is the interface index: slcan0 with 2 comes before can0 with 4, and the virtual
// bus with 0 still stands last.
const std::vector<Row> kSocketCanRows = {
    {500, 0, 2, "slcan0", kSocketCan, "socketcandrv"},
    {500, 0, 4, "can0", kSocketCan, "socketcandrv"},
    {500, 0, 0, "Virtual bus", kSocketCan, "socketcandrv"},
};

// Takes the rows by value because it appends to them. It leaves the last row selected when it
// succeeds.
void expect_rows(std::vector<Row> rows) {
    // The SocketCAN rows follow every other row.
    rows.insert(rows.end(), kSocketCanRows.begin(), kSocketCanRows.end());
    // A wrong count ends this function before any row is compared, but the calling test goes on.
    ASSERT_EQ(CANopenNumberOfBoards(), static_cast<int32_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(std::to_string(i) + " " + r.name);
        ASSERT_EQ(CANopenSelectBoard(static_cast<int32_t>(i)), static_cast<int32_t>(i));
        EXPECT_EQ(CANopenGetLibrary(), r.library);
        EXPECT_EQ(CANopenGetSlopType(), r.slot);
        EXPECT_EQ(CANopenGetBoardType(), r.board);
        EXPECT_STREQ(CANopenGetBoardName(), r.name);
        EXPECT_STREQ(CANopenGetVendorName(), r.vendor);
        EXPECT_STREQ(CANopenGetLibraryList(), r.library_list);
        EXPECT_NE(std::string(CANopenGetVendorHttp()), "");
        const std::string list = r.library_list;
        // "vci11un6.dll, ixxatdrv" gives "vci11un6.dll"; without a separator, as in "ipgatedrv",
        // find returns npos and the whole text is expected.
        EXPECT_EQ(CANopenGetLibraryFileName(), list.substr(0, list.find(", ")));
    }
}

TEST(SupportedBoards, GatewayOrder) {
    std::vector<Row> first = kGateways, last = kBoards;
    first.insert(first.end(), kBoards.begin(), kBoards.end());
    last.insert(last.end(), kGateways.begin(), kGateways.end());
    // Zero leaves the gateways out: 32 boards and 3 SocketCAN rows. Any other argument used here
    // adds the 2 gateways, making 37.
    EXPECT_EQ(CANopenListSupportedBoards(0), 35);
    EXPECT_EQ(CANopenSelectBoard(-1), -1);
    {
        SCOPED_TRACE("order 0");
        expect_rows(kBoards);
    }
    EXPECT_EQ(CANopenListSupportedBoards(1), 37);
    // The walk before this fill ended on record 34, so 0 can only come from the fill itself.
    EXPECT_EQ(CANopenGetBoard(nullptr), 0) << "a fill selects the first record";
    {
        SCOPED_TRACE("order 1");
        expect_rows(first);
    }
    // A negative argument puts the gateways behind the boards, at 32 and 33, with the SocketCAN
    // rows still after them at 34 to 36.
    EXPECT_EQ(CANopenListSupportedBoards(-5), 37);
    {
        SCOPED_TRACE("order -5");
        expect_rows(last);
    }
}

TEST(SupportedBoards, SearchComparesNamesExactly) {
    CANopenListSupportedBoards(1);
    EXPECT_EQ(CANopenSearchBoard("iPCI03", kIxxat), -1) << "the stored name ends in a blank";
    // A search that finds nothing clears the selection, unlike one that is given a null text.
    EXPECT_EQ(CANopenGetBoard(nullptr), -1);
    EXPECT_EQ(CANopenSearchBoard("iPCI03 ", kIxxat), 2);
    EXPECT_EQ(CANopenSearchBoard("ipci03 ", kIxxat), -1) << "case counts";
    EXPECT_EQ(CANopenSearchBoard("iPCI03 ", "IXXAT"), -1);

    // A missing text leaves the selection alone.
    EXPECT_EQ(CANopenSearchBoard("CAN@net ", kIxxat), 17);
    EXPECT_EQ(CANopenSearchBoard(nullptr, kIxxat), -1);
    EXPECT_EQ(CANopenSearchBoard("CAN@net ", nullptr), -1);
    EXPECT_EQ(CANopenGetBoard(nullptr), 17);

    // Board type 18 twice: the names tell the rows apart.
    EXPECT_EQ(CANopenGetBoardType(), 18);
    EXPECT_EQ(CANopenSearchBoard("tinCAN161 ", kIxxat), 13);
    EXPECT_EQ(CANopenGetBoardType(), 18);

    CANopenBoardInfo info;
    // The filler pattern makes a field that the call leaves unwritten differ from the expected
    // values below.
    memset(&info, 0x55, sizeof info);
    EXPECT_EQ(CANopenGetBoard(&info), 13);
    EXPECT_EQ(info.library, 100);
    EXPECT_EQ(info.board, 18);
    EXPECT_STREQ(info.board_name, "tinCAN161 ");
    EXPECT_STREQ(info.vendor_name, kIxxat);
}

TEST(SupportedBoards, NothingSelected) {
    CANopenListSupportedBoards(0); // 35 records: 32 and the three SocketCAN rows
    // 35 is the first index past the end, as 0 to 34 are valid. The fill has selected record 0, so
    // the first failing select has to clear it.
    for (int32_t index : {1000, 35, -1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(CANopenSelectBoard(index), -1);
        CANopenBoardInfo info{};
        EXPECT_EQ(CANopenGetBoard(&info), -1);
        EXPECT_EQ(CANopenGetLibrary(), -1);
        EXPECT_EQ(CANopenGetSlopType(), -1);
        EXPECT_EQ(CANopenGetBoardType(), -1);
        EXPECT_EQ(CANopenGetBoardName(), nullptr);
        EXPECT_EQ(CANopenGetVendorName(), nullptr);
        EXPECT_EQ(CANopenGetVendorHttp(), nullptr);
        EXPECT_EQ(CANopenGetLibraryFileName(), nullptr);
        EXPECT_EQ(CANopenGetLibraryList(), nullptr);
    }
    EXPECT_NE(std::string(CANboardGetVersion()), "");
    EXPECT_NE(std::string(CANboardGetCopyright()), "");
}

} // namespace
