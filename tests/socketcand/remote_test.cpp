// A bus on another machine, here on the loopback: the transport
// socketcand:HOST:PORT/BUS against ferrule-bus serve offering the test's
// private virtual bus, with ferrule-devsim as the device and ferrule-sdo
// as the master; the server killed and started again; junk and overlong
// lines both ways.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "masterapi/masterapi.h"
#include "platform/can_transport.h"
#include "platform/hrtime.h"
#include "tests/common/child_process.h"
#include "tests/devsim/sim_process.h"

namespace {

// Joins the directory in FERRULE_BIN with a program name. The variable must be set, because a
// std::string cannot be built from the null that getenv gives otherwise.
std::string bin(const char *program) {
    return std::string(std::getenv("FERRULE_BIN")) + "/" + program;
}
// Takes what follows the first colon, so "vbus:abc" gives "abc". Without a colon, find gives npos,
// npos + 1 wraps to 0, and the whole text comes back.
std::string bus_name() {
    const std::string t = std::getenv("FERRULE_CAN_TRANSPORT"); // vbus:NAME
    return t.substr(t.find(':') + 1);
}

class Server : public ChildProcess {
public:
    // With port 0 the system picks a free port, which is then read from the server's output. A
    // given port lets a second server take the place of a killed one. True means that a nonzero
    // port is known, which transport() and port() depend on.
    bool start(uint16_t port = 0, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {
            bin("ferrule-bus"), "serve", "-", "--listen", "127.0.0.1:" + std::to_string(port),
            "--no-beacon"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // Waiting for a whole line keeps the port from being read while only some of its digits
        // have arrived.
        if (!launch(argv, 5000,
                    [](const std::string &s) { return s.find('\n') != std::string::npos; }))
            return false;
        const size_t at = output().find("127.0.0.1:");
        if (at == std::string::npos) return false;
        port_ = uint16_t(std::atoi(output().c_str() + at + 10));
        return port_ != 0;
    }
    std::string transport() const {
        return "socketcand:127.0.0.1:" + std::to_string(port_) + "/" + bus_name();
    }
    uint16_t port() const { return port_; }
    // SIGKILL leaves the server no chance to take leave of its clients. The test on the pid
    // matters, since kill with pid 0 would signal the test's own process group.
    void kill_now() {
        if (pid() > 0) ::kill(pid(), SIGKILL);
        stop();
    }

private:
    uint16_t port_ = 0;
};

// Receives one frame within `ms`, or fails.
bool receive(fcan_port *p, fcan_frame &f, int ms = 3000) {
    // The widening comes before the multiplication: 3000 ms is 3000000000 ns, more than an int
    // holds.
    const int64_t end = plat_now_ns() + int64_t(ms) * 1000000;
    for (;;) {
        // Reading comes before the look at the clock, so a frame already waiting is taken even
        // when the time is up. An error counts as "no frame yet" and the loop goes on to the
        // deadline, which lets a caller wait across a lost connection.
        const int r = fcan_recv(p, &f);
        if (r == 1) return true;
        const int64_t left = end - plat_now_ns();
        if (left <= 0) return false;
        // The time left is in nanoseconds and the wait takes microseconds. Below 1000 ns it
        // becomes 0 and the loop simply polls until the deadline.
        fcan_wait(p, left / 1000);
    }
}

// Uses the real-time clock, unlike the deadlines in receive(), because the result is compared with
// the time stamps of received frames.
int64_t wall_us() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Puts exit status and output into one text, so a single comparison checks both: status 0 with the
// output "-7\n" gives "0:-7\n".
std::string run(const std::string &command) {
    std::string out;
    const int st = run_shell(command, &out);
    return std::to_string(st) + ":" + out;
}

TEST(RemoteBus, FrameKindsBothWays) {
    Server server;
    ASSERT_TRUE(server.start());
    fcan_port *remote = fcan_open(server.transport().c_str(), nullptr);
    ASSERT_NE(remote, nullptr) << fcan_last_error();
    fcan_port *local = fcan_open(nullptr, nullptr);
    ASSERT_NE(local, nullptr);
    usleep(100000); // the server's participant for this client joins the bus
    // The table covers each length from 0 to 8 and both ends of the 11-bit and 29-bit identifier
    // ranges. Identifier 0x5 with FCAN_FLAG_EFF would also fit in 11 bits, so the flag has to
    // survive by itself and cannot be told from the value.
    struct Kind {
        uint32_t id;
        uint8_t flags;
        uint8_t len;
    } kinds[] = {{0x000, 0, 0},           {0x7FF, 0, 8},
                 {0x181, 0, 1},           {0x181, 0, 2},
                 {0x181, 0, 3},           {0x181, 0, 4},
                 {0x181, 0, 5},           {0x181, 0, 6},
                 {0x181, 0, 7},           {0x1ABCDEF0, FCAN_FLAG_EFF, 8},
                 {0x5, FCAN_FLAG_EFF, 2}, {0x1FFFFFFF, FCAN_FLAG_EFF, 0}};
    // Taken before the first frame, so it is a lower bound for the time stamps of all of them.
    const int64_t before = wall_us();
    for (const Kind &k : kinds) {
        fcan_frame f{};
        f.id = k.id;
        f.flags = k.flags;
        f.len = k.len;
        // The bytes depend on position and length: length 2 gives A2 A3, length 3 gives A3 A4 A5.
        // Swapped bytes or data left from the frame before would show.
        for (int i = 0; i < k.len; ++i) f.data[i] = uint8_t(0xA0 + i + k.len);
        fcan_frame got{};
        ASSERT_EQ(fcan_send(remote, &f), 0);
        ASSERT_TRUE(receive(local, got)) << std::hex << k.id;
        EXPECT_EQ(got.id, f.id);
        EXPECT_EQ(got.flags, f.flags) << std::hex << k.id;
        EXPECT_EQ(got.len, f.len);
        EXPECT_EQ(0, std::memcmp(got.data, f.data, f.len));
        ASSERT_EQ(fcan_send(local, &f), 0);
        ASSERT_TRUE(receive(remote, got)) << std::hex << k.id;
        EXPECT_EQ(got.id, f.id);
        EXPECT_EQ(got.flags, f.flags) << std::hex << k.id;
        EXPECT_EQ(got.len, f.len);
        EXPECT_EQ(0, std::memcmp(got.data, f.data, f.len));
        // The server's time stamp of the frame, on this machine's clock.
        EXPECT_GE(fcan_recv_time(remote), before - 1000000);
        // The upper bound is read anew after each arrival. Both bounds leave a second of slack.
        EXPECT_LE(fcan_recv_time(remote), wall_us() + 1000000);
    }
    // A remote request goes to the bus (the protocol carries it as a send
    // without bytes).
    fcan_frame rtr{0x70C, 2, FCAN_FLAG_RTR, {}}, got{};
    ASSERT_EQ(fcan_send(remote, &rtr), 0);
    ASSERT_TRUE(receive(local, got));
    EXPECT_EQ(got.id, 0x70Cu);
    EXPECT_EQ(got.flags, FCAN_FLAG_RTR);
    EXPECT_EQ(got.len, 2);
    fcan_close(local);
    fcan_close(remote);
}

// A program that sends a burst and ends at once: every frame still
// reaches the bus, in order.
TEST(RemoteBus, BurstBeforeTheEnd) {
    Server server;
    ASSERT_TRUE(server.start());
    // The listener opens before the burst starts, so that it is on the bus for the first frame.
    fcan_port *local = fcan_open(nullptr, nullptr);
    ASSERT_NE(local, nullptr);
    fcan_port *remote = fcan_open(server.transport().c_str(), nullptr);
    ASSERT_NE(remote, nullptr) << fcan_last_error();
    constexpr int kCount = 5000;
    for (int i = 0; i < kCount; ++i) {
        // The counter passes 255, so it takes two bytes, low byte first: 300 is 0x12C and travels
        // as 2C 01.
        fcan_frame f{0x123, 2, 0, {uint8_t(i), uint8_t(i >> 8)}};
        ASSERT_EQ(fcan_send(remote, &f), 0) << i;
    }
    // Closing straight after the last send is the point of the test: frames still on their way
    // must not be dropped by it.
    fcan_close(remote);
    int got = 0;
    fcan_frame f{};
    // Ends after all frames or after three seconds without one, so a loss at the tail fails the
    // count below and does not hang the test.
    while (got < kCount && receive(local, f, 3000)) {
        ASSERT_EQ(f.data[0] | f.data[1] << 8, got) << "a frame was lost or moved";
        ++got;
    }
    EXPECT_EQ(got, kCount);
    EXPECT_EQ(fcan_overrun(local), 0u);
    fcan_close(local);
}

TEST(RemoteBus, SdoAndBlockTransferThroughTheServer) {
    SimProcess sim;
    ASSERT_TRUE(
        sim.start({"--quiet", FERRULE_SAMPLES "/demo-device.eds", "--id", "5", "--heartbeat", "0",
                   FERRULE_SAMPLES "/domain-device.eds", "--id", "6", "--heartbeat", "0"}));
    Server server;
    ASSERT_TRUE(server.start());
    const std::string sdo =
        bin("ferrule-sdo") + " --bus " + server.transport() + " --timeout 1000 ";
    EXPECT_EQ(run(sdo + "read 5 0x1018 1 u32"), "0:16646145\n");
    // The master through masterapi on the SocketCAN driver (library 500),
    // whose board 0 takes the transport text of the environment.
    const std::string own = std::getenv("FERRULE_CAN_TRANSPORT");
    setenv("FERRULE_CAN_TRANSPORT", server.transport().c_str(), 1);
    ASSERT_EQ(CANopenInitialize(CANOPEN_LIB_SOCKETCAN, 0, nullptr, 3), 1) << CANopenGetLastError();
    // Only the initialization above should see the server's transport. Later users of the variable
    // get the private bus again.
    setenv("FERRULE_CAN_TRANSPORT", own.c_str(), 1);
    uint32_t identity = 0;
    EXPECT_EQ(CANopenReadUnsigned32(5, 0x1018, 1, &identity), 1) << CANopenGetLastError();
    EXPECT_EQ(identity, 16646145u);
    EXPECT_EQ(CANopenWriteInteger16(5, 0x2001, 0, -7), 1) << CANopenGetLastError();
    // Another program reads back what masterapi wrote, so the value must have reached the device
    // and not just the caller's side.
    EXPECT_EQ(run(sdo + "read 5 0x2001 0 i16"), "0:-7\n");
    CANopenTerminate();

    const std::string dir = std::getenv("FERRULE_VBUS_DIR");
    std::string image(1 << 20, '\0');
    // i * 31 alone repeats every 256 bytes in a char. The added i >> 9 shifts the pattern by one
    // every 512 bytes, byte 0 being 0 and byte 512 being 1, so a lost or doubled stretch of 512
    // bytes shows up.
    for (size_t i = 0; i < image.size(); ++i) image[i] = char(i * 31 + (i >> 9));
    FILE *f = std::fopen((dir + "/image.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    // Only the exit status is compared here, as the first two characters "0:". The text the
    // program prints is left open.
    EXPECT_EQ(run(sdo + "download 6 0x2300 0 " + dir + "/image.bin").substr(0, 2), "0:");
    EXPECT_EQ(run(sdo + "upload 6 0x2300 0 " + dir + "/back.bin").substr(0, 2), "0:");
    std::string back;
    f = std::fopen((dir + "/back.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) back.append(buf, n);
    std::fclose(f);
    // Compared inside EXPECT_TRUE so that a failure reports the length and does not print a
    // megabyte of binary data.
    EXPECT_TRUE(back == image) << "the block transfer read back " << back.size() << " bytes";
}

// The server goes away in the middle of a transfer: the transfer ends with
// an error in its bound, a waiting port says so once, and both work again
// once the server is back on its port.
TEST(RemoteBus, ServerKilledAndStartedAgain) {
    SimProcess sim;
    ASSERT_TRUE(sim.start(
        {"--quiet", FERRULE_SAMPLES "/domain-device.eds", "--id", "6", "--heartbeat", "0"}));
    Server server;
    ASSERT_TRUE(server.start());
    // Kept for the second server: the watcher goes on trying the address it was opened with.
    const uint16_t port = server.port();
    const std::string dir = std::getenv("FERRULE_VBUS_DIR");
    {
        FILE *f = std::fopen((dir + "/big.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Four megabytes of the byte 7, despite the name, meant to keep the transfer busy well
        // past the half second before the kill.
        std::vector<char> zeros(4 << 20, 7);
        std::fwrite(zeros.data(), 1, zeros.size(), f);
        std::fclose(f);
    }
    fcan_port *watcher = fcan_open(server.transport().c_str(), nullptr);
    ASSERT_NE(watcher, nullptr) << fcan_last_error();
    ChildProcess transfer;
    // The condition is true for any output, so the launch does not wait for the program to print
    // something.
    ASSERT_TRUE(transfer.launch({bin("ferrule-sdo"), "--bus", server.transport(), "--timeout",
                                 "500", "download", "6", "0x2300", "0", dir + "/big.bin"},
                                5000, [](const std::string &) { return true; }));
    usleep(500000);
    server.kill_now();
    EXPECT_EQ(transfer.wait_exit(20000), 1) << "the transfer did not fail in its bound";

    // The waiting port hears of the loss once, then waits quietly.
    int r = 0;
    fcan_frame f{};
    const int64_t end = plat_now_ns() + 3000000000;
    // Either call may report the loss. A result of 1 is a frame from before the kill, and the loop
    // reads the next one without waiting, so a backlog is drained first.
    while (r != -ENETDOWN && plat_now_ns() < end) {
        r = fcan_recv(watcher, &f);
        if (r == 0) r = fcan_wait(watcher, 200000);
    }
    EXPECT_EQ(r, -ENETDOWN);
    EXPECT_NE(std::string(fcan_last_error()).find("connection to the socketcand server"),
              std::string::npos)
        << fcan_last_error();
    EXPECT_EQ(fcan_wait(watcher, 100000), 0) << "the loss is said once";

    Server again;
    ASSERT_TRUE(again.start(port));
    const std::string sdo = bin("ferrule-sdo") + " --bus " + again.transport() + " --timeout 1000 ";
    // The device itself still holds the cut transfer and lets the first
    // request after it go unanswered; the one after is served.
    std::string read_back;
    for (int i = 0; i < 3 && read_back != "0:0\n"; ++i)
        read_back = run(sdo + "read 6 0x1000 0 u32");
    EXPECT_EQ(read_back, "0:0\n");
    fcan_port *local = fcan_open(nullptr, nullptr);
    ASSERT_NE(local, nullptr);
    bool heard = false;
    // Up to 40 rounds of 100 ms give the port about four seconds. Each round sends a new ping,
    // since one sent while the port is disconnected cannot be counted on to arrive.
    for (int i = 0; i < 40 && !heard; ++i) { // the port connects again within a second
        fcan_frame ping{0x321, 1, 0, {uint8_t(i)}};
        fcan_send(local, &ping);
        heard = receive(watcher, f, 100) && f.id == 0x321;
    }
    EXPECT_TRUE(heard) << "the port did not connect again";
    fcan_close(local);
    fcan_close(watcher);
}

// A plain TCP peer for the hostile cases.
class Peer {
public:
    // Takes over the descriptor and closes it at the end. A failed connect may be passed in as -1:
    // put() then returns false and get() an empty text after its timeout.
    explicit Peer(int fd) : fd_(fd) {}
    ~Peer() {
        if (fd_ >= 0) close(fd_);
    }
    bool put(const std::string &s) {
        // MSG_NOSIGNAL turns a write to a closed connection into a false result. Without it
        // SIGPIPE would end the whole test program.
        return send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size());
    }
    // Text that arrives within `ms`.
    std::string get(int ms = 2000) {
        std::string out;
        pollfd p{fd_, POLLIN, 0};
        // The limit applies to each silence, not to the whole call, so text that keeps trickling
        // in extends it.
        while (poll(&p, 1, ms) > 0) {
            char buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, size_t(n));
            // A closing '>' at the end of the data means a complete answer, which saves waiting
            // out the timeout. Answers that arrive together come back as one text.
            if (out.back() == '>') break;
        }
        return out;
    }

private:
    int fd_;
};

int connect_to(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(RemoteBus, JunkAndMegabyteLinesFromAClient) {
    Server server;
    ASSERT_TRUE(server.start());
    fcan_port *local = fcan_open(nullptr, nullptr);
    ASSERT_NE(local, nullptr);
    Peer p(connect_to(server.port()));
    EXPECT_EQ(p.get(), "< hi >");
    ASSERT_TRUE(p.put(std::string(1 << 20, 'x') + "\n"));
    ASSERT_TRUE(p.put("<" + std::string(1 << 20, 'y') + ">"));
    ASSERT_TRUE(p.put("< open nosuchbus >"));
    // This is the first answer since the greeting, so the two overlong lines before it must have
    // been dropped without a reply.
    EXPECT_EQ(p.get(), "< error could not open bus >");
    ASSERT_TRUE(p.put("< open " + bus_name() + " >"));
    EXPECT_EQ(p.get(), "< ok >");
    ASSERT_TRUE(p.put("< rawmode >"));
    EXPECT_EQ(p.get(), "< ok >");
    usleep(100000);
    // Sends the bus cannot take are answered with an error and skipped.
    ASSERT_TRUE(p.put("< send 123 9 >< send zz 1 00 >< send 123 2 AA >" + std::string(5000, '<') +
                      "< send 123 2 AA BB >"));
    fcan_frame f{};
    ASSERT_TRUE(receive(local, f));
    EXPECT_EQ(f.id, 0x123u);
    EXPECT_EQ(f.len, 2);
    // The second byte tells the good send from the refused one, which announced two bytes but
    // carried only AA.
    EXPECT_EQ(f.data[1], 0xBB);
    EXPECT_EQ(fcan_recv(local, &f), 0) << "a refused send reached the bus";
    // A client that dies in the middle of a message puts nothing on the bus.
    {
        Peer cut(connect_to(server.port()));
        EXPECT_EQ(cut.get(), "< hi >");
        ASSERT_TRUE(cut.put("< open " + bus_name() + " >"));
        EXPECT_EQ(cut.get(), "< ok >");
        ASSERT_TRUE(cut.put("< rawmode >"));
        EXPECT_EQ(cut.get(), "< ok >");
        // The message has no closing '>', and leaving this scope closes the connection in the
        // middle of it.
        ASSERT_TRUE(cut.put("< send 124 2 AA"));
    }
    usleep(200000);
    EXPECT_EQ(fcan_recv(local, &f), 0) << "a cut message reached the bus";
    // Another client is served all along.
    fcan_port *remote = fcan_open(server.transport().c_str(), nullptr);
    ASSERT_NE(remote, nullptr) << fcan_last_error();
    usleep(100000);
    fcan_frame ping{0x222, 1, 0, {9}};
    ASSERT_EQ(fcan_send(local, &ping), 0);
    ASSERT_TRUE(receive(remote, f));
    EXPECT_EQ(f.id, 0x222u);
    EXPECT_TRUE(server.running());
    fcan_close(remote);
    fcan_close(local);
}

// A server that sends junk, a megabyte without a message end, and then a
// frame: the transport skips the junk within its bounds and takes the frame.
TEST(RemoteBus, JunkFromAServer) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    // Listening starts before the thread does, so the transport can connect even if the thread has
    // not yet reached accept.
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof at;
    getsockname(listener, reinterpret_cast<sockaddr *>(&at), &len);
    // The fake server needs its own thread because fcan_open below waits for the answers given
    // here.
    std::thread fake([listener] {
        pollfd p{listener, POLLIN, 0};
        // The time limit lets the thread end when nobody connects, so that the join below returns.
        if (poll(&p, 1, 5000) <= 0) return;
        Peer c(accept(listener, nullptr, nullptr));
        c.put("< hi >");
        c.get(); // open
        c.put("< ok >");
        c.get(); // rawmode
        c.put("< ok >");
        c.get(500); // a question the transport may ask
        c.put("junk < frame 1 >" + std::string(1 << 20, 'z') + "< frame zz 1.0 01 >");
        // Opens a message that never closes. The transport has to give it up and find the start of
        // the frame that follows.
        c.put("<" + std::string(1 << 20, 'q'));
        c.put("< frame 123 1.500000 0102 >");
        c.get(3000); // until the test has read
    });
    fcan_port *remote = fcan_open(
        ("socketcand:127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/can0").c_str(), nullptr);
    // An EXPECT and not an ASSERT: returning here would destroy a thread that was not joined,
    // which terminates the program.
    EXPECT_NE(remote, nullptr) << fcan_last_error();
    fcan_frame f{};
    if (remote) {
        EXPECT_TRUE(receive(remote, f, 5000));
        EXPECT_EQ(f.id, 0x123u);
        EXPECT_EQ(f.len, 2);
        // The stamp 1.500000 in the message is in seconds and comes out as 1500000 microseconds.
        EXPECT_EQ(fcan_recv_time(remote), 1500000);
    }
    // Closed before the join, so that the fake server's last get() sees the end of the connection
    // and returns early.
    fcan_close(remote);
    fake.join();
    close(listener);
}

TEST(RemoteBus, BitRateAndAddressesRefusedPlainly) {
    Server server;
    ASSERT_TRUE(server.start(0, {"--bitrate", "250000"}));
    fcan_port *remote = fcan_open(server.transport().c_str(), nullptr);
    ASSERT_NE(remote, nullptr) << fcan_last_error();
    EXPECT_EQ(fcan_set_bitrate(remote, 250000), 0);
    // A client cannot change the rate of a served bus: asking for the rate it already has
    // succeeds, any other value is refused.
    EXPECT_EQ(fcan_set_bitrate(remote, 500000), -EINVAL);
    const std::string why = fcan_last_error();
    EXPECT_NE(why.find("runs at 250000 bit/s on the server"), std::string::npos) << why;
    EXPECT_NE(why.find("set it on the server's machine"), std::string::npos) << why;
    fcan_close(remote);
    // A master through masterapi hears why its rate is refused.
    const std::string sdo = bin("ferrule-sdo") + " --bus " + server.transport() + " --timeout 300 ";
    const std::string out = run(sdo + "--baud 2 read 5 0x1000 0 u32");
    EXPECT_EQ(out.substr(0, 2), "1:") << out;
    EXPECT_NE(out.find("runs at 250000 bit/s on the server, not 500000"), std::string::npos) << out;
    // No device runs in this test, so the read itself is not expected to succeed. Only the
    // complaint about the rate must be absent.
    EXPECT_EQ(run(sdo + "read 5 0x1000 0 u32").find("runs at"), std::string::npos)
        << "the server's own rate was refused";

    const struct {
        const char *text;
        const char *said;
    } refused[] = {
        {"socketcand:127.0.0.1", "expected socketcand:HOST[:PORT]/BUS"},
        {"socketcand:127.0.0.1:1/can0", "no socketcand server at 127.0.0.1:1"},
        {"socketcand:[::1/can0", "expected socketcand:[ADDRESS]:PORT/BUS"},
        {"socketcand:127.0.0.1:1/a<b", "expected socketcand:HOST[:PORT]/BUS"},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(fcan_open(r.text, nullptr), nullptr) << r.text;
        EXPECT_NE(std::string(fcan_last_error()).find(r.said), std::string::npos)
            << r.text << ": " << fcan_last_error();
    }
    // A bus the server does not offer.
    const std::string other = "socketcand:127.0.0.1:" + std::to_string(server.port()) + "/other";
    // Host and port are right here, so the bus name alone is the cause, unlike the table above,
    // where the text or the server is at fault.
    EXPECT_EQ(fcan_open(other.c_str(), nullptr), nullptr);
    EXPECT_NE(std::string(fcan_last_error()).find("bus other refused"), std::string::npos)
        << fcan_last_error();
}

} // namespace
