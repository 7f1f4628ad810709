// ferrule's stand-in vendor libraries and what they share: the library
// file-name rule, the VCI ordinal table, the configuration file reader, and
// what the XL and VCI stand-ins present for a configuration.
#include "platform/dynlib.h"
#include "platform/vendors/common/standin_conf.h"
#include "platform/vendors/vci/vci2.h"
#include "platform/vendors/vxlapi/vxlapi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A configuration file for the duration of a test.
struct ConfFile {
    // mkstemp is used only for a unique name, so its descriptor is closed at once and the file is
    // reopened by path. The unnamed ofstream dies at the end of its statement, which flushes and
    // closes it: the text is complete on disk before the variable points a reader at it.
    explicit ConfFile(const std::string &text) {
        char tmpl[] = "/tmp/ferrule-standin-XXXXXX";
        const int fd = mkstemp(tmpl);
        close(fd);
        path = tmpl;
        std::ofstream(path, std::ios::binary) << text;
        setenv("FERRULE_STANDIN_CONF", path.c_str(), 1);
    }
    ~ConfFile() {
        // The variable is left set but empty, which the reader takes as "no file". Where two
        // ConfFile objects overlap in one test, the younger one's path is in force from its
        // construction on.
        setenv("FERRULE_STANDIN_CONF", "", 1);
        unlink(path.c_str());
    }
    std::string path;
};

// The rule drops a ".dll" ending in whatever case, keeps the case of the rest, and adds "lib" and
// ".so"; "ixxatdrv", without an ending, is treated alike. An empty name and a name with a
// directory give EINVAL.
TEST(LibraryNames, MakersNamesMapToLibFiles) {
    struct Case {
        const char *name;
        int result;
        const char *file;
    };
    for (const Case &c :
         {Case{"vxlapi.dll", 0, "libvxlapi.so"}, Case{"PCAN_ISA.DLL", 0, "libPCAN_ISA.so"},
          Case{"PCANBasic.dll", 0, "libPCANBasic.so"}, Case{"xat11reg.Dll", 0, "libxat11reg.so"},
          Case{"ixxatdrv", 0, "libixxatdrv.so"}, Case{"", EINVAL, ""},
          Case{"dir/vxlapi.dll", EINVAL, ""}}) {
        SCOPED_TRACE(c.name);
        // Starts as an empty string so that the refused names can be compared too: their expected
        // text is "".
        char file[64] = "";
        EXPECT_EQ(plat_lib_file_name(c.name, file, sizeof file), c.result);
        EXPECT_STREQ(file, c.file);
    }
    char small[8];
    // "libvxlapi.so" takes 12 characters and a terminator, 13 bytes, so 8 must be refused rather
    // than cut short.
    EXPECT_EQ(plat_lib_file_name("vxlapi.dll", small, sizeof small), ENAMETOOLONG);

    // The search ignores case: the build tree holds libpcan_isa.so and
    // libPCANBasic.so.
    for (const auto &[name, file] :
         std::vector<std::pair<const char *, const char *>>{{"PCAN_ISA.DLL", "/libpcan_isa.so"},
                                                            {"pcanbasic.DLL", "/libPCANBasic.so"},
                                                            {"VXLAPI.dll", "/libvxlapi.so"}}) {
        SCOPED_TRACE(name);
        char path[4096];
        // An assertion that ends the test, since the path is read below and holds nothing defined
        // after a failed search.
        ASSERT_EQ(plat_lib_find(name, nullptr, path, sizeof path), 0);
        const std::string p = path;
        // Only the last path component is compared, slash included, because the directory depends
        // on where the build tree lies.
        EXPECT_EQ(p.substr(p.rfind('/')), file);
    }
    char path[4096];
    EXPECT_EQ(plat_lib_find("pcan_nothing.dll", nullptr, path, sizeof path), ENOENT);
}

TEST(VciOrdinals, EveryEntryIsExportedByItsLibrary) {
    struct Entry {
        int ordinal;
        const char *library, *name;
    };
// The table is a macro list: each row is passed to VCI_ENTRY, which turns the function name into a
// string for dlsym and drops the role.
#define VCI_ENTRY(ordinal, library, name, role) Entry{ordinal, library, #name},
    const Entry table[] = {VCI_ORDINALS(VCI_ENTRY)};
#undef VCI_ENTRY
    std::set<std::pair<std::string, int>> seen;
    for (const Entry &e : table) {
        SCOPED_TRACE(e.name);
        // The key is library plus ordinal, so two libraries may use the same ordinal, but one
        // library may not use it twice.
        EXPECT_TRUE(seen.insert({e.library, e.ordinal}).second) << "ordinal used twice";
        // FERRULE_LIB must be set to the directory of the built libraries; a std::string cannot be
        // made from the null that getenv returns otherwise.
        const std::string file = std::string(getenv("FERRULE_LIB")) + "/lib" + e.library + ".so";
        // RTLD_NOW resolves the undefined functions while loading, so a library with an unresolved
        // one fails here and not at some later call.
        void *lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        EXPECT_NE(dlsym(lib, e.name), nullptr);
        dlclose(lib);
    }
    // A fixed count, so adding or dropping a table row has to be matched here.
    EXPECT_EQ(seen.size(), 16u);
}

TEST(StandinConf, ReaderAndNumbers) {
    // "Key" and "key" are one key and the later line wins, with the trailing comment and the
    // carriage return cut off. A line without an equals sign or without a key adds nothing, and
    // the 5000-character line must not swallow the one after it.
    ConfFile conf(
        "# comment\r\n"
        "\n"
        "no equals sign\n"
        "Key = first\n"
        "key=  second value  # trailing comment\r\n"
        "=orphan\n" +
        std::string(5000, 'x') + " = overlong\n" + "last = end");
    std::vector<standin::conf_entry> e;
    ASSERT_TRUE(standin::read_conf(e));
    EXPECT_STREQ(standin::conf_value(e, "KEY"), "second value");
    EXPECT_STREQ(standin::conf_value(e, "last"), "end") << "a last line without line feed";
    EXPECT_EQ(standin::conf_value(e, "orphan"), nullptr);

    // The vector still holds the entries of the read above, so finding it empty shows that a
    // failed read clears it.
    setenv("FERRULE_STANDIN_CONF", "", 1);
    EXPECT_FALSE(standin::read_conf(e)) << "set but empty: no file";
    EXPECT_TRUE(e.empty());

    struct Number {
        const char *text;
        bool ok;
        uint32_t value;
    };
    // Decimal, 0x and a trailing h are the accepted forms, and the whole text must be used up.
    // 4294967295 is the largest 32-bit value; one more must fail instead of wrapping to 0.
    for (const Number &n :
         {Number{"10", true, 10}, Number{"0x1F", true, 0x1F}, Number{"51h", true, 0x51},
          Number{"4294967295", true, 0xFFFFFFFF}, Number{"4294967296", false, 0},
          Number{"-1", false, 0}, Number{"", false, 0}, Number{"12abc", false, 0},
          Number{"h", false, 0}, Number{" 5", false, 0}}) {
        SCOPED_TRACE(n.text);
        uint32_t v = 0;
        EXPECT_EQ(standin::parse_number(n.text, v), n.ok);
        if (n.ok) {
            EXPECT_EQ(v, n.value);
        }
    }
    struct Version {
        const char *text;
        int major_shift, minor_shift;
        bool ok;
        uint32_t value;
    };
    // The shifts place the first two parts, and a third part goes to bit 0: 7.1.10 with 24 and 16
    // gives 0x0701000A. With a minor shift of 0 there is no room for a third part, so 1.2.3 fails.
    // Parts are decimal even with a leading zero (08.09), and 256 does not fit its byte.
    for (const Version &v :
         {Version{"1.2.3", 24, 16, true, 0x01020003}, Version{"7.1.10", 24, 16, true, 0x0701000A},
          Version{"2.05", 8, 0, true, 0x0205}, Version{"08.09", 8, 0, true, 0x0809},
          Version{"1.2.3", 8, 0, false, 0}, Version{"256.0", 8, 0, false, 0},
          Version{"1", 8, 0, false, 0}, Version{"1..2", 24, 16, false, 0},
          Version{"1.2.3.4", 24, 16, false, 0}, Version{"1.x", 8, 0, false, 0}}) {
        SCOPED_TRACE(v.text);
        uint32_t out = 0;
        EXPECT_EQ(standin::parse_version(v.text, out, v.major_shift, v.minor_shift), v.ok);
        if (v.ok) {
            EXPECT_EQ(out, v.value);
        }
    }
}

// Only a regular file of a sensible size is read: a FIFO nobody writes to,
// a device without end or a huge file never hold up (or flood) a caller.
// Each read runs in a child that an alarm ends, so a reader that blocks
// fails the test instead of hanging it.
TEST(StandinConf, OnlyRegularFilesOfBoundedSize) {
    char dir[] = "/tmp/ferrule-standin-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/fifo", big = std::string(dir) + "/big";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        std::ofstream out(big, std::ios::binary);
        const std::string line = "key = value, again and again\n";
        // Lines are 29 bytes and the last one starts at 2097135, so the file ends at 2097164, 12
        // bytes above 2 MiB. The lines themselves are well formed, which leaves the size as the
        // reason for refusal.
        for (size_t n = 0; n <= (2u << 20); n += line.size()) out << line;
    }
    for (const std::string &path : {fifo, std::string("/dev/zero"), big, std::string(dir)}) {
        SCOPED_TRACE(path);
        const pid_t child = fork();
        if (child == 0) {
            // The default action of SIGALRM ends the process, which gets a blocked child out of
            // the way after ten seconds.
            alarm(10);
            setenv("FERRULE_STANDIN_CONF", path.c_str(), 1);
            std::vector<standin::conf_entry> e;
            // _exit leaves without running the exit handlers or flushing the output buffers
            // inherited from the test process. Status 0 means refused and nothing stored.
            _exit(!standin::read_conf(e) && e.empty() ? 0 : 1);
        }
        int st = 0;
        ASSERT_EQ(waitpid(child, &st, 0), child);
        // False when a signal ended the child, as the alarm does; the exit status is meaningful
        // only when this is true, hence the -1 in the next check.
        EXPECT_TRUE(WIFEXITED(st)) << "the reader blocked";
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 0) << "not refused";
    }
    unlink(fifo.c_str());
    unlink(big.c_str());
    rmdir(dir);
}

TEST(XlStandin, ChannelsFromTheConfiguration) {
    xl_driver_config config;
    {
        // The file exists but is empty, which yields the default channel, unlike "XL = none"
        // further down, which yields no channel.
        ConfFile conf("");
        ASSERT_EQ(xlOpenDriver(), XL_SUCCESS);
        ASSERT_EQ(xlGetDriverConfig(&config), XL_SUCCESS);
        ASSERT_EQ(config.channel_count, 1u) << "no XL lines: the default channel";
        EXPECT_STREQ(config.channel[0].name, "CANcardXL Channel 1");
        // The unary plus passes a copy: EXPECT_EQ takes references, and a field of a packed
        // structure cannot be bound to one.
        EXPECT_EQ(+config.channel[0].hw_type, XL_HWTYPE_CANCARDXL);
        EXPECT_NE(+config.channel[0].transceiver_type, 0);
        EXPECT_EQ(+config.channel[0].channel_bus_capabilities & XL_BUS_CAP_CAN, XL_BUS_CAP_CAN);
        xlCloseDriver();
    }
    {
        // Channels are ordered by the number in the key, not by line: 1, 3 and 5 become indexes 0,
        // 1 and 2. "none" removes channel 2 despite its hwtype line. Channel 3 names no device
        // index, so it joins channel 1's device as its second channel.
        ConfFile conf(
            "XL.3.hwtype = 21\n"
            "XL.1.hwtype = 21\nXL.1.serial = 77\n"
            "XL.2 = none\nXL.2.hwtype = 21\n"
            "XL.5.hwtype = 15\nXL.5.name = card\nXL.5.hwindex = 1\n"
            "XL.version = 5.2.291\n");
        ASSERT_EQ(xlOpenDriver(), XL_SUCCESS);
        ASSERT_EQ(xlGetDriverConfig(&config), XL_SUCCESS);
        ASSERT_EQ(config.channel_count, 3u);
        // 5.2.291 packs as 05, 02 and 0123 hexadecimal, since 291 is 0x123.
        EXPECT_EQ(config.dll_version, 0x05020123u);
        EXPECT_STREQ(config.channel[0].name, "CANcaseXL Channel 1");
        EXPECT_EQ(+config.channel[0].serial_number, 77u);
        EXPECT_STREQ(config.channel[1].name, "CANcaseXL Channel 2") << "next channel of the device";
        EXPECT_STREQ(config.channel[2].name, "card");
        EXPECT_EQ(xlGetChannelIndex(21, 0, 1), 1);
        EXPECT_EQ(xlGetChannelIndex(15, 1, 0), 2);
        EXPECT_EQ(xlGetChannelIndex(15, 0, 0), -1) << "no CANcardXL with index 0";
        XLportHandle port = 0;
        XLaccess permission = 0;
        // Bit 3 stands for channel index 3, but only 0 to 2 exist. The refusal must also overwrite
        // the port, which was 0 before the call.
        EXPECT_EQ(xlOpenPort(&port, "t", XLaccess(1) << 3, &permission, 256, XL_INTERFACE_VERSION,
                             XL_BUS_TYPE_CAN),
                  XL_ERR_INVALID_ACCESS);
        EXPECT_EQ(port, XL_INVALID_PORTHANDLE);
        xlCloseDriver();
    }
    {
        ConfFile conf("XL = none\n");
        ASSERT_EQ(xlOpenDriver(), XL_SUCCESS);
        ASSERT_EQ(xlGetDriverConfig(&config), XL_SUCCESS);
        EXPECT_EQ(config.channel_count, 0u);
        EXPECT_EQ(xlGetChannelIndex(15, 0, 0), -1);
        xlCloseDriver();
    }
}

// Enumeration callback: "index/key/name/value/valuehex" of every entry into
// the vector `context`; stops after three.
int32_t collect(int32_t index, int32_t key, const char *name, const char *value,
                const char *valuehex, void *context) {
    auto &seen = *static_cast<std::vector<std::string> *>(context);
    seen.push_back(std::to_string(index) + "/" + std::to_string(key) + "/" + name + "/" + value +
                   "/" + valuehex);
    return seen.size() >= 3 ? 1 : 0;
}

TEST(VciStandin, RegistryAndDialogAnswers) {
    struct Case {
        const char *conf;
        int32_t dialog;
        int32_t chosen_type;
    };
    // Deliberately out of order: the enumeration below must return keys 2, 5 and 9.
    const std::string entries = "VCI.5.type = 19\nVCI.2.type = 17\nVCI.9.type = 17\n";
    // The dialog line names the key of the entry to choose. Without one, a type 17 entry is
    // chosen. "cancel" gives 0, while "error" and a key that is not configured, such as 4, give
    // -1.
    for (const Case &c : {Case{"", 1, 17}, Case{"VCI.dialog = 9\n", 1, 17},
                          Case{"VCI.dialog = 5\n", 1, 19}, Case{"VCI.dialog = cancel\n", 0, 0},
                          Case{"VCI.dialog = error\n", -1, 0}, Case{"VCI.dialog = 4\n", -1, 0}}) {
        SCOPED_TRACE(c.conf);
        ConfFile conf(entries + c.conf);
        xat_hw_config config{};
        EXPECT_EQ(XAT_SelectHardware(nullptr, &config), c.dialog);
        if (c.dialog > 0) {
            EXPECT_EQ(+config.board_type, c.chosen_type);
        }
    }
    // The fourth entry makes the early stop visible: with three, the enumeration would end there
    // anyway. Stopping early still counts as success.
    ConfFile conf(entries + "VCI.11.type = 10\n");
    std::vector<std::string> seen;
    ASSERT_EQ(XAT_EnumHwEntry(collect, &seen), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"0/2/CANblue/17/11", "1/5/USB-to-CAN II/19/13",
                                              "2/9/CANblue/17/11"}))
        << "a callback's non-zero result ends the enumeration";
    int32_t key = 0;
    const int32_t type = 17;
    // The fourth argument counts the matches from 0. Type 17 sits at keys 2 and 9, so 1 finds key
    // 9 and 2 finds nothing.
    EXPECT_EQ(XAT_FindHwEntry(1, &key, &type, 1, 0), 0);
    EXPECT_EQ(key, 9) << "the second entry of the type";
    EXPECT_EQ(XAT_FindHwEntry(1, &key, &type, 2, 0), -1);
    xat_hw_config config{};
    ASSERT_EQ(XAT_GetConfig(9, &config), 0);
    EXPECT_EQ(+config.board_no, 1) << "the second board of its type";
    EXPECT_STREQ(config.board_name, "CANblue");
    EXPECT_EQ(XAT_GetConfig(3, &config), -1);

    // A board of another entry's information text, or none, is refused.
    EXPECT_EQ(VCI_PrepareBoard(17, 1, "elsewhere", 9, nullptr, nullptr, nullptr), VCI_ERR_PARA);
    // The information text was asked for key 9, a type 17 board, so it does not fit a request for
    // type 19.
    EXPECT_EQ(VCI_PrepareBoard(19, 1, config.info, static_cast<int32_t>(strlen(config.info)),
                               nullptr, nullptr, nullptr),
              VCI_ERR_PARA);

    // Takes over from the file above, which is still alive. With no boards the enumeration
    // succeeds without a callback, but the selection dialog fails.
    ConfFile none("VCI = none\n");
    seen.clear();
    EXPECT_EQ(XAT_EnumHwEntry(collect, &seen), 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(XAT_SelectHardware(nullptr, &config), -1);
}

} // namespace
