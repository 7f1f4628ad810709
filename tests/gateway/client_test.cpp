// The gateway client library (libipgatedrv.so, loaded as masterapi loads
// it) against a scripted gateway on the loopback: the request of every
// service, the entries without a request, the sequence numbers and the
// transport's faults.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gateways/tcp/ipgatedrv.h"
#include "tests/gateway/scripted_gateway.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// The client library, loaded afresh (its sequence counter starts at 1).
class Library {
public:
    // FERRULE_LIB must be set in the environment, because std::string cannot be built from a null
    // pointer. A constructor cannot use ASSERT, so a failed load is recorded with EXPECT and
    // leaves handle_ null.
    Library() {
        const std::string path = std::string(std::getenv("FERRULE_LIB")) + "/libipgatedrv.so";
        // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test.
        // RTLD_LOCAL keeps the library's symbols out of the global scope, so they are reached
        // through dlsym on this handle.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle_, nullptr) << dlerror();
    }
    ~Library() {
        if (handle_) {
            // Terminate has to run while the code is still mapped, so it comes before dlclose. Its
            // result is ignored, since a test may end without a connection, and then it returns 0.
            if (auto t = fn<decltype(&TCPopenTerminate)>("TCPopenTerminate")) t();
            dlclose(handle_);
        }
    }
    template <class F>
    F fn(const char *name) const {
        // The cast is unchecked: F must be the entry's real pointer type. A name that is not
        // exported gives null, as does a library that did not load.
        return handle_ ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
    }

private:
    void *handle_ = nullptr;
};

// Takes the pointer type from the header and the address from the loaded library: ENTRY(lib,
// Initialize) becomes lib.fn<decltype(&TCPopenInitialize)>("TCPopenInitialize"). Since decltype
// does not evaluate its operand, the test needs no link against the library.
#define ENTRY(lib, name) (lib).fn<decltype(&TCPopen##name)>("TCPopen" #name)

// Answers every request with "[seq] " + `body` + CR LF.
ScriptedGateway::Script answer(const std::string &body) {
    // The body is captured by value because the script runs long after the reference parameter has
    // ended.
    return [body](const std::string &request) {
        return "[" + std::to_string(ScriptedGateway::sequence(request)) + "] " + body + "\r\n";
    };
}

struct Fixture : ::testing::Test {
    Library lib;
    // Returns 1 when the connection stands. It may be called again on the same gateway, and the
    // library's sequence counter goes on from where it was.
    int32_t connect(const ScriptedGateway &gw) {
        return ENTRY(lib, Initialize)(kLoopback, gw.port());
    }
    // To be read directly after the call under test, since a later call can replace the code.
    int32_t last_error() { return ENTRY(lib, GetLastError)(); }
};

// One call and the exact line it must produce, line end included. The sequence number is left out
// because it depends on the position in the table.
struct RequestCase {
    const char *line; // the request after "[seq] "
    std::function<int32_t(const Library &)> call;
};

TEST_F(Fixture, RequestOfEveryService) {
    ScriptedGateway gw(answer("OK"));
    ASSERT_EQ(connect(gw), 1);
    // Static storage lets the lambdas without a capture name these arrays.
    static const uint8_t abc[] = {'a', 'b', 'c'}, one_two[] = {1, 2}, ff[] = {0xFF},
                         frame[] = {0x12, 0x34};
    // These receive the out-values of the reads. The lambdas hold them by reference, so the table
    // may only be run while they are in scope.
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    int8_t i8;
    // The length is an input to RequestMessage: the 1 read through the pointer becomes "rtr 1" in
    // the request.
    int16_t i16, length = 1;
    int32_t i32;
    uint8_t data[8];
    char text[16];
    // The rows fix the spelling on the wire. Unsigned values are hexadecimal without padding
    // (0xFF), signed ones decimal with a sign even for zero (+0), and message identifiers have at
    // least three digits (5 gives 0x005). Domain data is Base64, so the bytes 1 and 2 become AQI=.
    // A length of -1 is sent as it stands, with no data bytes after it.
    const RequestCase cases[] = {
        {"5 write 0x1000 0x1 u8 0xFF\r\n",
         [](const Library &l) { return ENTRY(l, WriteUnsigned8)(5, 0x1000, 1, 255); }},
        {"5 write 0x1000 0x1 i8 -1\r\n",
         [](const Library &l) { return ENTRY(l, WriteInteger8)(5, 0x1000, 1, -1); }},
        {"5 write 0x1000 0x1 i8 +0\r\n",
         [](const Library &l) { return ENTRY(l, WriteInteger8)(5, 0x1000, 1, 0); }},
        {"127 write 0xFFFF 0xFF u16 0xBEEF\r\n",
         [](const Library &l) { return ENTRY(l, WriteUnsigned16)(127, 0xFFFF, 255, 0xBEEF); }},
        {"1 write 0x2000 0x0 i16 +300\r\n",
         [](const Library &l) { return ENTRY(l, WriteInteger16)(1, 0x2000, 0, 300); }},
        {"1 write 0x2000 0x0 u32 0xDEADBEEF\r\n",
         [](const Library &l) { return ENTRY(l, WriteUnsigned32)(1, 0x2000, 0, 0xDEADBEEF); }},
        {"1 write 0x2000 0x0 i32 -2147483648\r\n",
         [](const Library &l) { return ENTRY(l, WriteInteger32)(1, 0x2000, 0, INT32_MIN); }},
        {"5 write 0x2200 0x0 d YWJj\r\n",
         [](const Library &l) { return ENTRY(l, WriteSDO)(5, 0x2200, 0, 3, abc); }},
        {"5 write 0x2200 0x0 d AQI=\r\n",
         [](const Library &l) { return ENTRY(l, WriteSDO)(5, 0x2200, 0, 2, one_two); }},
        {"5 write 0x2200 0x0 d /w==\r\n",
         [](const Library &l) { return ENTRY(l, WriteSDO)(5, 0x2200, 0, 1, ff); }},
        {"5 write 0x2200 0x0 d \r\n",
         [](const Library &l) { return ENTRY(l, WriteSDO)(5, 0x2200, 0, 0, nullptr); }},
        {"5 read 0x1000 0x0 u8\r\n",
         [&](const Library &l) { return ENTRY(l, ReadUnsigned8)(5, 0x1000, 0, &u8); }},
        {"5 read 0x1000 0x0 u16\r\n",
         [&](const Library &l) { return ENTRY(l, ReadUnsigned16)(5, 0x1000, 0, &u16); }},
        {"5 read 0x1000 0x0 u32\r\n",
         [&](const Library &l) { return ENTRY(l, ReadUnsigned32)(5, 0x1000, 0, &u32); }},
        {"5 read 0x1000 0x0 i8\r\n",
         [&](const Library &l) { return ENTRY(l, ReadInteger8)(5, 0x1000, 0, &i8); }},
        {"5 read 0x1000 0x0 i16\r\n",
         [&](const Library &l) { return ENTRY(l, ReadInteger16)(5, 0x1000, 0, &i16); }},
        {"5 read 0x1000 0x0 i32\r\n",
         [&](const Library &l) { return ENTRY(l, ReadInteger32)(5, 0x1000, 0, &i32); }},
        {"5 read 0x1008 0x0 d\r\n",
         [&](const Library &l) { return ENTRY(l, ReadSDO)(5, 0x1008, 0, &i16, data, 8); }},
        {"5 start\r\n", [](const Library &l) { return ENTRY(l, StartRemoteNode)(5); }},
        {"0 stop\r\n", [](const Library &l) { return ENTRY(l, StopRemoteNode)(0); }},
        {"5 preoperational\r\n",
         [](const Library &l) { return ENTRY(l, EnterPreOperationalState)(5); }},
        {"5 reset node\r\n", [](const Library &l) { return ENTRY(l, ResetNode)(5); }},
        {"5 reset communication\r\n",
         [](const Library &l) { return ENTRY(l, ResetCommunication)(5); }},
        {"send 0x181 2 0x12 0x34\r\n",
         [](const Library &l) { return ENTRY(l, TransmitMessage)(0x181, 2, frame); }},
        {"send 0x181 0\r\n",
         [](const Library &l) { return ENTRY(l, TransmitMessage)(0x181, 0, nullptr); }},
        {"send 0x005 -1\r\n",
         [](const Library &l) { return ENTRY(l, TransmitMessage)(5, -1, frame); }},
        {"send 0x705 rtr 1\r\n",
         [&](const Library &l) { return ENTRY(l, RequestMessage)(0x705, &length, data); }},
        {"receive\r\n", [&](const Library &l) { return ENTRY(l, ReadQueue)(&u16, &i16, data); }},
        {"init 4\r\n", [](const Library &l) { return ENTRY(l, ResetCANInterface)(); }},
        {"init 3\r\n", [&](const Library &l) { return ENTRY(l, SetCANBaudrate)(3, &u8); }},
        {"set sdo_timeout 250\r\n",
         [&](const Library &l) { return ENTRY(l, SetSDOTimeout)(250, &u16); }},
        {"info firmware\r\n",
         [&](const Library &l) { return ENTRY(l, GetFirmwareVersion)(text, sizeof text); }},
        {"info hardware\r\n",
         [&](const Library &l) { return ENTRY(l, GetHardwareVersion)(text, sizeof text); }},
        {"info copyright\r\n",
         [&](const Library &l) { return ENTRY(l, GetCopyright)(text, sizeof text); }},
    };
    // Initialize has already run, so an expected 1 also shows that connecting uses up no sequence
    // number.
    long expected_seq = 1; // the first request after loading
    for (const RequestCase &c : cases) {
        gw.clear();
        // The result is not checked, because "OK" is a good answer for a write but no value for a
        // read. Only the request matters here.
        c.call(lib);
        const auto seen = gw.requests();
        // Exactly one line must have gone out. The assertion also guards the access to seen[0]
        // below.
        ASSERT_EQ(seen.size(), 1u) << c.line;
        EXPECT_EQ(seen[0], "[" + std::to_string(expected_seq) + "] " + c.line);
        ++expected_seq;
    }
    // The previous bit-rate index and time-out are not known: 0.
    u8 = 9, u16 = 9;
    // Both variables were set to 9 beforehand, so the zeros checked below must have been written
    // by the entries.
    ASSERT_EQ(ENTRY(lib, SetCANBaudrate)(3, &u8), 1);
    ASSERT_EQ(ENTRY(lib, SetSDOTimeout)(100, &u16), 1);
    EXPECT_EQ(u8, 0);
    EXPECT_EQ(u16, 0);

    // The sequence numbers continue across Terminate and Initialize.
    ASSERT_EQ(ENTRY(lib, Terminate)(), 1);
    ASSERT_EQ(connect(gw), 1);
    gw.clear();
    ASSERT_EQ(ENTRY(lib, StartRemoteNode)(1), 1);
    // The two calls after the loop took expected_seq and expected_seq + 1, so the next request
    // carries expected_seq + 2. Terminate and Initialize took none.
    EXPECT_EQ(ScriptedGateway::sequence(gw.requests().at(0)), expected_seq + 2);
}

TEST_F(Fixture, EntriesWithoutARequest) {
    ScriptedGateway gw(answer("OK"));
    ASSERT_EQ(connect(gw), 1);
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    char name[16];
    // The return value differs between the entries, 1 for some and 0 for others, but the last
    // error is -98 for each row, even where the call reports success.
    const struct {
        const char *name;
        int32_t result;
        std::function<int32_t()> call;
    } cases[] = {
        {"GetCANStatus", 1, [&] { return ENTRY(lib, GetCANStatus)(&u8); }},
        {"GetCANBaudrate", 1, [&] { return ENTRY(lib, GetCANBaudrate)(&u8); }},
        {"GetCANNodeId", 0, [&] { return ENTRY(lib, GetCANNodeId)(&u8); }},
        {"GetQueueStatus", 0, [&] { return ENTRY(lib, GetQueueStatus)(&u8); }},
        {"ClearQueue", 0, [&] { return ENTRY(lib, ClearQueue)(); }},
        {"SetLSSTimeout", 1, [&] { return ENTRY(lib, SetLSSTimeout)(10, &u16); }},
        {"SetLMTTimeout", 1, [&] { return ENTRY(lib, SetLMTTimeout)(10, &u16); }},
        {"LSSSwitchModeGlobal", 0, [&] { return ENTRY(lib, LSSSwitchModeGlobal)(1); }},
        {"LSSSwitchModeSelective", 0,
         [&] { return ENTRY(lib, LSSSwitchModeSelective)(1, 2, 3, 4, &u8); }},
        {"LSSConfigureNodeId", 0, [&] { return ENTRY(lib, LSSConfigureNodeId)(5, &u8); }},
        {"LSSInquireVendorId", 0, [&] { return ENTRY(lib, LSSInquireVendorId)(&u32); }},
        {"LSSInquireNodeId", 0, [&] { return ENTRY(lib, LSSInquireNodeId)(&u8); }},
        {"LMTConfigureBitTiming", 0, [&] { return ENTRY(lib, LMTConfigureBitTiming)(0, 3, &u8); }},
        {"LMTInquireProductName", 0, [&] { return ENTRY(lib, LMTInquireProductName)(name); }},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_EQ(last_error(), -98) << c.name;
    }
    // Every split entry, whatever its arguments.
    const char *services[] = {"StartRemoteNode",          "StopRemoteNode",
                              "EnterPreOperationalState", "ResetNode",
                              "ResetCommunication",       "TransmitMessage",
                              "RequestMessage",           "ReadQueue",
                              "LSSSwitchModeGlobal",      "LSSSwitchModeSelective",
                              "LSSConfigureNodeId",       "LSSConfigureBitTiming",
                              "LSSActivateBitTiming",     "LSSStoreConfiguration",
                              "LSSInquireVendorId",       "LSSInquireProductCode",
                              "LSSInquireRevisionNumber", "LSSInquireSerialNumber",
                              "LSSInquireNodeId",         "LMTSwitchModeGlobal",
                              "LMTSwitchModeSelective",   "LMTConfigureNodeId",
                              "LMTConfigureBitTiming",    "LMTActivateBitTiming",
                              "LMTStoreConfiguration",    "LMTInquireManufacturerName",
                              "LMTInquireProductName",    "LMTInquireSerialNumber"};
    // These names are given whole because dlsym needs the exact spelling, and the suffixes added
    // in the loop below would not produce "Reponse".
    std::vector<std::string> split = {"TCPopenWriteSDORequest", "TCPopenWriteSDOReponse",
                                      "TCPopenReadSDORequest", "TCPopenReadSDOReponse"};
    for (const char *s : services) {
        split.push_back(std::string("TCPopen") + s + "Request");
        split.push_back(std::string("TCPopen") + s + "Response");
    }
    for (const std::string &s : split) {
        auto f = lib.fn<int32_t (*)(void)>(s.c_str());
        // Stops the test on a missing export, since the next line calls through the pointer.
        ASSERT_NE(f, nullptr) << s;
        EXPECT_EQ(f(), 0) << s;
        EXPECT_EQ(last_error(), -98) << s;
    }
    EXPECT_TRUE(gw.requests().empty()) << "nothing is sent";
    // The out-values of the two that answer: controller stopped, no index.
    ENTRY(lib, GetCANStatus)(&u8);
    EXPECT_EQ(u8, 0x80);
    ENTRY(lib, GetCANBaudrate)(&u8);
    EXPECT_EQ(u8, 0xFF);
    // These two setters return the value they were given, not a 1 for success.
    EXPECT_EQ(ENTRY(lib, SetCommTimeout)(1234), 1234);
    EXPECT_EQ(ENTRY(lib, SetCommRepeat)(7), 7);
    EXPECT_EQ(ENTRY(lib, GetCommError)(), 0);
    // ... and the sequence counter was not touched.
    ASSERT_EQ(ENTRY(lib, StartRemoteNode)(1), 1);
    // The number 1 shows that none of the calls above took a sequence number, although many of
    // them returned 1.
    EXPECT_EQ(gw.requests().at(0), "[1] 1 start\r\n");
}

TEST_F(Fixture, RepliesFoundBySequenceNumber) {
    // Lines with other numbers and without a number come first.
    ScriptedGateway gw([](const std::string &request) {
        const long seq = ScriptedGateway::sequence(request);
        // For request 1 the lines are "[0] OK", an EMCY line, an empty line, "[2] ERROR: 101" and
        // at last "[1] 0377", octal for 255. The second read uses number 2, so a client that had
        // kept the early "[2] ERROR: 101" would fail there with -701.
        return "[" + std::to_string(seq - 1) + "] OK\r\nEMCY 5 1000 0 0\r\n\r\n[" +
               std::to_string(seq + 1) + "] ERROR: 101\r\n[" + std::to_string(seq) + "] 0377\r\n";
    });
    ASSERT_EQ(connect(gw), 1);
    uint8_t v = 0;
    EXPECT_EQ(ENTRY(lib, ReadUnsigned8)(5, 0x1000, 0, &v), 1) << last_error();
    EXPECT_EQ(v, 255);
    // The late ERROR line of this request is dropped while awaiting the next.
    EXPECT_EQ(ENTRY(lib, ReadUnsigned8)(5, 0x1000, 0, &v), 1) << last_error();
}

TEST_F(Fixture, SdoResultsThroughTheLibrary) {
    ScriptedGateway gw([](const std::string &request) {
        const std::string seq = "[" + std::to_string(ScriptedGateway::sequence(request)) + "] ";
        const std::string body = ScriptedGateway::body(request);
        // The object index in the request selects the reply: 0x6666 gives an SDO abort code,
        // 0x6667 a gateway error, and other indexes succeed.
        if (body.find("0x6666") != std::string::npos) return seq + "ERROR: 0x6020000\r\n";
        if (body.find("0x6667") != std::string::npos) return seq + "ERROR: 101\r\n";
        return seq + "ok\r\n";
    });
    ASSERT_EQ(connect(gw), 1);
    EXPECT_EQ(ENTRY(lib, WriteUnsigned8)(5, 0x6666, 0, 1), 0);
    // An abort is reported as the fixed code 4, with the abort code itself kept for GetLastAbort.
    EXPECT_EQ(last_error(), 4);
    EXPECT_EQ(ENTRY(lib, GetLastAbort)(), 0x06020000u);
    EXPECT_EQ(ENTRY(lib, WriteUnsigned8)(5, 0x6667, 0, 1), 0);
    // A gateway error is mapped to -600 minus its number, so 101 gives -701. It is no abort, so
    // the abort code from the call before stays.
    EXPECT_EQ(last_error(), -701);
    EXPECT_EQ(ENTRY(lib, GetLastAbort)(), 0x06020000u) << "kept";
    EXPECT_EQ(ENTRY(lib, WriteUnsigned8)(5, 0x2000, 0, 1), 1);
    // A success resets the last error to 0.
    EXPECT_EQ(last_error(), 0);
}

TEST_F(Fixture, LongReplyIsCutAndStillEvaluated) {
    const std::string long_text(2000, 'x');
    // The script refers to long_text, which is declared first and so outlives the gateway.
    ScriptedGateway gw([&](const std::string &request) {
        const std::string seq = "[" + std::to_string(ScriptedGateway::sequence(request)) + "] ";
        if (request.find("info") != std::string::npos) return seq + "\"" + long_text + "\"\r\n";
        return seq + std::string(2000, 'A') + "\r\n";
    });
    ASSERT_EQ(connect(gw), 1);
    std::vector<char> text(4000, '#');
    ASSERT_EQ(ENTRY(lib, GetFirmwareVersion)(text.data(), int16_t(text.size())), 1);
    // A line is kept to 1023 characters. The prefix and the opening quote take 5 of them, which
    // leaves 1018. The buffer holds 4000, so the cut comes from the line limit, and the lost
    // closing quote is no error.
    EXPECT_EQ(std::strlen(text.data()), 1023u - std::strlen("[1] \""));
    // A domain value cut at the line limit is never reported whole.
    std::vector<uint8_t> data(4000);
    int16_t length = 0;
    EXPECT_EQ(ENTRY(lib, ReadSDO)(5, 0x2200, 0, &length, data.data(), 4000), 0);
    EXPECT_EQ(last_error(), -70);
    // The prefix leaves 1019 characters: 254 full groups give 762 bytes and the last three
    // characters give 2 more, 764 in all. The length is set although the call fails.
    EXPECT_EQ(length, 1019 / 4 * 3 + 2); // 1023 - "[2] ", a final group of three
    // The rest of the long line was dropped: the next reply is in step.
    ASSERT_EQ(ENTRY(lib, GetFirmwareVersion)(text.data(), int16_t(text.size())), 1);
}

TEST_F(Fixture, TransportFaults) {
    // Before Initialize: the send fails, nothing waits.
    EXPECT_EQ(ENTRY(lib, StartRemoteNode)(5), 0);
    EXPECT_EQ(last_error(), -793);
    // With nothing to close, Terminate fails with a code of its own, different from that of the
    // failed send above.
    EXPECT_EQ(ENTRY(lib, Terminate)(), 0);
    EXPECT_EQ(last_error(), -795);

    // A closed port is refused at once.
    uint16_t closed_port;
    {
        // The gateway is created only to obtain a port and is destroyed at the end of the block,
        // so nothing listens there when Initialize tries it.
        ScriptedGateway gone(answer("OK"));
        closed_port = gone.port();
    }
    EXPECT_EQ(ENTRY(lib, Initialize)(kLoopback, closed_port), 0);
    EXPECT_EQ(last_error(), -792);

    // The gateway closes the connection in the middle of a transaction.
    ScriptedGateway gw([](const std::string &request) {
        // Only a request containing "stop" makes the gateway close the connection, so the start
        // before it is still answered.
        return request.find("stop") != std::string::npos ? ScriptedGateway::kClose
                                                         : answer("OK")(request);
    });
    ASSERT_EQ(connect(gw), 1);
    ASSERT_EQ(ENTRY(lib, StartRemoteNode)(5), 1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ENTRY(lib, StopRemoteNode)(5), 0);
    EXPECT_EQ(last_error(), -794);
    // The bound shows that the call returns because of the close and does not sit out a long wait
    // for a reply.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // A second Initialize replaces a connection that is still open.
    ASSERT_EQ(connect(gw), 1);
    ASSERT_EQ(connect(gw), 1);
    EXPECT_EQ(ENTRY(lib, StartRemoteNode)(5), 1);

    // Domain data that does not fit one request line is refused unsent;
    // so is a message without its data.
    gw.clear();
    std::vector<uint8_t> big(800, 0x55);
    // 800 bytes need 267 Base64 groups, or 1068 characters, which is over the 1023 of a line even
    // before the command is added.
    EXPECT_EQ(ENTRY(lib, WriteSDO)(5, 0x2200, 0, int16_t(big.size()), big.data()), 0);
    EXPECT_EQ(last_error(), -93);
    EXPECT_EQ(ENTRY(lib, TransmitMessage)(0x181, 2, nullptr), 0);
    EXPECT_EQ(last_error(), -94);
    // A message carries at most 8 data bytes, so 9 is a length error (-93), while a null pointer
    // where data or a length is needed gives -94.
    EXPECT_EQ(ENTRY(lib, TransmitMessage)(0x181, 9, big.data()), 0);
    EXPECT_EQ(last_error(), -93);
    EXPECT_EQ(ENTRY(lib, RequestMessage)(0x181, nullptr, big.data()), 0);
    EXPECT_EQ(last_error(), -94);
    EXPECT_TRUE(gw.requests().empty());
    // The largest domain that fits goes out whole, with its line end.
    const size_t fits = 3 * ((1023 - std::strlen("[99] 5 write 0x2200 0x0 d ") - 2) / 4);
    EXPECT_EQ(ENTRY(lib, WriteSDO)(5, 0x2200, 0, int16_t(fits), big.data()), 1) << last_error();
    ASSERT_EQ(gw.requests().size(), 1u);
    // A line cut at the limit would lose its CR LF first, and the gateway could not tell where the
    // request ends.
    EXPECT_EQ(gw.requests()[0].substr(gw.requests()[0].size() - 2), "\r\n");
}

} // namespace
