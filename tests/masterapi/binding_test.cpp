// masterapi loading and binding with real libraries: each case copies
// libmasterapi.so and the driver files it needs into a private directory
// (drivers are searched beside masterapi) and loads that copy, so every case
// starts from a freshly loaded masterapi.
#include "masterapi/masterapi.h"
#include "platform/can_transport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks which driver library masterapi binds for a given number, what it reports when binding or
// the driver fails, and when a driver is unloaded again. Api builds a private directory, loads the
// masterapi copy from it and removes it all at the end, while Binding clears the environment
// variables that script the fake drivers. A case calls open first, then initialises by number and
// compares results, held errors, library names and the calls the fakes logged. Variables for a
// fake must be set before the call they are to change.
std::string lib_dir() {
    const char *d = getenv("FERRULE_LIB");
    return d ? d : ".";
}

// One loaded copy of masterapi with its directory. The pointer types are taken from the header's
// declarations, but the functions themselves are looked up in the copy, so the test does not call
// a masterapi linked into it.
struct Api {
    fs::path dir;
    void *lib = nullptr;
    // The pointers hold nothing until open has loaded the library. The destructor therefore looks
    // at lib before it reads Terminate.
    decltype(&CANopenInitialize) Initialize;
    decltype(&CANopenTerminate) Terminate;
    decltype(&CANopenResetCANInterface) ResetCANInterface;
    decltype(&CANopenGetLastError) GetLastError;
    decltype(&CANopenGetLastAbort) GetLastAbort;
    decltype(&CANopenGetLibraryName) GetLibraryName;
    decltype(&CANopenGetLibraryVersion) GetLibraryVersion;
    decltype(&CANopenGetVersion) GetVersion;
    decltype(&CANopenGetCopyright) GetCopyright;

    // `files`: (source path, name in the private directory).
    void open(const std::vector<std::pair<std::string, std::string>> &files) {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/ferrule-masterapi-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::copy_file(lib_dir() + "/libmasterapi.so", dir / "libmasterapi.so");
        for (const auto &[from, to] : files) add(from, to);
        lib = dlopen((dir / "libmasterapi.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        get(Initialize, "CANopenInitialize");
        get(Terminate, "CANopenTerminate");
        get(ResetCANInterface, "CANopenResetCANInterface");
        get(GetLastError, "CANopenGetLastError");
        get(GetLastAbort, "CANopenGetLastAbort");
        get(GetLibraryName, "CANopenGetLibraryName");
        get(GetLibraryVersion, "CANopenGetLibraryVersion");
        get(GetVersion, "CANopenGetVersion");
        get(GetCopyright, "CANopenGetCopyright");
    }
    // Also used in the middle of a case, to make a driver appear after masterapi has already
    // failed to find or load it.
    void add(const std::string &from, const std::string &to) {
        fs::copy_file(from, dir / to, fs::copy_options::overwrite_existing);
    }
    template <class F>
    void get(F &f, const char *name) {
        // F is deduced from the pointer passed in, so the cast follows the header's signature. A
        // missing name leaves the pointer null and ends only this call; open goes on with the next
        // name.
        f = reinterpret_cast<F>(dlsym(lib, name));
        ASSERT_NE(reinterpret_cast<void *>(f), nullptr) << name;
    }
    // The driver copy `name` if it is loaded, else null.
    void *loaded(const std::string &name) const {
        // NOLOAD makes the loader look only among libraries already in the process. As the
        // reference is given back, the result is good for a comparison with null, not for dlsym.
        void *h = dlopen((dir / name).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) dlclose(h); // drop the reference NOLOAD added
        return h;
    }
    std::string log(const std::string &name) const {
        void *h = dlopen((dir / name).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!h) return "(not loaded)";
        // fake_log is the character data itself, so its address is the text. It is copied while
        // the reference is held, because after dlclose the library may be gone.
        std::string text = static_cast<const char *>(dlsym(h, "fake_log"));
        dlclose(h);
        return text;
    }
    // The order matters: Terminate lets masterapi close its driver while both are still loaded,
    // then the copy is unloaded, then the files go.
    ~Api() {
        if (lib) {
            if (Terminate) Terminate();
            dlclose(lib);
        }
        // With an error_code, remove_all reports a failed removal instead of throwing; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

// The paths below are built from this one, so it must stay first: objects in one file are
// initialised in the order of their definitions.
const std::string kFakes = FAKE_DRIVER_DIR;
const std::string kFullCan = kFakes + "/full/libgenericdrv.so";
const std::string kPartialCan = kFakes + "/partial/libgenericdrv.so";
const std::string kTcp = kFakes + "/gateway/libipgatedrv.so";
const std::string kSerial = kFakes + "/gateway/libserialgatedrv.so";

struct Binding : ::testing::Test {
    // The environment belongs to the process and outlives a case, so a result scripted by one case
    // would otherwise reach the next when they share a process.
    void SetUp() override {
        for (const char *v : {"FAKE_COP_INIT_RESULT", "FAKE_COP_EXIT_RESULT", "FAKE_GW_INIT",
                              "FAKE_GW_SETBAUD", "FAKE_GW_TERMINATE", "FAKE_GW_LAST_ERROR"})
            unsetenv(v);
        setenv("FERRULE_PCANBASIC_CONF", "", 1);
    }
};

TEST_F(Binding, NothingLoaded) {
    Api api;
    api.open({});
    // The text "(null)" and not a null pointer, while GetLibraryVersion below does return a null
    // pointer.
    EXPECT_STREQ(api.GetLibraryName(), "(null)");
    EXPECT_EQ(api.GetLastError(), 0);
    EXPECT_EQ(api.GetLastAbort(), 0u);
    EXPECT_EQ(api.Terminate(), 0);
    EXPECT_EQ(api.GetLastError(), -9999);
    EXPECT_EQ(api.ResetCANInterface(), 0);
    EXPECT_EQ(api.GetLibraryVersion(), nullptr);
    EXPECT_EQ(api.GetLastError(), -9999);
    EXPECT_NE(std::string(api.GetVersion()), "");
    // Filled with x so that a length of 4 proves two things: the text was cut to fit, and the
    // fifth byte was overwritten by the terminator.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(api.GetCopyright(small, 5), 1);
    EXPECT_EQ(std::strlen(small), 4u);
    char big[256];
    EXPECT_EQ(api.GetCopyright(big, sizeof big), 1);
    EXPECT_NE(std::string(big).find("ferrule"), std::string::npos);
    EXPECT_EQ(api.GetCopyright(nullptr, 10), 1);
}

TEST_F(Binding, RealDriverOverTheStandIn) {
    Api api;
    api.open({{lib_dir() + "/libpeakbasicdrv.so", "libpeakbasicdrv.so"},
              {lib_dir() + "/libPCANBasic.so", "libPCANBasic.so"}});
    int err = 0;
    fcan_port *peer = fcan_open(nullptr, &err);
    ASSERT_NE(peer, nullptr);

    ASSERT_EQ(api.Initialize(400, 0x10000, nullptr, 7), 1) << api.GetLastError();
    EXPECT_EQ(api.GetLastError(), 0);
    EXPECT_STREQ(api.GetLibraryName(), "libpeakbasicdrv.so");
    // rfind with position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(api.GetLibraryVersion()).rfind("cop_api", 0), 0u);

    // The driver masterapi bound puts frames on the bus.
    void *drv = dlopen((api.dir / "libpeakbasicdrv.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    // A handle to the very copy masterapi bound, so the calls and variables below use the
    // controller that Initialize opened.
    ASSERT_NE(drv, nullptr);
    auto transmit = reinterpret_cast<int32_t (*)(int32_t, int16_t, const uint8_t *)>(
        dlsym(drv, "cop_transmit"));
    // A data symbol: dlsym gives the address of the byte, which is read after the reset to see
    // that the bit rate index 7 was kept.
    auto baudrate = static_cast<uint8_t *>(dlsym(drv, "pcan_baudrate"));
    const uint8_t bytes[2] = {0x12, 0x34};
    ASSERT_EQ(transmit(0x701, 2, bytes), 0);
    fcan_frame f{};
    ASSERT_EQ(fcan_wait(peer, 1000000), 1);
    ASSERT_EQ(fcan_recv(peer, &f), 1);
    EXPECT_EQ(f.id, 0x701u);
    EXPECT_EQ(f.data[1], 0x34);

    EXPECT_EQ(api.ResetCANInterface(), 1);
    EXPECT_EQ(*baudrate, 7);
    // This reference has to go before Terminate; it would keep the driver in memory and the check
    // that it was unloaded would fail.
    dlclose(drv);

    EXPECT_EQ(api.Terminate(), 1);
    EXPECT_EQ(api.GetLastError(), 0);
    EXPECT_STREQ(api.GetLibraryName(), "(null)");
    EXPECT_EQ(api.loaded("libpeakbasicdrv.so"), nullptr);
    EXPECT_EQ(api.Terminate(), 0);
    EXPECT_EQ(api.GetLastError(), -9999);

    // A board the driver refuses: failure, but the driver stays loaded.
    struct Case {
        int32_t board;
        uint8_t baud;
        int32_t error;
    };
    // The errors are the driver's own and not in the -10000 range used for loading failures, which
    // shows that the driver was bound and asked.
    for (const Case c : {Case{5, 7, -94}, Case{2, 7, -290}, Case{0x10000, 1, -91}}) {
        EXPECT_EQ(api.Initialize(400, c.board, nullptr, c.baud), 0);
        EXPECT_EQ(api.GetLastError(), c.error);
        EXPECT_STREQ(api.GetLibraryName(), "libpeakbasicdrv.so");
    }
    // Succeeds although the last three attempts failed, because a driver is still loaded.
    EXPECT_EQ(api.Terminate(), 1);
    fcan_close(peer);
}

TEST_F(Binding, MissingVendorLibrary) {
    Api api;
    api.open({{lib_dir() + "/libpeakbasicdrv.so", "libpeakbasicdrv.so"}});
    // The driver file is present but the library it needs was not copied, so the load fails.
    // Loading failures are reported as -10000 minus an errno value.
    EXPECT_EQ(api.Initialize(400, 0x10000, nullptr, 7), 0);
    // The loader names a needed library that is missing.
    EXPECT_EQ(api.GetLastError(), -10000 - ELIBACC);
    EXPECT_STREQ(api.GetLibraryName(), "(null)");
    EXPECT_EQ(api.Terminate(), 0);
    EXPECT_EQ(api.GetLastError(), -9999);
    // Once the vendor library is there, the next attempt succeeds.
    api.add(lib_dir() + "/libPCANBasic.so", "libPCANBasic.so");
    EXPECT_EQ(api.Initialize(400, 0x10000, nullptr, 7), 1);
    EXPECT_EQ(api.Terminate(), 1);
}

TEST_F(Binding, DriverLackingOneNameIsRejected) {
    Api api;
    api.open({{kPartialCan, "libgenericdrv.so"}});
    // The file loads but lacks an entry that masterapi requires. The error is then -10000 minus
    // ENOSYS, -10038 on Linux, and the library must not stay loaded.
    EXPECT_EQ(api.Initialize(555, 1, nullptr, 2), 0);
    EXPECT_EQ(api.GetLastError(), -10000 - ENOSYS);
    EXPECT_STREQ(api.GetLibraryName(), "(null)");
    EXPECT_EQ(api.loaded("libgenericdrv.so"), nullptr);
    EXPECT_EQ(api.Terminate(), 0);
    EXPECT_EQ(api.GetLastError(), -9999);
}

TEST_F(Binding, DriversOutsideTheDelivery) {
    Api api;
    api.open({});
    // No driver file has been copied, so known and unknown numbers alike end in ENOENT: -10000 - 2
    // = -10002.
    for (int16_t number : {800, 1234, -1, 0, 100, 200, 300, 700, 900}) {
        EXPECT_EQ(api.Initialize(number, -1, nullptr, 2), 0) << number;
        EXPECT_EQ(api.GetLastError(), -10000 - ENOENT) << number;
        EXPECT_STREQ(api.GetLibraryName(), "(null)");
    }
    // Libraries standing in their place are bound by the same rules.
    api.add(kFullCan, "libanalyzerdrv.so");
    api.add(kFullCan, "libgenericdrv.so");
    ASSERT_EQ(api.Initialize(800, -1, nullptr, 2), 1);
    EXPECT_STREQ(api.GetLibraryName(), "libanalyzerdrv.so");
    EXPECT_EQ(api.log("libanalyzerdrv.so"), "cop_init(-1,null,2);cop_queue_clear;");
    // This call reaches the driver too, which is why cop_version stands in the log compared below.
    EXPECT_STREQ(api.GetLibraryVersion(), "fake CAN driver 1");

    // A second initialise closes the first driver's controller and unloads
    // it before loading the next (a reference held here keeps its log).
    void *first = dlopen((api.dir / "libanalyzerdrv.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(first, nullptr);
    const CANopenBoardParam param = {1, 2};
    // The first driver's log must end with cop_exit. The new driver's log shows the arguments
    // passed through: board 7, a parameter block that is not null, and rate 3.
    ASSERT_EQ(api.Initialize(4321, 7, &param, 3), 1);
    EXPECT_STREQ(static_cast<const char *>(dlsym(first, "fake_log")),
                 "cop_init(-1,null,2);cop_queue_clear;cop_version;cop_exit;");
    // Released before the next check, which would otherwise find the library loaded through this
    // reference.
    dlclose(first);
    EXPECT_EQ(api.loaded("libanalyzerdrv.so"), nullptr);
    EXPECT_STREQ(api.GetLibraryName(), "libgenericdrv.so");
    EXPECT_EQ(api.log("libgenericdrv.so"), "cop_init(7,param,3);cop_queue_clear;");
    EXPECT_EQ(api.ResetCANInterface(), 1);
    EXPECT_EQ(api.log("libgenericdrv.so"), "cop_init(7,param,3);cop_queue_clear;cop_reset(3);");

    // ... also when the next one is missing.
    EXPECT_EQ(api.Initialize(100, 0, nullptr, 3), 0);
    EXPECT_EQ(api.loaded("libgenericdrv.so"), nullptr);
    EXPECT_EQ(api.GetLastError(), -10000 - ENOENT);

    // The driver's own failures: it stays loaded.
    setenv("FAKE_COP_INIT_RESULT", "-95", 1);
    EXPECT_EQ(api.Initialize(4321, 7, nullptr, 3), 0);
    EXPECT_EQ(api.GetLastError(), -95);
    EXPECT_STREQ(api.GetLibraryName(), "libgenericdrv.so");
    // A failed cop_exit makes Terminate fail with the driver's code and leaves the driver bound,
    // so Terminate can be tried again once the variable is cleared.
    setenv("FAKE_COP_EXIT_RESULT", "-7", 1);
    EXPECT_EQ(api.Terminate(), 0);
    EXPECT_EQ(api.GetLastError(), -7);
    EXPECT_STREQ(api.GetLibraryName(), "libgenericdrv.so");
    unsetenv("FAKE_COP_EXIT_RESULT");
    EXPECT_EQ(api.Terminate(), 1);
}

TEST_F(Binding, TcpGateway) {
    Api api;
    api.open({{kTcp, "libipgatedrv.so"}});
    setenv("FAKE_GW_LAST_ERROR", "0", 1);
    ASSERT_EQ(api.Initialize(700, 2, nullptr, 3), 1);
    EXPECT_STREQ(api.GetLibraryName(), "libipgatedrv.so");
    // Default address and port 60000; no CAN bit rate is sent.
    EXPECT_EQ(api.log("libipgatedrv.so"), "Initialize(7F000001,60000);ClearQueue;");
    EXPECT_EQ(api.GetLastError(), 0);
    // Comes from the gateway library; with nothing loaded the last abort is 0.
    EXPECT_EQ(api.GetLastAbort(), 0x06020000u);
    EXPECT_STREQ(api.GetLibraryVersion(), "fake gateway 1");

    // The two fields become address and port in the log, the address as eight hexadecimal digits.
    const CANopenBoardParam param = {0xC0A80164, 1234};
    ASSERT_EQ(api.Initialize(700, 2, &param, 3), 1);
    EXPECT_EQ(api.log("libipgatedrv.so"), "Initialize(C0A80164,1234);ClearQueue;");
    EXPECT_EQ(api.ResetCANInterface(), 1);

    // Terminate is the gateway's; the library stays loaded until the next
    // initialise.
    setenv("FAKE_GW_TERMINATE", "0", 1);
    EXPECT_EQ(api.Terminate(), 0);
    unsetenv("FAKE_GW_TERMINATE");
    // Unlike a CAN driver, a gateway keeps its name and stays loaded even after a successful
    // Terminate.
    EXPECT_EQ(api.Terminate(), 1);
    EXPECT_STREQ(api.GetLibraryName(), "libipgatedrv.so");
    EXPECT_NE(api.loaded("libipgatedrv.so"), nullptr);

    // A failed gateway initialise: the gateway holds the error.
    setenv("FAKE_GW_INIT", "0", 1);
    setenv("FAKE_GW_LAST_ERROR", "-793", 1);
    EXPECT_EQ(api.Initialize(700, 2, nullptr, 3), 0);
    EXPECT_EQ(api.GetLastError(), -793);
    EXPECT_STREQ(api.GetLibraryName(), "libipgatedrv.so");
}

TEST_F(Binding, SerialGateway) {
    Api api;
    api.open({{kSerial, "libserialgatedrv.so"}});
    setenv("FAKE_GW_LAST_ERROR", "0", 1);
    ASSERT_EQ(api.Initialize(900, 1, nullptr, 4), 1);
    EXPECT_STREQ(api.GetLibraryName(), "libserialgatedrv.so");
    // Without parameters the port is 0 and the speed 57600. Here the CAN bit rate index 4 is sent,
    // after the connection is made and before the queue is cleared.
    EXPECT_EQ(api.log("libserialgatedrv.so"),
              "Initialize(00000000,57600);SetCANBaudrate(4);ClearQueue;");

    // The bit rate refused: the error is held here, the gateway terminated.
    setenv("FAKE_GW_SETBAUD", "0", 1);
    setenv("FAKE_GW_LAST_ERROR", "-5", 1);
    const CANopenBoardParam param = {2, 115200};
    EXPECT_EQ(api.Initialize(900, 1, &param, 2), 0);
    // GetLastError stands before Terminate in the log: the gateway's error is fetched while the
    // connection still exists and then held by masterapi.
    EXPECT_EQ(api.log("libserialgatedrv.so"),
              "Initialize(00000002,115200);SetCANBaudrate(2);GetLastError;Terminate;");
    // Changing the gateway's error after the failure tells the two sources apart: -5 can only be
    // the held value, -6 only a fresh one.
    setenv("FAKE_GW_LAST_ERROR", "-6", 1);
    EXPECT_EQ(api.GetLastError(), -5); // held: not fetched again
    EXPECT_EQ(api.GetLastError(), -6); // then the gateway's again
}

} // namespace

// The optional entries: bound when the driver has them, "not supported"
// (-98) when it does not, for gateways, and -9999 with nothing loaded.
TEST_F(Binding, OptionalEntriesAnswerNotSupportedWhenMissing) {
    Api api;
    api.open({{kFullCan, "libgenericdrv.so"},
              {kTcp, "libipgatedrv.so"},
              {lib_dir() + "/libpeakbasicdrv.so", "libpeakbasicdrv.so"},
              {lib_dir() + "/libPCANBasic.so", "libPCANBasic.so"}});
    // Looked up here and not in open. The names must exist in masterapi itself, whether or not a
    // driver offers the entries.
    decltype(&CANopenReadSDOBlock) read;
    decltype(&CANopenWriteSDOBlockProgress) write;
    decltype(&CANopenSetSDOBlockSettings) settings;
    api.get(read, "CANopenReadSDOBlock");
    api.get(write, "CANopenWriteSDOBlockProgress");
    api.get(settings, "CANopenSetSDOBlockSettings");
    uint8_t data[8] = {};
    uint32_t len = 0;
    // Calls the three entries in turn and reads the error after each one, before the next call can
    // replace it.
    auto all_fail = [&](int32_t error) {
        EXPECT_EQ(read(5, 0x2000, 0, &len, data, sizeof data), 0);
        EXPECT_EQ(api.GetLastError(), error);
        EXPECT_EQ(write(5, 0x2000, 0, 1, data, nullptr, nullptr), 0);
        EXPECT_EQ(api.GetLastError(), error);
        EXPECT_EQ(settings(127, 0), 0);
        EXPECT_EQ(api.GetLastError(), error);
    };
    all_fail(-9999);
    // A driver built before the entries existed still binds and works.
    ASSERT_EQ(api.Initialize(4321, 7, nullptr, 3), 1) << api.GetLastError();
    all_fail(-98);
    // The log has not grown, so the refused calls did not reach the driver.
    EXPECT_EQ(api.log("libgenericdrv.so"), "cop_init(7,null,3);cop_queue_clear;");
    EXPECT_EQ(api.ResetCANInterface(), 1);
    // A gateway: -98 is masterapi's own, not the gateway's last error.
    setenv("FAKE_GW_LAST_ERROR", "-793", 1);
    ASSERT_EQ(api.Initialize(700, 2, nullptr, 3), 1);
    // If the gateway were asked for its error, -793 would appear here.
    all_fail(-98);
    // The real driver has them.
    ASSERT_EQ(api.Initialize(400, 0x10000, nullptr, 3), 1) << api.GetLastError();
    EXPECT_EQ(settings(127, 0), 1);
    // The entry now reaches the driver, which accepts 127 and refuses 0 with its own error, -93
    // and not -98.
    EXPECT_EQ(settings(0, 0), 0);
    EXPECT_EQ(api.GetLastError(), -93);
    EXPECT_EQ(api.Terminate(), 1);
}
