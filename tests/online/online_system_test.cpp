// The online layer end to end: CCANopenMaster and its node objects over the
// real masterapi and PCAN-Basic driver, against ferrule-devsim processes on
// the test's private virtual bus, with a listener that watches the frames.
#include "app/online/CANopenMaster.h"
#include "app/online/CANopenNode.h"
#include "app/online/CANopenQueue.h"
#include "app/online/InterfaceConfig.h"
#include "app/online/Profile.h"
#include "boardcat/boardcat.h"
#include "platform/can_transport.h"
#include "tests/devsim/sim_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <atomic>
#include <thread>

namespace {

constexpr uint16_t kPeakBasic = 400;
constexpr int32_t kPcanUsb = 0x10000;

std::string sample() { return FERRULE_SAMPLES "/demo-device.eds"; }

// A participant without a bit rate: sees every frame on the bus.
class Listener {
public:
    Listener() {
        int err = 0;
        port_ = fcan_open(nullptr, &err);
        EXPECT_NE(port_, nullptr) << fcan_last_error();
    }
    ~Listener() { fcan_close(port_); }
    std::vector<fcan_frame> take() {
        std::vector<fcan_frame> out;
        fcan_frame f;
        while (fcan_recv(port_, &f) == 1) out.push_back(f);
        return out;
    }

private:
    fcan_port *port_ = nullptr;
};

bool has(const std::vector<fcan_frame> &frames, uint32_t id, int cs = -1) {
    for (const auto &f : frames)
        if (f.id == id && (cs < 0 || (f.len > 0 && f.data[0] == cs))) return true;
    return false;
}

class Online : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FERRULE_PCANBASIC_CONF", "", 1); // the test's own bus, no user setting
        ASSERT_TRUE(master.Initialize(kPeakBasic, kPcanUsb, nullptr, 3, 0))
            << master.GetErrorText();
    }
    void TearDown() override {
        master.Terminate();
        for (auto &s : sims) s.stop();
    }
    // Starts one ferrule-devsim process.
    void start(const std::vector<std::string> &args) {
        ASSERT_TRUE(sims[used++].start(args)) << "ferrule-devsim did not start";
    }

    CCANopenMaster master;
    SimProcess sims[3];
    int used = 0;
};

// ---- ConfigureNode ----------------------------------------------------------

// An unconfigured node gets a node-id and a new bit rate by LSS and by LMT:
// it boots with the id at the new rate, the interface follows, and a read
// through the new node object works.
TEST_F(Online, ConfigureNodeByLssAndByLmtToANewIdAndRate) {
    const struct {
        bool lmt;
        uint8_t id, baud;
    } cases[] = {{false, 20, 4}, {true, 21, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lmt ? "LMT" : "LSS");
        ASSERT_TRUE(master.SetBaudrate(3, 0));
        SimProcess sim;
        ASSERT_TRUE(sim.start({sample(), "--unconfigured", "--lmt-serial", "12345678"}));
        Listener bus;
        CCANopenNode *node = nullptr;
        ASSERT_TRUE(master.ConfigureNode(c.id, c.baud, &node, c.lmt, 0)) << master.GetErrorText();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(master.GetNode(c.id), node);
        EXPECT_EQ(master.GetBaudrate(), c.baud);
        uint32_t v = 0;
        ASSERT_TRUE(node->ReadUnsigned32(0x1018, 4, &v)) << node->GetErrorText(true);
        EXPECT_EQ(v, 0x00C0FFEEu);
        const auto frames = bus.take();
        EXPECT_TRUE(has(frames, 0x700u + c.id)) << "no boot-up with the new node-id";
        EXPECT_TRUE(has(frames, 0x7E5, 0x15)) << "no activation";
        // The node really runs at the new rate: at the old one it is gone.
        ASSERT_TRUE(master.SetBaudrate(3, 0));
        EXPECT_FALSE(node->ReadUnsigned32(0x1000, 0, &v));
        EXPECT_EQ(node->GetLastError(), -50);
        ASSERT_TRUE(master.RemoveNode(node));
        sim.stop();
    }
}

TEST_F(Online, ConfigureNodeAtTheCurrentRateNeitherActivatesNorWaits) {
    start({sample(), "--unconfigured", "--vendor", "0x11", "--serial", "0x22"});
    CANopenLSSAddress lss{};
    ASSERT_TRUE(master.InquireLSSAddress(&lss)) << master.GetErrorText();
    EXPECT_EQ(lss.VendorId, 0x11u);
    EXPECT_EQ(lss.ProductCode, 0x404u);
    EXPECT_EQ(lss.SerialNumber, 0x22u);
    CANopenLMTAddress lmt{};
    ASSERT_TRUE(master.InquireLMTAddress(&lmt)) << master.GetErrorText();
    EXPECT_STREQ(lmt.ManufacturerName, "FERRULE");
    EXPECT_STREQ(lmt.ProductName, "DEMO-IO");
    EXPECT_EQ(master.InquireLSSAddress(nullptr), false);
    EXPECT_EQ(master.GetLastError(), -94);

    Listener bus;
    CCANopenNode *node = nullptr;
    // A rate change sleeps a whole second after the activation before the
    // interface follows; a sleep never returns early, so a configuration
    // that ends sooner cannot have made it.  (The exchanges themselves are
    // a dozen bus round trips: milliseconds even on a loaded machine.)
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(master.ConfigureNode(9, 3, &node, false, 0)) << master.GetErrorText();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - t0)
                          .count();
    EXPECT_LT(took, 1000) << "waited for a rate change that did not happen";
    EXPECT_EQ(master.GetBaudrate(), 3);
    uint32_t v = 0;
    EXPECT_TRUE(node->ReadUnsigned32(0x1000, 0, &v));
    const auto frames = bus.take();
    EXPECT_FALSE(has(frames, 0x7E5, 0x15));
    EXPECT_TRUE(has(frames, 0x709));

    // Errors before the bus is touched, and with nobody to configure.
    EXPECT_FALSE(master.ConfigureNode(9, 3, nullptr, false, 0));
    EXPECT_EQ(master.GetLastError(), -97);
    EXPECT_FALSE(master.ConfigureNode(0, 3, nullptr, true, 0));
    EXPECT_EQ(master.GetLastError(), -90);
    sims[0].stop();
    bus.take();
    EXPECT_FALSE(master.ConfigureNode(10, 3, nullptr, false, 0));
    EXPECT_EQ(master.GetLastError(), -50);
    const auto closing = bus.take();
    ASSERT_FALSE(closing.empty());
    EXPECT_EQ(closing.back().id, 0x7E5u); // the closing switch to operation mode
    EXPECT_EQ(closing.back().data[0], 0x04);
    EXPECT_EQ(closing.back().data[1], 0x00);
    EXPECT_EQ(master.GetNode(10), nullptr);
}

// ---- SearchNode -------------------------------------------------------------

TEST_F(Online, SearchNodeSkipsConnectedNodeIdsAndProbesDownwards) {
    start({sample(), "--id", "5", sample(), "--id", "12"});
    master.SetSDOTimeout(25); // nobody answers most probes
    uint8_t id = 0, baud = 0;
    EXPECT_EQ(master.SearchNode(20, 1, 3, 3, &id, &baud), 2);
    EXPECT_EQ(id, 12);
    EXPECT_EQ(baud, 3);
    ASSERT_TRUE(master.AddNode(12, nullptr));
    Listener bus;
    EXPECT_EQ(master.SearchNode(127, 1, 3, 3, &id, &baud), 1);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(master.GetLastError(), 0);
    EXPECT_FALSE(has(bus.take(), 0x60C)) << "node 12 has an object and must not be probed";

    // A baud-rate scan while a node object exists: -2, nothing sent.
    EXPECT_EQ(master.SearchNode(1, 20, 0, 8, &id, &baud), -2);
    EXPECT_TRUE(bus.take().empty());
}

TEST_F(Online, BaudScanFindsANodeAtAnotherRateAndRestoresTheInterface) {
    start({sample(), "--id", "7", "--baud", "5", sample(), "--id", "9", "--baud", "3"});
    master.SetSDOTimeout(25);
    uint8_t id = 0, baud = 0;
    const struct {
        uint8_t firstBaud, lastBaud;
        int16_t count;
        uint8_t baud;
    } scans[] = {{4, 8, 1, 5}, {8, 4, 1, 5}, {6, 8, 0, 0}, {0, 2, 0, 0}};
    for (const auto &s : scans) {
        SCOPED_TRACE(std::to_string(s.firstBaud) + ".." + std::to_string(s.lastBaud));
        id = baud = 0;
        EXPECT_EQ(master.SearchNode(1, 10, s.firstBaud, s.lastBaud, &id, &baud), s.count);
        EXPECT_EQ(id, s.count ? 7 : 0);
        EXPECT_EQ(baud, s.baud);
        EXPECT_EQ(master.GetLastError(), 0);
        // Back at 250 kbit/s: node 9 answers, node 7 does not.
        EXPECT_EQ(master.GetBaudrate(), 3);
        CCANopenNode *n9 = nullptr;
        ASSERT_TRUE(master.AddNode(9, &n9));
        uint32_t v = 0;
        EXPECT_TRUE(n9->ReadUnsigned32(0x1000, 0, &v));
        ASSERT_TRUE(master.RemoveNode(9));
    }
}

// ---- domains ------------------------------------------------------------------

// A node that refuses block transfer naming another object in its abort
// (as python-canopen's LocalNode does) and serves expedited transfers of
// 2300h/0.  Runs on its own thread until destroyed.
class RefusesBlock {
public:
    RefusesBlock() : port_(fcan_open(nullptr, nullptr)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                if (fcan_wait(port_, 20000) <= 0) continue;
                fcan_frame f{};
                while (fcan_recv(port_, &f) == 1) {
                    if (f.id != 0x605 || f.len != 8) continue;
                    fcan_frame a{};
                    a.id = 0x585;
                    a.len = 8;
                    const uint8_t cs = f.data[0];
                    if ((cs & 0xE0) == 0xC0 || (cs & 0xE0) == 0xA0) {
                        const uint8_t abort[8] = {0x80, 0x00, 0x10, 0x00, 0x01, 0x00, 0x04, 0x05};
                        std::memcpy(a.data, abort, 8);
                    } else if (cs == 0x27) {
                        written.assign(f.data + 4, f.data + 7);
                        const uint8_t ok[8] = {0x60, 0x00, 0x23, 0x00, 0, 0, 0, 0};
                        std::memcpy(a.data, ok, 8);
                    } else if (cs == 0x40) {
                        const uint8_t value[8] = {0x43, 0x00, 0x23, 0x00, 9, 8, 7, 6};
                        std::memcpy(a.data, value, 8);
                    } else {
                        continue;
                    }
                    fcan_send(port_, &a);
                }
            }
        });
    }
    ~RefusesBlock() {
        stop_ = true;
        thread_.join();
        fcan_close(port_);
    }
    std::vector<uint8_t> written;

private:
    fcan_port *port_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A domain the node refuses to move by block transfer goes by the normal
// transfer once, and the node object says so.
TEST_F(Online, DomainFallsBackToSegmentedWhenBlockIsRefused) {
    RefusesBlock peer;
    CCANopenNode *node = nullptr;
    ASSERT_TRUE(master.AddNode(5, &node));
    const std::vector<uint8_t> value = {1, 2, 3};
    ASSERT_TRUE(node->WriteDomain(0x2300, 0, value, nullptr, nullptr)) << node->GetErrorText(true);
    EXPECT_TRUE(node->WentSegmented());
    std::vector<uint8_t> back;
    ASSERT_TRUE(node->ReadDomain(0x2300, 0, back, 1000, nullptr, nullptr))
        << node->GetErrorText(true);
    EXPECT_TRUE(node->WentSegmented());
    EXPECT_EQ(back, (std::vector<uint8_t>{9, 8, 7, 6}));
    EXPECT_EQ(peer.written, value);
}

// ---- master edge cases ------------------------------------------------------

TEST_F(Online, FailingSecondInitializeKeepsWhatWasStored) {
    const CANopenBoardParam param{0x2E0, 5};
    ASSERT_TRUE(master.Initialize(kPeakBasic, kPcanUsb, &param, 3, 0));
    CCANopenNode *node = nullptr;
    ASSERT_TRUE(master.AddNode(5, &node));
    // 800 needs a driver library that is not there.
    EXPECT_FALSE(master.Initialize(800, -1, nullptr, 5, 0));
    EXPECT_FALSE(master.IsInitialized());
    EXPECT_EQ(master.GetBoardType(), -1);
    EXPECT_EQ(master.GetLibrary(), kPeakBasic);
    EXPECT_EQ(master.GetParameters().value1, 0x2E0u);
    EXPECT_EQ(master.GetParameters().value2, 5u);
    EXPECT_EQ(master.GetBaudrate(), 5);
    EXPECT_EQ(master.GetNode(5), node);
    EXPECT_EQ(master.GetLastError(), -10002);
    EXPECT_STREQ(master.GetErrorText(), "No such file or directory");
    std::string text;
    EXPECT_TRUE(master.GetSettings(text));
    EXPECT_EQ(text, "Baudrate=100kBit/s (CiA), NodeNo=0, Heartbeat=0ms, SDO-Timeout=100ms");
    EXPECT_TRUE(master.Terminate());
    EXPECT_EQ(master.GetNode(5), nullptr);
    EXPECT_EQ(master.GetLibrary(), 0);
    EXPECT_EQ(master.GetParameters().value1, 0u);
}

TEST_F(Online, StatusBoardInfoSyncAndTimeOuts) {
    std::string text;
    ASSERT_TRUE(master.GetStatus(text)) << master.GetErrorText();
    EXPECT_EQ(text.rfind("Status: Cr=1 Bo=0 Wl=0 Be=0 Tp=0 ", 0), 0u) << text;
    EXPECT_NE(text.find(", Last error=0, \"No error occured.\""), std::string::npos) << text;
    ASSERT_TRUE(master.GetBoardInfo(text)) << master.GetErrorText();
    EXPECT_EQ(text.rfind("Board=", 0), 0u) << text;
    EXPECT_NE(text.find(", Firmware "), std::string::npos) << text;
    EXPECT_EQ(text.find("COM"), std::string::npos) << text;

    Listener bus;
    ASSERT_TRUE(master.TransmitSYNC());
    const auto frames = bus.take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id, 0x80u);
    EXPECT_EQ(frames[0].len, 0);

    EXPECT_EQ(master.SetSDOTimeout(250), 100);
    EXPECT_EQ(master.SetLSSTimeout(300), 100);
    EXPECT_EQ(master.GetSDOTimeout(), 250);
    EXPECT_EQ(master.GetLSSTimeout(), 300);
    // Kept for the next Initialize.
    ASSERT_TRUE(master.Initialize(kPeakBasic, kPcanUsb, nullptr, 4, 0));
    EXPECT_EQ(master.SetSDOTimeout(100), 250);
}

// ---- node services ----------------------------------------------------------

TEST_F(Online, NodeTransfersTextsAndStatus) {
    start({sample(), "--id", "5"});
    CCANopenNode *node = nullptr, *other = nullptr;
    ASSERT_TRUE(master.AddNode(5, &node));
    EXPECT_FALSE(master.AddNode(5, &other));
    EXPECT_EQ(master.GetLastError(), -97);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(master.GetNode(5), node);

    // A write elsewhere, then a read that aborts: the message names the read.
    ASSERT_TRUE(node->WriteUnsigned16(0x1017, 0, 0));
    uint32_t v = 0;
    EXPECT_FALSE(node->ReadUnsigned32(0x5FFF, 3, &v));
    EXPECT_EQ(node->GetLastError(), 4);
    EXPECT_EQ(node->GetLastAbort(), 0x06020000u);
    EXPECT_STREQ(node->GetAbortText(false),
                 "Node #5, Object 5FFF/03: SDO-Transfer aborted!\n\n\tSDO-Abort 0x06020000 - "
                 "Object does not exist in the object dictionary.");
    EXPECT_STREQ(node->GetErrorText(false), "Node #5: Transfer aborted.");
    // The next transfer starts with the abort code cleared.
    EXPECT_TRUE(node->ReadUnsigned32(0x1000, 0, &v));
    EXPECT_EQ(v, 0x00040191u);
    EXPECT_EQ(node->GetLastAbort(), 0u);

    // size 4 of a 10-byte object: 4 bytes copied, length 10.
    const uint8_t ten[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ASSERT_TRUE(node->WriteSDO(0x2200, 0, ten, 10)) << node->GetErrorText(true);
    uint8_t buf[8];
    std::memset(buf, 0xAA, sizeof buf);
    int16_t len = 0;
    ASSERT_TRUE(node->ReadSDO(0x2200, 0, buf, &len, 4));
    EXPECT_EQ(len, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 4), "0123");
    EXPECT_EQ(buf[4], 0xAA);

    int16_t i16 = 0;
    ASSERT_TRUE(node->WriteInteger16(0x2001, 0, -300));
    ASSERT_TRUE(node->ReadInteger16(0x2001, 0, &i16));
    EXPECT_EQ(i16, -300);
    EXPECT_TRUE(node->StartRemoteNode());
    EXPECT_TRUE(node->EnterPreOperationalState());

    std::string text;
    EXPECT_TRUE(node->GetStatus(text));
    EXPECT_EQ(text, "Status=Online, Last error=0, \"No error occured.\"");

    // A node-id where nobody answers.
    CCANopenNode *absent = nullptr;
    ASSERT_TRUE(master.AddNode(30, &absent));
    EXPECT_TRUE(absent->GetStatus(text));
    EXPECT_EQ(text, "Status=Offline, Last error=-50, \"Time-out error.\"");
    EXPECT_EQ(absent->GetLastError(), -50);
}

// ---- interface configuration applied ---------------------------------------

TEST_F(Online, ApplyStoresOnlyAfterASuccessfulInitialisation) {
    CMemoryProfile profile;
    CInterfaceConfig record;
    record.Store(profile);
    const CMemoryProfile before = profile;

    CInterfaceConfig wanted;
    wanted.BoardName = "No such board";
    wanted.VendorName = "Nobody";
    wanted.Baudrate = 4;
    EXPECT_FALSE(ApplyInterfaceConfig(master, profile, record, wanted));
    EXPECT_EQ(record, CInterfaceConfig{});
    for (const char *key : {"Board", "Vendor", "Baudrate", "Address", "Interrupt", "LptPort",
                            "CommPort", "CommBaud", "TcpAddr", "TcpPort"})
        EXPECT_EQ(profile.GetProfileString("Interface", key, "?"),
                  before.GetProfileString("Interface", key, "!"))
            << key;
    EXPECT_FALSE(master.IsInitialized());
    const std::string message = InterfaceFailureText(master);
    EXPECT_NE(message.find("\n\nCheck your harware and try again.\n\nError(-100"),
              std::string::npos)
        << message;

    // The PCAN-USB of the catalogue is the stand-in on the test's bus.
    wanted.BoardName = "PCAN-USB";
    wanted.VendorName = "PEAK-System Technik";
    const CInterfaceArguments a = InterfaceArguments(wanted);
    EXPECT_EQ(a.Library, 400);
    EXPECT_EQ(a.BoardType, 0x10000);
    EXPECT_EQ(a.Baudrate, 4);
    ASSERT_TRUE(ApplyInterfaceConfig(master, profile, record, wanted)) << master.GetErrorText();
    EXPECT_EQ(record, wanted);
    EXPECT_EQ(profile.GetProfileString("Interface", "Board", ""), "PCAN-USB");
    EXPECT_EQ(profile.GetProfileString("Interface", "Baudrate", ""), "125");
    EXPECT_EQ(master.GetLibrary(), 400);
    EXPECT_EQ(master.GetBaudrate(), 4);
    EXPECT_EQ(master.GetSDOTimeout(), 100);

    // The serial gateway row takes port and serial baud as its parameters.
    wanted.BoardName = "ZU-VUR-Izevero (Brisk)";
    wanted.VendorName = "Quenby";
    wanted.CommPort = 4;
    wanted.CommBaud = 9600;
    const CInterfaceArguments g = InterfaceArguments(wanted);
    EXPECT_EQ(g.Library, 900);
    EXPECT_EQ(g.Parameters.value1, 4u);
    EXPECT_EQ(g.Parameters.value2, 9600u);
}

} // namespace
