// Forwarding to gateway drivers: a copy of libmasterapi.so with a recording
// gateway library beside it (as libipgatedrv.so or libserialgatedrv.so).
// Every generic service must reach the gateway entry of the same name with
// its arguments unchanged and return the entry's result unchanged.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "masterapi/masterapi.h"

namespace fs = std::filesystem;

namespace {

// Expected logs are compared as text, so addresses are rendered here with the platform's own %p
// format, null pointers included. The 32 bytes easily hold a 64-bit address with its prefix and
// terminator.
std::string ptr(const void *p) {
    char b[32];
    std::snprintf(b, sizeof b, "%p", p);
    return b;
}

// A private copy of masterapi and the recording gateway, loaded afresh.
class Loaded {
public:
    // Builds a fresh directory holding the two libraries side by side, then loads only masterapi.
    // The gateway keeps its file name, because attach() later looks for it under that same path.
    Loaded(const char *gateway_file) {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/ferrule-services-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
        dir_ = tmpl;
        // FERRULE_LIB names the directory holding the built libmasterapi.so; when it is unset, the
        // current directory is used.
        const char *lib = getenv("FERRULE_LIB");
        fs::copy_file(std::string(lib ? lib : ".") + "/libmasterapi.so", dir_ / "libmasterapi.so");
        fs::copy_file(RECORDING_GATEWAY_DIR + std::string("/") + gateway_file, dir_ / gateway_file);
        gateway_file_ = gateway_file;
        // The unique path makes the loader treat this copy as a separate library with its own
        // static state, so nothing carries over from another test. RTLD_NOW makes unresolved
        // functions fail here instead of in the middle of a test.
        api_ = dlopen((dir_ / "libmasterapi.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!api_) throw std::runtime_error(dlerror());
    }
    // gw_ is null unless attach() succeeded. Closing it drops only the reference attach() took.
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~Loaded() {
        if (gw_) dlclose(gw_);
        if (api_) dlclose(api_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    template <class F>
    F fn(const char *name) {
        // Lookup is by plain name, so the services must be exported with C linkage. A missing
        // export throws and so fails the test, instead of leading to a call through null.
        void *p = dlsym(api_, name);
        if (!p) throw std::runtime_error(std::string("missing ") + name);
        return reinterpret_cast<F>(p);
    }
    // The gateway's recording state (valid once Initialize loaded it).
    void attach() {
        // RTLD_NOLOAD yields a handle only if the library is already in the process, so success
        // also proves that CANopenInitialize loaded the copy in this directory. Calling this
        // before Initialize throws.
        gw_ = dlopen((dir_ / gateway_file_).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!gw_) throw std::runtime_error("gateway not loaded");
        log_ = static_cast<char *>(dlsym(gw_, "rec_log"));
        result_ = static_cast<int32_t *>(dlsym(gw_, "rec_result"));
    }
    // Returns what was recorded since the previous call and empties the log by terminating it at
    // its first byte. Needs attach() first, since log_ is null until then.
    std::string take_log() {
        std::string s = log_;
        log_[0] = 0;
        return s;
    }
    // Sets the value the gateway's entries return from now on; it stays in force until set again.
    void set_result(int32_t r) { *result_ = r; }

private:
    fs::path dir_;
    std::string gateway_file_;
    void *api_ = nullptr;
    void *gw_ = nullptr;
    char *log_ = nullptr;
    int32_t *result_ = nullptr;
};

// Expects a Loaded variable called m in scope. The header's declaration supplies the pointer type,
// so arguments are checked at compile time, while the address comes from dlsym and the test needs
// no link to masterapi.
#define API(name) m.fn<decltype(&name)>(#name)

struct Flavour {
    const char *file;
    int16_t library;
    // Only the start of the log expected after Initialize, because what follows can contain an
    // address the test cannot know.
    const char *init_log;
};

class GatewayForwarding : public ::testing::TestWithParam<Flavour> {};

TEST_P(GatewayForwarding, EveryServiceReachesItsEntry) {
    Loaded m(GetParam().file);
    // No result has been set yet, so this 1 rests on the gateway's initial rec_result. attach()
    // can only follow this call.
    ASSERT_EQ(API(CANopenInitialize)(GetParam().library, 0, nullptr, 3), 1);
    m.attach();
    // Taking the log here also empties it, so the first row of the table below starts clean.
    const std::string init = m.take_log();
    // rfind with position 0 tries a match only at the very start, which makes it a prefix test: 0
    // on a match, npos otherwise.
    EXPECT_EQ(init.rfind(GetParam().init_log, 0), 0u) << init;
    EXPECT_TRUE(init.ends_with(");ClearQueue();")) << init;

    // The table checks where these variables live, not what they hold. The lambdas capture them by
    // reference, so they must stay in scope until the loop ends.
    uint8_t u8 = 0, data[8] = {};
    uint16_t u16 = 0, id = 0;
    uint32_t u32 = 0;
    int8_t i8 = 0;
    int16_t i16 = 0, len = 0;
    int32_t i32 = 0;
    char text[16];
    const std::string p8 = ptr(&u8), pdata = ptr(data), p16 = ptr(&u16), p32 = ptr(&u32),
                      ptext = ptr(text);
    struct Call {
        std::function<int32_t()> call;
        // Object indexes and message ids appear in upper-case hex without a prefix, other numbers
        // in decimal: 0x7FF with length 8 is logged as 7FF,8.
        std::string log;
    };
    // Values are picked so that a wrong type or order changes the text. 200 passed through a
    // signed 8-bit parameter would read -56, and 60000 through a signed 16-bit one -5536.
    // Neighbouring arguments mostly differ, as with text, text + 1 and text + 2, so a swap shows
    // up. Rows with nullptr check that null is handed on as it is. A new service needs a row here.
    const std::vector<Call> calls = {
        {[&] { return API(CANopenResetCANInterface)(); }, "ResetCANInterface();"},
        {[&] { return API(CANopenGetCANNodeId)(&u8); }, "GetCANNodeId(" + p8 + ");"},
        {[&] { return API(CANopenSetCANBaudrate)(6, &u8); }, "SetCANBaudrate(6," + p8 + ");"},
        {[&] { return API(CANopenGetCANBaudrate)(&u8); }, "GetCANBaudrate(" + p8 + ");"},
        {[&] { return API(CANopenGetCANStatus)(&u8); }, "GetCANStatus(" + p8 + ");"},
        {[&] { return API(CANopenWriteSDO)(5, 0x1017, 2, 300, data); },
         "WriteSDO(5,1017,2,300," + pdata + ");"},
        {[&] { return API(CANopenWriteInteger8)(5, 0x2000, 1, -8); },
         "WriteInteger8(5,2000,1,-8);"},
        {[&] { return API(CANopenWriteInteger16)(5, 0x2000, 1, -16); },
         "WriteInteger16(5,2000,1,-16);"},
        {[&] { return API(CANopenWriteInteger32)(5, 0x2000, 1, -32); },
         "WriteInteger32(5,2000,1,-32);"},
        {[&] { return API(CANopenWriteUnsigned8)(5, 0x2000, 1, 200); },
         "WriteUnsigned8(5,2000,1,200);"},
        {[&] { return API(CANopenWriteUnsigned16)(5, 0x2000, 1, 60000); },
         "WriteUnsigned16(5,2000,1,60000);"},
        {[&] { return API(CANopenWriteUnsigned32)(5, 0x2000, 1, 4000000000u); },
         "WriteUnsigned32(5,2000,1,4000000000);"},
        {[&] { return API(CANopenReadSDO)(7, 0x1008, 0, &len, data, 8); },
         "ReadSDO(7,1008,0," + ptr(&len) + "," + pdata + ",8);"},
        {[&] { return API(CANopenReadInteger8)(7, 0x1001, 0, &i8); },
         "ReadInteger8(7,1001,0," + ptr(&i8) + ");"},
        {[&] { return API(CANopenReadInteger16)(7, 0x1001, 0, &i16); },
         "ReadInteger16(7,1001,0," + ptr(&i16) + ");"},
        {[&] { return API(CANopenReadInteger32)(7, 0x1001, 0, &i32); },
         "ReadInteger32(7,1001,0," + ptr(&i32) + ");"},
        {[&] { return API(CANopenReadUnsigned8)(7, 0x1001, 0, &u8); },
         "ReadUnsigned8(7,1001,0," + p8 + ");"},
        {[&] { return API(CANopenReadUnsigned16)(7, 0x1001, 0, &u16); },
         "ReadUnsigned16(7,1001,0," + p16 + ");"},
        {[&] { return API(CANopenReadUnsigned32)(7, 0x1001, 0, &u32); },
         "ReadUnsigned32(7,1001,0," + p32 + ");"},
        {[&] { return API(CANopenStartRemoteNode)(0); }, "StartRemoteNode(0);"},
        {[&] { return API(CANopenStopRemoteNode)(1); }, "StopRemoteNode(1);"},
        {[&] { return API(CANopenEnterPreOperationalState)(2); }, "EnterPreOperationalState(2);"},
        {[&] { return API(CANopenResetNode)(3); }, "ResetNode(3);"},
        {[&] { return API(CANopenResetCommunication)(128); }, "ResetCommunication(128);"},
        {[&] { return API(CANopenTransmitMessage)(0x7FF, 8, data); },
         "TransmitMessage(7FF,8," + pdata + ");"},
        {[&] { return API(CANopenRequestMessage)(0x181, &len, data); },
         "RequestMessage(181," + ptr(&len) + "," + pdata + ");"},
        {[&] { return API(CANopenReadQueue)(&id, &len, data); },
         "ReadQueue(" + ptr(&id) + "," + ptr(&len) + "," + pdata + ");"},
        {[&] { return API(CANopenReadQueue)(nullptr, &len, data); },
         "ReadQueue(" + ptr(nullptr) + "," + ptr(&len) + "," + pdata + ");"},
        {[&] { return API(CANopenGetQueueStatus)(&u8); }, "GetQueueStatus(" + p8 + ");"},
        {[&] { return API(CANopenClearQueue)(); }, "ClearQueue();"},
        {[&] { return API(CANopenLSSSwitchModeGlobal)(1); }, "LSSSwitchModeGlobal(1);"},
        {[&] { return API(CANopenLSSSwitchModeSelective)(1, 2, 3, 4, &u8); },
         "LSSSwitchModeSelective(1,2,3,4," + p8 + ");"},
        {[&] { return API(CANopenLSSConfigureNodeId)(9, &u8); },
         "LSSConfigureNodeId(9," + p8 + ");"},
        {[&] { return API(CANopenLSSConfigureBitTiming)(4, &u8); },
         "LSSConfigureBitTiming(4," + p8 + ");"},
        {[&] { return API(CANopenLSSActivateBitTiming)(250, &u8); },
         "LSSActivateBitTiming(250," + p8 + ");"},
        {[&] { return API(CANopenLSSStoreConfiguration)(&u8); },
         "LSSStoreConfiguration(" + p8 + ");"},
        {[&] { return API(CANopenLSSInquireVendorId)(&u32); }, "LSSInquireVendorId(" + p32 + ");"},
        {[&] { return API(CANopenLSSInquireProductCode)(&u32); },
         "LSSInquireProductCode(" + p32 + ");"},
        {[&] { return API(CANopenLSSInquireRevisionNumber)(&u32); },
         "LSSInquireRevisionNumber(" + p32 + ");"},
        {[&] { return API(CANopenLSSInquireSerialNumber)(&u32); },
         "LSSInquireSerialNumber(" + p32 + ");"},
        {[&] { return API(CANopenLSSInquireNodeId)(&u8); }, "LSSInquireNodeId(" + p8 + ");"},
        {[&] { return API(CANopenLMTSwitchModeGlobal)(0); }, "LMTSwitchModeGlobal(0);"},
        {[&] { return API(CANopenLMTSwitchModeSelective)(text, text + 1, text + 2); },
         "LMTSwitchModeSelective(" + ptext + "," + ptr(text + 1) + "," + ptr(text + 2) + ");"},
        {[&] { return API(CANopenLMTConfigureNodeId)(10, &u8); },
         "LMTConfigureNodeId(10," + p8 + ");"},
        {[&] { return API(CANopenLMTConfigureBitTiming)(1, 5, &u8); },
         "LMTConfigureBitTiming(1,5," + p8 + ");"},
        {[&] { return API(CANopenLMTActivateBitTiming)(300, nullptr); },
         "LMTActivateBitTiming(300," + ptr(nullptr) + ");"},
        {[&] { return API(CANopenLMTStoreConfiguration)(nullptr); },
         "LMTStoreConfiguration(" + ptr(nullptr) + ");"},
        {[&] { return API(CANopenLMTInquireManufacturerName)(text); },
         "LMTInquireManufacturerName(" + ptext + ");"},
        {[&] { return API(CANopenLMTInquireProductName)(text); },
         "LMTInquireProductName(" + ptext + ");"},
        {[&] { return API(CANopenLMTInquireSerialNumber)(text); },
         "LMTInquireSerialNumber(" + ptext + ");"},
        {[&] { return API(CANopenGetFirmwareVersion)(text, 16); },
         "GetFirmwareVersion(" + ptext + ",16);"},
        {[&] { return API(CANopenGetHardwareVersion)(text, 12); },
         "GetHardwareVersion(" + ptext + ",12);"},
        {[&] { return API(CANopenSetSDOTimeout)(100, &u16); }, "SetSDOTimeout(100," + p16 + ");"},
        {[&] { return API(CANopenSetLSSTimeout)(200, nullptr); },
         "SetLSSTimeout(200," + ptr(nullptr) + ");"},
        {[&] { return API(CANopenSetLMTTimeout)(300, &u16); }, "SetLMTTimeout(300," + p16 + ");"},
    };
    // 7 is neither of the usual 1 and 0, so a forwarder that reduced the result to true or false
    // would return 1 and fail.
    for (const int32_t result : {1, 0, 7}) {
        m.set_result(result);
        for (const auto &c : calls) {
            SCOPED_TRACE(c.log);
            EXPECT_EQ(c.call(), result) << "the gateway's result comes back unchanged";
            // Comparing the whole log also catches extra gateway calls, not just a missing one.
            // Taking it empties it even on a mismatch, so one failing row does not spoil the next.
            EXPECT_EQ(m.take_log(), c.log);
        }
    }
    // Errors and aborts are the gateway's own.
    EXPECT_EQ(API(CANopenGetLastError)(), -700);
    // The recording gateway reports this abort code and the -700 above as fixed values, whatever
    // result was set.
    EXPECT_EQ(API(CANopenGetLastAbort)(), 0x06090011u);
}

TEST_P(GatewayForwarding, Exceptions) {
    Loaded m(GetParam().file);
    ASSERT_EQ(API(CANopenInitialize)(GetParam().library, 0, nullptr, 3), 1);
    m.attach();
    m.take_log();

    // Bus load is never available through a gateway.
    uint8_t load = 0, status = 0;
    // The call still succeeds, giving 255 as the load, and fills the status by passing the
    // caller's own pointer to GetCANStatus, as the log check below shows.
    EXPECT_EQ(API(CANopenGetCANBusLoad)(&load, &status), 1);
    EXPECT_EQ(load, 255);
    EXPECT_EQ(m.take_log(), "GetCANStatus(" + ptr(&status) + ");");
    // A null load pointer is accepted too. The log is then dropped so that the empty-log check
    // further down covers only the node-id calls.
    EXPECT_EQ(API(CANopenGetCANBusLoad)(nullptr, &status), 1);
    m.take_log();

    // The master's own node-id is answered locally; -98 is masterapi's own
    // error, so it is the one reported, not the gateway's.
    uint8_t previous = 9;
    // previous starts at 9 so that the 0 written by the call can be seen.
    EXPECT_EQ(API(CANopenSetCANNodeId)(0, &previous), 1);
    EXPECT_EQ(previous, 0);
    // Any change to node-id 5 is refused with 0, and previous still reads 0 afterwards.
    EXPECT_EQ(API(CANopenSetCANNodeId)(5, &previous), 0);
    EXPECT_EQ(previous, 0);
    // An empty log proves that neither node-id call reached the gateway.
    EXPECT_EQ(m.take_log(), "");
    // Reading the error also clears masterapi's own one, so the second read falls through to the
    // gateway's -700. The order of these two lines matters.
    EXPECT_EQ(API(CANopenGetLastError)(), -98);
    EXPECT_EQ(API(CANopenGetLastError)(), -700) << "held only once";
}

// Each test runs once per flavour. The serial prefix stops after "SetCANBaudrate(3," because an
// address follows; the 3 is the last argument given to CANopenInitialize.
INSTANTIATE_TEST_SUITE_P(
    Flavours, GatewayForwarding,
    ::testing::Values(Flavour{"libipgatedrv.so", 700, "Initialize(2130706433,60000);"},
                      Flavour{"libserialgatedrv.so", 900, "Initialize(0,57600);SetCANBaudrate(3,"}),
    [](const ::testing::TestParamInfo<Flavour> &info) {
        // The suffix ends up in the test name, as in EveryServiceReachesItsEntry/Tcp, and must be
        // unique. Every library number other than 700 becomes Serial, so a third flavour needs its
        // own name here.
        return std::string(info.param.library == 700 ? "Tcp" : "Serial");
    });

} // namespace
