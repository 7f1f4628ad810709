// Remote buses in the board catalogue: rows from the user's list and from
// the beacon of ferrule-bus serve on the loopback, and driver library 500
// opening such a row's board type against ferrule-devsim behind the server.
// Every test has a configuration directory of its own ($XDG_CONFIG_HOME).
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boardcat/boardcat.h"
#include "masterapi/masterapi.h"
#include "platform/hrtime.h"
#include "platform/remote_buses.h"
#include "tests/common/child_process.h"
#include "tests/devsim/sim_process.h"

namespace {

constexpr int32_t kBase = 0x52000000;

std::string bin(const char *program) {
    return std::string(std::getenv("FERRULE_BIN")) + "/" + program;
}

// A fresh $XDG_CONFIG_HOME under the test's directory.
std::string private_config(const char *name) {
    const std::string dir = std::string(std::getenv("FERRULE_VBUS_DIR")) + "/" + name;
    run_shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "/ferrule'", nullptr);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    return dir + "/ferrule/remote-buses";
}

std::string read_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Row {
    std::string name;
    int32_t type;
    bool operator==(const Row &o) const { return name == o.name && type == o.type; }
};
std::ostream &operator<<(std::ostream &o, const Row &r) {
    return o << r.name << " 0x" << std::hex << r.type << std::dec;
}

// The catalogue's rows after "Virtual bus" (the remote buses).
std::vector<Row> remote_rows() {
    const int32_t n = CANopenListSupportedBoards(1);
    std::vector<Row> rows;
    bool after = false;
    for (int32_t i = 0; i < n; ++i) {
        CANopenSelectBoard(i);
        const std::string name = CANopenGetBoardName();
        if (after) {
            EXPECT_STREQ(CANopenGetVendorName(), "Linux SocketCAN");
            EXPECT_EQ(CANopenGetLibrary(), 500);
            rows.push_back({name, CANopenGetBoardType()});
        }
        if (name == "Virtual bus") after = true;
    }
    return rows;
}

uint16_t free_udp_port() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

TEST(RemoteBuses, RowsFromTheUsersList) {
    const std::string file = private_config("list");
    // The user's buses, a comment, lines that are none, a bus only heard.
    std::ofstream(file) << "# lab benches\n"
                           "socketcand:bench/can0\n"
                           "socketcand:10.0.0.7:30000/can1   # the second one\n"
                           "socketcand:nohost\n"
                           "vbus:lab\n"
                           "socketcand:[::1]/vcan0\n"
                           "socketcand:gone:29536/can0  # heard\n";
    EXPECT_EQ(remote_rows(), (std::vector<Row>{{"bench/can0", kBase},
                                               {"10.0.0.7:30000/can1", kBase + 1},
                                               {"::1/vcan0", kBase + 2}}));

    // Added by address: appended with its port; again: the same place.
    EXPECT_EQ(CANopenAddRemoteBus("socketcand:pi.local/can2"), kBase + 4);
    EXPECT_EQ(CANopenAddRemoteBus("socketcand:pi.local:29536/can2"), kBase + 4);
    // The heard bus added by the user keeps its place and becomes a row.
    EXPECT_EQ(CANopenAddRemoteBus("socketcand:gone/can0"), kBase + 3);
    EXPECT_EQ(read_text(file),
              "# lab benches\n"
              "socketcand:bench/can0\n"
              "socketcand:10.0.0.7:30000/can1   # the second one\n"
              "socketcand:nohost\n"
              "vbus:lab\n"
              "socketcand:[::1]/vcan0\n"
              "socketcand:gone:29536/can0\n"
              "socketcand:pi.local:29536/can2\n");
    EXPECT_EQ(remote_rows().size(), 5u);

    // Refused: no bus, a bad port, blanks in the bus, another transport.
    for (const char *bad : {"socketcand:host", "socketcand:host:99999/can0",
                            "socketcand:host/can 0", "vbus:lab", ""}) {
        EXPECT_EQ(CANopenAddRemoteBus(bad), -1) << bad;
        EXPECT_STREQ(CANopenGetRemoteBusError(), "expected socketcand:HOST[:PORT]/BUS") << bad;
    }
    EXPECT_EQ(CANopenAddRemoteBus(nullptr), -1);

    // The same list from the bus tool.
    std::string out;
    const std::string tool = bin("ferrule-bus") + " remote ";
    EXPECT_EQ(run_shell(tool + "add socketcand:[::1]:4000/can3", &out), 0);
    EXPECT_EQ(out, "[::1]:4000/can3: board type 0x52000005 of library 500, in " + file + "\n");
    EXPECT_EQ(run_shell(tool + "list", &out), 0);
    EXPECT_NE(out.find("0x52000002  ::1/vcan0                socketcand:[::1]:29536/vcan0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(run_shell(tool + "add host/can0 2>/dev/null", &out), 2);

    // A list that is not a regular file gives no rows, is not written, and
    // a fill does not block on it.
    unlink(file.c_str());
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    EXPECT_TRUE(remote_rows().empty());
    EXPECT_EQ(CANopenAddRemoteBus("socketcand:pi/can0"), -1);
    unlink(file.c_str());
}

TEST(RemoteBuses, BeaconTexts) {
    using V = std::vector<std::string>;
    const std::string head = "<CANBeacon name=\"bench\" type=\"SocketCAN\">";
    struct Case {
        std::string text;
        V buses;
    } cases[] = {
        // socketcand's own form: several buses, the URL without a path.
        {head + "<URL>can://192.168.0.2:29536</URL><Bus name=\"vcan0\"/><Bus name=\"can1\"/>"
                "</CANBeacon>",
         {"socketcand:192.168.0.2:29536/vcan0", "socketcand:192.168.0.2:29536/can1"}},
        {head + "<URL>tcp://pi.local/</URL><Bus name=\"can0\" /></CANBeacon>",
         {"socketcand:pi.local:29536/can0"}},
        // Nothing usable: no URL, another scheme, a bad port, bus names that
        // the list cannot hold, no beacon at all.
        {head + "<Bus name=\"can0\"/></CANBeacon>", {}},
        {head + "<URL>http://h:80</URL><Bus name=\"can0\"/></CANBeacon>", {}},
        {head + "<URL>can://h:0</URL><Bus name=\"can0\"/></CANBeacon>", {}},
        {head + "<URL>can://h</URL><Bus name=\"a b\"/><Bus name=\"x/y\"/><Bus name=\"\"/>"
                "<Bus id=\"c\"/></CANBeacon>",
         {}},
        {"<URL>can://h:1</URL><Bus name=\"can0\"/>", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(plat::parse_beacon(c.text), c.buses) << c.text;
    // A flood of buses in one beacon: the first 16.
    std::string many = head + "<URL>can://h:1</URL>";
    for (int i = 0; i < 100; ++i) many += "<Bus name=\"b" + std::to_string(i) + "\"/>";
    EXPECT_EQ(plat::parse_beacon(many).size(), 16u);
}

// Serves the test's virtual bus (the simulator's) with its beacon on `beacon`.
class Server : public ChildProcess {
public:
    bool start(uint16_t beacon) {
        return launch({bin("ferrule-bus"), "serve", "-", "--listen", "127.0.0.1:0", "--beacon-port",
                       std::to_string(beacon)},
                      5000, [](const std::string &s) { return s.find('\n') != std::string::npos; });
    }
};

TEST(RemoteBuses, HeardInABeaconAndOpenedByLibrary500) {
    const std::string file = private_config("beacon");
    const uint16_t beacon = free_udp_port();
    setenv("FERRULE_BEACON_PORT", std::to_string(beacon).c_str(), 1);
    EXPECT_EQ(CANopenListenRemoteBuses(0), 0); // listening from now on
    EXPECT_TRUE(remote_rows().empty());

    SimProcess sim;
    ASSERT_TRUE(sim.start(
        {"--quiet", FERRULE_SAMPLES "/demo-device.eds", "--id", "5", "--heartbeat", "0"}));
    Server server;
    ASSERT_TRUE(server.start(beacon));
    const std::string out = server.output();
    const size_t at = out.find("127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string port = std::to_string(std::atoi(out.c_str() + at + 10));
    const std::string t = std::getenv("FERRULE_CAN_TRANSPORT"); // vbus:NAME
    const std::string bus = t.substr(t.find(':') + 1);

    // The beacon comes at once and then every 2 s; each listen waits at
    // most 300 ms.
    int heard = 0;
    for (int i = 0; i < 20 && heard == 0; ++i) heard = CANopenListenRemoteBuses(300);
    ASSERT_EQ(heard, 1);
    const std::vector<Row> rows = remote_rows();
    ASSERT_EQ(rows, (std::vector<Row>{{"127.0.0.1:" + port + "/" + bus, kBase}}));
    EXPECT_EQ(read_text(file), "socketcand:127.0.0.1:" + port + "/" + bus + "  # heard\n");

    // The row's board type opens the bus through the server.
    ASSERT_EQ(CANopenInitialize(CANOPEN_LIB_SOCKETCAN, rows[0].type, nullptr, 3), 1)
        << CANopenGetLastError();
    uint32_t identity = 0;
    EXPECT_EQ(CANopenReadUnsigned32(5, 0x1018, 1, &identity), 1) << CANopenGetLastError();
    EXPECT_EQ(identity, 16646145u);
    CANopenTerminate();

    // A board type past the list's end names no bus.
    EXPECT_NE(CANopenInitialize(CANOPEN_LIB_SOCKETCAN, kBase + 1, nullptr, 3), 1);
    const int32_t code = CANopenGetLastError();
    EXPECT_EQ(code, -601);
    char detail[512] = "";
    EXPECT_EQ(CANopenGetErrorDetail(code, detail, sizeof detail), 1);
    EXPECT_NE(std::string(detail).find("remote bus 1 is not in " + file), std::string::npos)
        << detail;
}

} // namespace
