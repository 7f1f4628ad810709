// The bus tool's CANopen forms against real processes on the test's private
// virtual bus: three ferrule-devsim nodes with heartbeats, one stopped, one
// killed, one raising an emergency; `ferrule-bus monitor` (not a terminal)
// and `dump --decode` show it, the saved log decodes the same, replays
// through python-can's can.player onto the bus and decodes the same again,
// and can-utils' converters read it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/can_transport.h"
#include "platform/hrtime.h"
#include "platform/transport_internal.h"
#include "tests/devsim/sim_process.h"

namespace {

std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

std::string bus() { return env("FERRULE_CAN_TRANSPORT"); }

std::string temp(const std::string &name) {
    return env("FERRULE_VBUS_DIR") + "/" + std::to_string(getpid()) + "-" + name;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// A program run as a child, its standard output in a file (and its
// standard input from one, when given).
class Program {
public:
    Program(std::vector<std::string> argv, std::string out, std::string in = "",
            std::vector<std::string> env_add = {})
        : out_(std::move(out)) {
        pid_ = fork();
        if (pid_ != 0) return;
        const int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        if (!in.empty()) dup2(open(in.c_str(), O_RDONLY), 0);
        for (auto &e : env_add) putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status once it ended within `ms`, else -1 (then killed).
    int wait(int ms = 30000) {
        const int64_t end = plat_now_us() + int64_t(ms) * 1000;
        int st = 0;
        while (waitpid(pid_, &st, WNOHANG) != pid_) {
            if (plat_now_us() > end) return -1;
            plat_sleep_ms(5);
        }
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // Ends it as Ctrl-C would; its exit status.
    int interrupt() {
        kill(pid_, SIGTERM);
        return wait();
    }
    std::string output() const { return read_file(out_); }

private:
    pid_t pid_ = -1;
    std::string out_;
};

std::string tool() { return env("FERRULE_BIN") + "/ferrule-bus"; }

// Participants that ever joined the test's bus.
uint32_t joined() {
    const std::string name = bus().substr(bus().find(':') + 1);
    char path[4200];
    if (fcan_vbus_path(name.c_str(), path, sizeof path) != 0) return 0;
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return 0;
    uint32_t n = 0;
    if (pread(fd, &n, 4, VBUS_OFF_NEXT_SENDER) != 4) n = 0;
    close(fd);
    return n;
}

bool wait_joined(uint32_t count) {
    const int64_t end = plat_now_us() + 20000000;
    while (joined() < count)
        if (plat_now_us() > end) return false;
        else plat_sleep_ms(2);
    return true;
}

// The decoded column of `dump --decode` / `decode` lines (after the time).
std::vector<std::string> decoded(const std::string &text) {
    std::vector<std::string> out;
    for (const std::string &l : lines(text))
        if (l.size() > 15) out.push_back(l.substr(15));
    return out;
}

bool has_line(const std::string &text, const std::string &piece) {
    for (const std::string &l : lines(text))
        if (l.find(piece) != std::string::npos) return true;
    return false;
}

TEST(NetworkTools, MonitorDumpAndTheLogAgreeAboutTheNodes) {
    const std::string eds = FERRULE_SAMPLES "/demo-device.eds";
    fcan_port *port = fcan_open(nullptr, nullptr);
    ASSERT_NE(port, nullptr) << fcan_last_error();
    const uint32_t base = joined();
    Program monitor({tool(), "monitor", bus()}, temp("monitor.txt"));
    Program dump({tool(), "dump", bus(), "--decode"}, temp("decode.txt"));
    Program log({tool(), "dump", bus(), "--log"}, temp("trace.log"));
    ASSERT_TRUE(wait_joined(base + 3));

    SimProcess a, b, c;
    ASSERT_TRUE(a.start({eds, "--id", "2", "--heartbeat", "100"}));
    ASSERT_TRUE(b.start({eds, "--id", "3", "--heartbeat", "100"}));
    ASSERT_TRUE(c.start({eds, "--id", "4", "--heartbeat", "100", "--emergency", "300:0x4210"}));
    plat_sleep_ms(400);
    fcan_frame stop{};
    stop.id = 0x000;
    stop.len = 2;
    stop.data[0] = 0x02;
    stop.data[1] = 2;
    ASSERT_EQ(fcan_send(port, &stop), 0);
    plat_sleep_ms(300);
    b.stop(); // node 3 falls silent
    plat_sleep_ms(800);
    a.stop();
    c.stop();
    fcan_close(port);
    plat_sleep_ms(1000); // the last frames read, nodes 2 and 4 lost too
    ASSERT_EQ(monitor.interrupt(), 0);
    ASSERT_EQ(dump.interrupt(), 0);
    ASSERT_EQ(log.interrupt(), 0);

    // The monitor's events and its table at the end.
    const std::string mon = monitor.output();
    for (const char *piece : {"node 2: heard", "node 3: heard", "node 4: heard",
                              "node 2: STOPPED", "node 3: lost",
                              "node 4: EMCY 4210h device temperature [temperature], register "
                              "09h (generic, temperature), manufacturer 53 49 4D 00 04"})
        EXPECT_TRUE(has_line(mon, piece)) << piece << "\n" << mon;
    const std::vector<std::string> all = lines(mon);
    auto table_row = [&](const char *node) {
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->compare(0, 4, node) == 0) return *it;
        return std::string();
    };
    EXPECT_NE(table_row("   3").find("lost"), std::string::npos) << mon;
    const std::string four = table_row("   4");
    EXPECT_NE(four.find("4210h device temperature"), std::string::npos) << mon;
    EXPECT_NE(four.find("     1  "), std::string::npos) << "one emergency\n" << mon;

    // dump --decode shows the same.
    const std::string dec = dump.output();
    for (const char *piece :
         {"702  [1]  00", "boot-up node 2", "heartbeat node 3: PRE-OPERATIONAL", "NMT stop, node 2",
          "heartbeat node 2: STOPPED",
          "EMCY node 4: 4210h device temperature [temperature], register 09h (generic, "
          "temperature), manufacturer 53 49 4D 00 04"})
        EXPECT_TRUE(has_line(dec, piece)) << piece << "\n" << dec;

    // The log holds the same frames: decoded offline they read the same.
    const std::string logged = log.output();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(lines(logged)[0].find("(1"), 0u) << "seconds since the epoch";
    Program offline({tool(), "decode", temp("trace.log")}, temp("offline.txt"));
    ASSERT_EQ(offline.wait(), 0);
    EXPECT_EQ(decoded(offline.output()), decoded(dec));

    // python-can's player puts the log back onto the bus: decoded again.
    const size_t frames = lines(logged).size();
    if (FERRULE_PYTHON_PLAYER) {
        const uint32_t before = joined();
        Program replayed(
            {tool(), "dump", bus(), "--decode", "-n", std::to_string(frames), "-t", "60"},
            temp("replayed.txt"));
        ASSERT_TRUE(wait_joined(before + 1));
        Program player({"/usr/bin/python3", "-m", "can.player", "-i", "ferrule", "-c", bus(),
                        "--ignore-timestamps", temp("trace.log")},
                       temp("player.txt"), "",
                       {"PYTHONPATH=" FERRULE_PYTHON_PATH, "PYTHONDONTWRITEBYTECODE=1"});
        ASSERT_EQ(player.wait(60000), 0) << player.output();
        ASSERT_EQ(replayed.wait(60000), 0);
        EXPECT_EQ(decoded(replayed.output()), decoded(dec));
    }

    // can-utils' converters read the log line for line.
    Program asc({"log2asc", "-I", temp("trace.log"), bus()}, temp("trace.asc"));
    ASSERT_EQ(asc.wait(), 0);
    const std::string ascii = asc.output();
    EXPECT_TRUE(has_line(ascii, "704             Rx   d 1 7F")) << ascii;
    EXPECT_TRUE(has_line(ascii, "84              Rx   d 8 10 42 09 53 49 4D 00 04")) << ascii;
    Program longer({"log2long"}, temp("trace.long"), temp("trace.log"));
    ASSERT_EQ(longer.wait(), 0);
    EXPECT_EQ(lines(longer.output()).size(), frames);
}

TEST(NetworkTools, BadCommandLinesAndFiles) {
    const std::string bad_log = temp("bad.log"), junk_log = temp("junk.log");
    {
        std::ofstream o(bad_log);
        o << "(1.000000) can0 701#05\n(2.0) can0 701#5\n";
        std::ofstream j(junk_log);
        j << "(2.0) can0 701#5\n(2.0) can0 701##105\n";
    }
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"decode"}, 2},
        {{"decode", bad_log}, 0}, // the readable line is decoded, the other counted
        {{"decode", junk_log}, 1},
        {{"dump", "--decode", bus(), "-t", "0.1"}, 0}, // options before BUS
        {{"dump", "-n", "5", "-t", "0.1", bus(), "--log"}, 0},
        {{"send", "--bitrate", "x", bus(), "123#11"}, 2},
        {{"decode", temp("missing.log")}, 1},
        {{"dump", bus(), "--decode", "--log"}, 2},
        {{"monitor", bus(), "--consumer", "0"}, 2},
        {{"monitor", bus(), "-x"}, 2},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv{tool()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Program p(argv, temp("out.txt"));
        EXPECT_EQ(p.wait(), c.status) << c.args[0] << " " << c.args.back();
    }
}

// decode reads the file line by line: an unreadable line is named on
// standard error, the others decode, and a clock that went back shows as a
// negative time.
TEST(NetworkTools, DecodeSkipsLinesAndShowsTimeGoingBack) {
    const std::string log = temp("back.log"), err = temp("back.err");
    {
        std::ofstream o(log);
        o << "(2.000000) can0 705#05\n(1.500000) can0 705#7F\n(3.0) can0 123##1AA\n"
             "(3.100000) can0 20000040#0000000000000000\n(3.200000) can0 7E5#5100000000800000\n";
    }
    const std::string cmd = tool() + " decode " + log + " > " + temp("back.txt") + " 2> " + err;
    ASSERT_EQ(system(cmd.c_str()), 0);
    const std::vector<std::string> out = lines(read_file(temp("back.txt")));
    ASSERT_EQ(out.size(), 4u) << read_file(temp("back.txt"));
    EXPECT_EQ(out[1].substr(0, 13), "(  -0.500000)");
    EXPECT_NE(out[2].find("error frame: bus-off; controller bus-off"), std::string::npos) << out[2];
    EXPECT_NE(out[2].find("ERR 040"), std::string::npos) << out[2];
    EXPECT_NE(out[3].find("LSS fastscan 00000000h, all bits"), std::string::npos) << out[3];
    EXPECT_EQ(read_file(err),
              "ferrule-bus: " + log + ": 1 line skipped (first: line 3: CAN FD frames are not read)\n");
}

// On a terminal the monitor redraws at its fixed rate (four times a
// second), not after every frame of a busy bus.
TEST(NetworkTools, MonitorOnATerminalRedrawsAtAFixedRate) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    const uint32_t base = joined();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = open(slave.c_str(), O_RDWR);
        dup2(fd, 1);
        execl(tool().c_str(), tool().c_str(), "monitor", bus().c_str(), "-t", "2", nullptr);
        _exit(127);
    }
    ASSERT_TRUE(wait_joined(base + 1));
    // Heartbeats of three nodes, 3000 frames in about two seconds.
    Program gen({tool(), "gen", bus(), "-n", "3000", "-r", "1500", "-i", "705", "-l", "1"},
                temp("gen.txt"));
    std::string screen;
    char buf[4096];
    int status = 0;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) screen.append(buf, size_t(n));
        }
        if (waitpid(pid, &status, WNOHANG) == pid) break;
    }
    while (true) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) break;
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        screen.append(buf, size_t(n));
    }
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    size_t draws = 0;
    for (size_t at = 0; (at = screen.find("\033[H", at)) != std::string::npos; ++at) ++draws;
    EXPECT_GE(draws, 2u) << "the table is shown";
    EXPECT_LE(draws, 14u) << "2 s at 4 redraws a second, and the first and last";
    EXPECT_NE(screen.find("   5  "), std::string::npos);
}

} // namespace
