// The installed-board list of a copy of libboardcat.so in a private
// directory that holds exactly the libraries a case wants: the real
// stand-ins (linked from the build tree), driver files that are only
// searched for, and a double of the canAnalyzer/32 control panel library.
// What the stand-ins present comes from the stand-in configuration file.
#include "boardcat/boardcat.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string build_lib() { return getenv("FERRULE_LIB"); }

// One private catalogue.
class Catalogue {
public:
    // `libraries`: names linked from the build tree (vxlapi, PCANBasic ...)
    // or paths of doubles;
    // `files`: names present only as files (drivers the probes search for).
    Catalogue(const std::vector<std::string> &libraries, const std::vector<std::string> &files,
              const std::string &conf) {
        char tmpl[] = "/tmp/ferrule-boardcat-XXXXXX";
        dir_ = mkdtemp(tmpl);
        fs::copy_file(build_lib() + "/libboardcat.so", dir_ + "/libboardcat.so");
        for (const std::string &l : libraries) {
            // A path links that file under its own name.
            const bool path = l.find('/') != std::string::npos;
            const std::string file = path ? fs::path(l).filename().string() : "lib" + l + ".so";
            const std::string from = path              ? l
                                     : l == "cacun106" ? std::string(CAC_DOUBLE_DIR) + "/" + file
                                                       : build_lib() + "/" + file;
            fs::create_symlink(from, dir_ + "/" + file);
        }
        for (const std::string &f : files)
            std::ofstream(dir_ + "/lib" + f + ".so") << "searched only\n";
        std::ofstream(dir_ + "/standin.conf") << conf;
        setenv("FERRULE_STANDIN_CONF", (dir_ + "/standin.conf").c_str(), 1);
        // The kernel's list of network interfaces, empty unless a case
        // adds some (add_interface).
        fs::create_directory(dir_ + "/net");
        setenv("FERRULE_SYSFS_NET", (dir_ + "/net").c_str(), 1);
        lib_ = dlopen((dir_ + "/libboardcat.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(lib_, nullptr) << dlerror();
        get(list_installed, "CANopenListInstalledBoards");
        get(list_supported, "CANopenListSupportedBoards");
        get(get_board, "CANopenGetBoard");
        get(select, "CANopenSelectBoard");
        get(library_list, "CANopenGetLibraryList");
        get(slot, "CANopenGetSlopType");
    }
    ~Catalogue() {
        if (lib_) dlclose(lib_);
        fs::remove_all(dir_);
        unsetenv("FERRULE_STANDIN_CONF");
        unsetenv("FERRULE_SYSFS_NET");
    }

    // A network interface as the kernel lists it: its link type and index
    // files, each left out when empty.
    void add_interface(const std::string &name, const std::string &type,
                       const std::string &ifindex) {
        const std::string d = dir_ + "/net/" + name;
        fs::create_directory(d);
        if (!type.empty()) std::ofstream(d + "/type") << type;
        if (!ifindex.empty()) std::ofstream(d + "/ifindex") << ifindex;
    }

    // "library/type/name" of every record of an installed list.
    std::vector<std::string> installed(int32_t order) { return rows(list_installed(order)); }
    std::vector<std::string> supported(int32_t order) { return rows(list_supported(order)); }

    int32_t (*list_installed)(int32_t);
    int32_t (*list_supported)(int32_t);
    int32_t (*get_board)(CANopenBoardInfo *);
    int32_t (*select)(int32_t);
    const char *(*library_list)(void);
    int16_t (*slot)(void);

private:
    template <class F>
    void get(F &f, const char *name) {
        f = lib_ ? reinterpret_cast<F>(dlsym(lib_, name)) : nullptr;
        ASSERT_NE(reinterpret_cast<void *>(f), nullptr) << name;
    }
    std::vector<std::string> rows(int32_t count) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < count; ++i) {
            select(i);
            CANopenBoardInfo info{};
            get_board(&info);
            char text[200];
            snprintf(text, sizeof text, "%d/%X/%s", info.library, static_cast<unsigned>(info.board),
                     info.board_name);
            out.push_back(text);
        }
        return out;
    }

    std::string dir_;
    void *lib_ = nullptr;
};

const std::vector<std::string> kEveryLibrary = {
    "vxlapi",   "vci11un6", "xat11reg",  "PCANBasic", "pcan_isa",  "pcan_2isa", "pcan_dng",
    "pcan_dnp", "pcan_pci", "pcan_2pci", "pcan_pcc",  "pcan_2pcc", "pcan_usb"};
const std::vector<std::string> kEveryDriver = {"ixxatdrv",  "peaklightdrv",  "peakbasicdrv",
                                               "vectordrv", "serialgatedrv", "ipgatedrv"};

TEST(InstalledBoards, NothingPresent) {
    Catalogue c({}, {}, "");
    for (int32_t order : {1, 0, -1}) {
        EXPECT_EQ(c.installed(order), std::vector<std::string>{});
        EXPECT_EQ(c.get_board(nullptr), -1) << "no selection";
    }
    // Without PCANBasic.dll the supported list has the PCAN-Light rows.
    const auto rows = c.supported(0);
    ASSERT_EQ(rows.size(), 33u);
    EXPECT_EQ(rows[32], "500/0/Virtual bus") << "no CAN interface: the virtual bus alone";
    EXPECT_EQ(rows[18], "200/1/PCAN-ISA");
    EXPECT_EQ(rows[20], "200/20009/PCAN-ISA (SJA/channel 2)");
    EXPECT_EQ(rows[27], "200/10000/PCAN-USB");
    c.select(18);
    EXPECT_STREQ(c.library_list(), "pcan_isa.dll, peaklightdrv");
}

TEST(InstalledBoards, EveryStandInWithItsDefaultDevice) {
    // No configuration lines: each stand-in presents its one default device
    // (PCAN-Basic: every channel); PCAN-Basic present skips PCAN-Light.
    Catalogue c(kEveryLibrary, kEveryDriver, "");
    const std::vector<std::string> boards = {
        "100/A/USB-to-CAN",
        "400/1000A/PCAN-PCI (channel 1)",
        "400/2000A/PCAN-PCI (channel 2)",
        "400/1000B/PCAN-PC Card (channel 1)",
        "400/2000B/PCAN-PC Card (channel 2)",
        "400/10000/PCAN-USB (channel 1)",
        "400/20000/PCAN-USB (channel 2)",
        "300/F/CANcardXL Channel 1",
    };
    std::vector<std::string> first = {"900/1/ZU-VUR-Izevero (Brisk)",
                                      "700/2/CANopen-over-TCP/IP (Client)"};
    first.insert(first.end(), boards.begin(), boards.end());
    EXPECT_EQ(c.installed(0), boards);
    EXPECT_EQ(c.list_installed(0), 8);
    EXPECT_EQ(c.get_board(nullptr), 0) << "a fill selects the first record";
    EXPECT_EQ(c.installed(1), first);
    const auto last = c.installed(-1);
    ASSERT_EQ(last.size(), first.size());
    EXPECT_EQ(last.back(), "700/2/CANopen-over-TCP/IP (Client)");
    c.select(0);
    EXPECT_EQ(c.slot(), 0);
    EXPECT_STREQ(c.library_list(), "vci11un6.dll, ixxatdrv");
}

TEST(InstalledBoards, ConfiguredHardware) {
    Catalogue c(kEveryLibrary, {"ixxatdrv", "vectordrv", "ipgatedrv"},
                "# Vector: one usable channel among three\n"
                "XL.1 = none\n"
                "XL.2.name = CANcaseXL Channel 1\n"
                "XL.2.hwtype = 21\n"
                "XL.3.name = no transceiver\n"
                "XL.3.transceiver = 0\n"
                "XL.4.name = not CAN\n"
                "XL.4.buscaps = 0x20000\n"
                "# IXXAT: two registry entries\n"
                "VCI.7.type = 19\n"
                "VCI.3.type = 17\n"
                "VCI.3.name = CANblue\n"
                "# PCAN-Basic: one channel in use, the others absent\n"
                "PCAN_PCIBUS1 = none\nPCAN_PCIBUS2 = none\nPCAN_PCCBUS1 = none\n"
                "PCAN_PCCBUS2 = none\nPCAN_USBBUS2 = off\n"
                "PCAN_USBBUS1.condition = 2\n");
    EXPECT_EQ(c.installed(-1),
              (std::vector<std::string>{
                  "100/11/CANblue", "100/13/USB-to-CAN II", "400/10000/PCAN-USB (channel 1)",
                  "300/15/CANcaseXL Channel 1", "700/2/CANopen-over-TCP/IP (Client)"}));
}

TEST(InstalledBoards, PcanLightBoardFiles) {
    // Each row searches its board library; a library of several rows
    // gives all of them.
    Catalogue c({"pcan_dng", "pcan_2isa", "pcan_usb"}, {"peaklightdrv"}, "");
    EXPECT_EQ(c.installed(0),
              (std::vector<std::string>{"200/20009/PCAN-ISA (SJA/channel 2)", "200/2/PCAN-Dongle",
                                        "200/3/PCAN-Dongle (EPP)", "200/5/PCAN-Dongle (SJA)",
                                        "200/6/PCAN-Dongle (SJA/EPP)", "200/10000/PCAN-USB"}));
    c.select(1);
    EXPECT_EQ(c.slot(), 1);
    EXPECT_STREQ(c.library_list(), "pcan_dng.dll, peaklightdrv");

    Catalogue without_driver({"pcan_dng", "pcan_usb"}, {}, "");
    EXPECT_EQ(without_driver.installed(0), std::vector<std::string>{});
}

TEST(InstalledBoards, PeakLibraryAheadOfTheStandIn) {
    // PEAK's own PCAN-Basic library (a double with channel 51h only)
    // answers the PCAN-Basic probe, with or without the stand-in beside
    // the catalogue, and its presence alone skips PCAN-Light.
    setenv("FERRULE_PCANBASIC_LIBRARY", PEAK_DOUBLE, 1);
    const std::vector<std::string> usb = {"400/10000/PCAN-USB (channel 1)"};
    Catalogue with_standin({"PCANBasic", "pcan_usb"}, {"peaklightdrv"}, "");
    EXPECT_EQ(with_standin.installed(0), usb);
    Catalogue alone({"pcan_usb"}, {"peaklightdrv"}, "");
    EXPECT_EQ(alone.installed(0), usb);
    const auto rows = alone.supported(0);
    ASSERT_GT(rows.size(), 18u);
    EXPECT_EQ(rows[18].rfind("400/", 0), 0u) << "the PCAN-Basic rows: " << rows[18];
    // Not wanted: the stand-in's six channels, or PCAN-Light without it.
    setenv("FERRULE_PCANBASIC_LIBRARY", "", 1);
    EXPECT_EQ(with_standin.installed(0).size(), 6u);
    EXPECT_EQ(alone.installed(0), std::vector<std::string>{"200/10000/PCAN-USB"});
    unsetenv("FERRULE_PCANBASIC_LIBRARY");
}

TEST(InstalledBoards, PublishedLayouts) {
    // Doubles of the IXXAT registry and XL libraries laid out by the
    // published byte offsets: 616-byte registry configurations reached
    // through the six-argument enumeration callback, and a 14576-byte XL
    // configuration whose one CAN channel is number 40.
    Catalogue c({PUBLISHED_DIR "/libxat11reg.so", PUBLISHED_DIR "/libvxlapi.so"},
                {"ixxatdrv", "vectordrv"}, "");
    EXPECT_EQ(c.installed(0),
              (std::vector<std::string>{"100/F/USB-to-CAN compact", "100/13/USB-to-CAN II",
                                        "300/F/CANcardXL Channel 1"}));
}

TEST(InstalledBoards, ProbesNeedTheirDriverFile) {
    // Every vendor library present, no driver library: only PCAN-Basic,
    // which is probed without its driver, lists anything.
    Catalogue c(kEveryLibrary, {}, "PCAN_USBBUS1 = none\nPCAN_USBBUS2 = none\n");
    EXPECT_EQ(c.installed(1),
              (std::vector<std::string>{
                  "400/1000A/PCAN-PCI (channel 1)", "400/2000A/PCAN-PCI (channel 2)",
                  "400/1000B/PCAN-PC Card (channel 1)", "400/2000B/PCAN-PC Card (channel 2)"}));
}

TEST(InstalledBoards, CanAnalyzerControlPanelState) {
    Catalogue c({"cacun106"}, {"analyzerdrv"}, "");
    for (const char *state : {"0", "1", "2", "3", "4"}) {
        SCOPED_TRACE(state);
        setenv("FAKE_CAC_STATE", state, 1);
        const bool running = std::string(state) == "1" || std::string(state) == "3";
        EXPECT_EQ(c.installed(0),
                  running ? std::vector<std::string>{"800/FFFFFFFF/canAnalyzer/32 Control Panel"}
                          : std::vector<std::string>{});
    }
    Catalogue without_driver({"cacun106"}, {}, "");
    EXPECT_EQ(without_driver.installed(0), std::vector<std::string>{});
    unsetenv("FAKE_CAC_STATE");
}

TEST(InstalledBoards, SocketCanInterfacesAfterEveryOtherRow) {
    Catalogue c({}, {"socketcandrv", "ipgatedrv"}, "");
    c.add_interface("can0", "280\n", "7\n");
    c.add_interface("vcan0", "280\n", "3\n");
    c.add_interface("lo", "772\n", "1\n");
    c.add_interface("eth0", "1\n", "2\n");
    c.add_interface("odd0", "28O\n", "4\n");
    c.add_interface("noindex0", "280\n", "");
    c.add_interface("badindex0", "280\n", "-5\n");
    const std::vector<std::string> socketcan = {"500/3/vcan0", "500/7/can0",
                                                "500/0/Virtual bus"};
    EXPECT_EQ(c.installed(0), socketcan) << "CAN interfaces by kernel index, then the virtual bus";
    c.select(0);
    EXPECT_EQ(c.slot(), 0);
    EXPECT_STREQ(c.library_list(), "socketcandrv");
    std::vector<std::string> last = {"700/2/CANopen-over-TCP/IP (Client)"};
    last.insert(last.end(), socketcan.begin(), socketcan.end());
    EXPECT_EQ(c.installed(-1), last) << "after the gateways too";
    const auto supported = c.supported(-1);
    ASSERT_EQ(supported.size(), 37u);
    EXPECT_EQ(supported[33], "700/2/CANopen-over-TCP/IP (Client)") << "indexes kept";
    EXPECT_EQ(std::vector<std::string>(supported.begin() + 34, supported.end()), socketcan);

    Catalogue without_driver({}, {}, "");
    without_driver.add_interface("can0", "280\n", "7\n");
    EXPECT_EQ(without_driver.installed(0), std::vector<std::string>{});
}

TEST(InstalledBoards, AFillStopsAtOneHundredRecords) {
    std::string conf;
    for (int key = 1; key <= 120; ++key)
        conf += "VCI." + std::to_string(key) + ".name = board " + std::to_string(key) + "\n";
    Catalogue c({"vci11un6", "xat11reg", "vxlapi"}, {"ixxatdrv", "vectordrv"}, conf);
    const auto rows = c.installed(0);
    ASSERT_EQ(rows.size(), 100u) << "the first 100 are kept, the rest dropped";
    EXPECT_EQ(rows.front(), "100/A/board 1");
    EXPECT_EQ(rows.back(), "100/A/board 100");
}

} // namespace
