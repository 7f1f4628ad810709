// The QSettings profile: the user's file lives under $XDG_CONFIG_HOME (a
// temporary directory here, so the user's own profile is never touched),
// and what it writes reads back with the exact sections, keys and kinds.
#include "app/online/InterfaceConfig.h"
#include "app/online/SettingsProfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Set by main before the tests run; both tests build their paths from it.
std::string g_home;

// Returns the whole file as it stands. A file that can't be opened gives an empty string, so the
// searches that follow fail and print it.
std::string ReadFile(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(SettingsProfile, TheUsersFileWithExactKeysAndKinds) {
    const std::string path = g_home + "/Quenby/ferrule.conf";
    CInterfaceConfig c;
    c.BoardName = "canAnalyzer/32 Control Panel";
    c.VendorName = "IXXAT Automation";
    c.Baudrate = 4;
    c.Address = 0x2E0;
    c.TcpAddr = 0xC0A80101;
    {
        // The block ends the life of this profile object before the file is read as plain text.
        // Loading first shows that the file starts out without stored values.
        CSettingsProfile p;
        EXPECT_EQ(p.FileName(), path);
        CInterfaceConfig empty;
        empty.Load(p);
        EXPECT_EQ(empty, CInterfaceConfig{});
        c.Store(p);
        StoreDisplayRadix(p, 1);
        StoreLMTFlag(p, 1);
        StoreRecentFiles(p, {"/tmp/a b.eds", "/tmp/\xC3\xA4.xml"});
        EXPECT_TRUE(p.Sync());
    }
    const std::string text = ReadFile(path);
    // Each expected line includes its line end, so "Interrupt=0" can't be satisfied by a longer
    // number. The address 0xC0A80101 must appear as the unsigned 3232235777.
    for (const char *line :
         {"[Interface]\n", "Board=canAnalyzer/32 Control Panel\n", "Vendor=IXXAT Automation\n",
          "Baudrate=125\n", "Address=736\n", "Interrupt=0\n", "LptPort=0\n", "CommPort=0\n",
          "CommBaud=57600\n", "TcpAddr=3232235777\n", "TcpPort=60000\n", "[Settings]\n",
          "Display=1\n", "LMTFlag=1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;

    CSettingsProfile again;
    CInterfaceConfig back;
    // A second profile object reads the values back, including the slash in the board name and the
    // non-ASCII file name.
    back.Load(again);
    EXPECT_EQ(back, c);
    EXPECT_EQ(LoadDisplayRadix(again), 1);
    EXPECT_EQ(LoadLMTFlag(again), 1);
    EXPECT_EQ(LoadRecentFiles(again),
              (std::vector<std::string>{"/tmp/a b.eds", "/tmp/\xC3\xA4.xml"}));
    // A number key holding text reads as its default.
    again.WriteProfileString("Interface", "TcpPort", "many");
    EXPECT_EQ(again.GetProfileInt("Interface", "TcpPort", 60000), 60000);
    EXPECT_EQ(again.GetProfileString("Interface", "Nothing", "none"), "none");
}

TEST(SettingsProfile, AFileAtAChosenPath) {
    const std::string path = g_home + "/chosen.ini";
    {
        CSettingsProfile p(path);
        // The blank at the end is deliberate: if the file format dropped it, the text would match
        // "125" and give index 4.
        p.WriteProfileString("Interface", "Baudrate", "125 ");
        p.WriteProfileInt("Settings", "Display", 2);
        EXPECT_TRUE(p.Sync());
    }
    CSettingsProfile p(path);
    CInterfaceConfig c;
    c.Load(p);
    EXPECT_EQ(c.Baudrate, 7); // the trailing blank survives the file and matches nothing
    EXPECT_EQ(LoadDisplayRadix(p), 2);
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // mkdtemp writes the final name into this array, so it can't be a pointer to a literal.
    char dir[] = "/tmp/ferrule-profile-XXXXXX";
    if (mkdtemp(dir) == nullptr) return 1;
    g_home = dir;
    // This has to happen before a test creates a profile, because the location of the user's file
    // depends on it.
    setenv("XDG_CONFIG_HOME", dir, 1);
    const int rc = RUN_ALL_TESTS();
    std::system(("rm -rf '" + g_home + "'").c_str());
    // The result is kept from before the clean-up, so removing the directory can't change it.
    return rc;
}
