// The platform layer with real processes: participants in separate
// processes, writers killed while sending, the bus tool, and dynamic loading
// of real libraries.
#include "platform/can_transport.h"
#include "platform/dynlib.h"
#include "platform/hrtime.h"
#include "platform/transport_internal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

// Runs the bus and the library loader across real process boundaries. Participants are either
// forked copies that call the transport directly or programs started through Child, and they are
// judged by the frames received, the text printed and the exit status. Frames carry a counter and
// its complement, so a reader can check both wholeness and order. Where a test depends on who is
// listening, it polls the bus file's join counter, relative to a value taken beforehand, before it
// lets traffic start. Captured output is read to its end before the child is waited for, since
// waiting closes the pipe.
extern char **environ;

namespace {

// The null check matters because building a std::string from a null pointer is undefined
// behaviour.
std::string bin_dir() {
    const char *b = getenv("FERRULE_BIN");
    return b ? b : "";
}

double seconds_since(int64_t t0) {
    return double(plat_counter() - t0) / double(plat_counter_frequency());
}

// The counter fills bytes 0 to 3 and its complement bytes 4 to 7, so counter 1 is paired with
// 0xFFFFFFFE. A frame whose halves come from two different writes then fails intact(). Native byte
// order is enough, as both ends run on the same machine.
fcan_frame make(uint32_t id, uint32_t counter) {
    fcan_frame f{};
    f.id = id;
    f.len = 8;
    uint32_t inv = ~counter;
    memcpy(f.data, &counter, 4);
    memcpy(f.data + 4, &inv, 4);
    return f;
}

uint32_t counter_of(const fcan_frame &f) {
    uint32_t c;
    memcpy(&c, f.data, 4);
    return c;
}

bool intact(const fcan_frame &f) {
    uint32_t c, inv;
    memcpy(&c, f.data, 4);
    memcpy(&inv, f.data + 4, 4);
    return f.len == 8 && inv == ~c;
}

// Uses EXPECT because ASSERT can only be used in functions returning void. A null port is
// therefore still returned, and callers must check it.
fcan_port *open_bus(const std::string &name) {
    int err = 0;
    fcan_port *p = fcan_open(("vbus:" + name).c_str(), &err);
    EXPECT_NE(p, nullptr) << fcan_last_error();
    return p;
}

// Number of participants that ever joined the bus (the sender id counter).
uint32_t joined(const std::string &name) {
    // Reads the counter straight from the bus file, since opening a port would itself raise it. A
    // bus that does not exist yet, or a short read, counts as 0, so the function can be polled
    // before anyone has joined.
    char path[4200];
    if (fcan_vbus_path(name.c_str(), path, sizeof path) != 0) return 0;
    int fd = open(path, O_RDONLY);
    if (fd < 0) return 0;
    uint32_t n = 0;
    if (pread(fd, &n, 4, VBUS_OFF_NEXT_SENDER) != 4) n = 0;
    close(fd);
    return n;
}

// The counter covers everyone who ever joined, so callers pass an earlier reading plus the number
// they expect. Gives up after 20 seconds and leaves the failure to the caller's assertion.
bool wait_joined(const std::string &name, uint32_t count) {
    int64_t t0 = plat_counter();
    while (joined(name) < count) {
        if (seconds_since(t0) > 20) return false;
        plat_sleep_ms(2);
    }
    return true;
}

// A child process started from a program file, optionally with its output
// in a pipe.
struct Child {
    // Set to -1 again once wait() has reaped the process.
    pid_t pid = -1;
    // Read end of the pipe on the child's standard output, or -1 when nothing is captured.
    int out = -1;

    // The child gets this process's environment, except that entries in extra_env replace
    // variables of the same name and an inherited LD_LIBRARY_PATH is dropped. A test that passes
    // no loader path thus really runs without one.
    static Child spawn(const std::vector<std::string> &args, bool capture = false,
                       const std::vector<std::string> &extra_env = {}) {
        Child c;
        std::vector<char *> argv;
        // These pointers borrow from args, which outlives the posix_spawn call. The cast is there
        // because the argument array is declared with non-const strings.
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> envs;
        for (char **e = environ; *e; ++e) {
            std::string var = *e;
            bool replaced = false;
            // Compares the name including its '=', so an entry for PATH= does not replace a
            // variable such as PATH_EXTRA=.
            for (auto &x : extra_env)
                replaced |= var.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
            if (!replaced && var.rfind("LD_LIBRARY_PATH=", 0) != 0) envs.push_back(var);
        }
        for (auto &e : extra_env) envs.push_back(e);
        std::vector<char *> envp;
        // Pointers are taken only once envs is complete. A later push_back could move the strings
        // and leave them dangling.
        for (auto &e : envs) envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        int fds[2] = {-1, -1};
        if (capture) {
            // Close-on-exec keeps both pipe ends out of the started program. The copy that dup2
            // places on descriptor 1 does not inherit the flag, so standard output stays open.
            EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        }
        EXPECT_EQ(posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0)
            << args[0];
        posix_spawn_file_actions_destroy(&fa);
        if (capture) {
            // While the parent held this write end, read_all() would never see end of file.
            close(fds[1]);
            c.out = fds[0];
        }
        return c;
    }

    // Reads the output until end of file (or `timeout_s`).
    std::string read_all(double timeout_s = 30) {
        std::string text;
        int64_t t0 = plat_counter();
        char buf[4096];
        // Polling in steps of 100 ms lets the time limit be checked even when the child prints
        // nothing. Without a captured pipe the loop is skipped and the text stays empty.
        while (out >= 0 && seconds_since(t0) < timeout_s) {
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, size_t(n));
        }
        return text;
    }

    // Exit status, or -1 when the process did not end within `timeout_s`
    // (it is then killed), or 128+signal.
    int wait(double timeout_s = 30) {
        // Call this once per child, and after read_all(): the pipe is closed here, and pid becomes
        // -1, which waitpid takes to mean any child.
        int64_t t0 = plat_counter();
        int status = 0;
        for (;;) {
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) break;
            if (seconds_since(t0) > timeout_s) {
                kill(pid, SIGKILL);
                // Blocking is fine after SIGKILL, and this call collects the process so that no
                // zombie remains.
                waitpid(pid, &status, 0);
                pid = -1;
                return -1;
            }
            plat_sleep_ms(5);
        }
        pid = -1;
        if (out >= 0) close(out), out = -1;
        // A child ended by SIGINT (2) gives 130 and one ended by SIGKILL (9) gives 137, so neither
        // is mistaken for a clean 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

std::string bus_tool() { return bin_dir() + "/ferrule-bus"; }

} // namespace

TEST(VirtualBusProcesses, ThreeSendersOneOrderForEveryone) {
    const std::string bus = "three_procs";
    const int per_sender = 3000;
    fcan_port *observer = open_bus(bus);
    ASSERT_NE(observer, nullptr);
    // Taken after the observer has joined, so that base + 3 means exactly the three children.
    const uint32_t base = joined(bus);
    int go[2], results[3][2];
    ASSERT_EQ(pipe(go), 0);
    pid_t pids[3];
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(pipe(results[k]), 0);
        pids[k] = fork();
        ASSERT_GE(pids[k], 0);
        if (pids[k] == 0) {
            // Child k: join, wait for the start, send while receiving, then
            // report everything it received as (id, counter) pairs.
            close(go[1]);
            int err;
            fcan_port *p = fcan_open(("vbus:" + bus).c_str(), &err);
            char c;
            // No byte is ever written to this pipe. The read returns 0 only when the last write
            // end is closed, which releases all children together. They leave through _exit so
            // that the test framework's exit handlers and buffered output do not run a second
            // time.
            if (p == nullptr || read(go[0], &c, 1) != 0) _exit(3);
            std::vector<uint32_t> seen;
            int sent = 0, got = 0;
            int64_t t0 = plat_counter();
            // A participant does not receive its own frames, so each child expects 2 * 3000 = 6000
            // from the other two. The 60 second limit turns a lost frame into a failed comparison
            // instead of a hang.
            while ((sent < per_sender || got < 2 * per_sender) && seconds_since(t0) < 60) {
                if (sent < per_sender) {
                    fcan_frame f = make(0x100 + uint32_t(k), uint32_t(sent));
                    // The counter advances only on success, so a refused frame is tried again with
                    // the same number and leaves no gap.
                    if (fcan_send(p, &f) == 0) ++sent;
                }
                fcan_frame f;
                while (fcan_recv(p, &f) == 1) {
                    seen.push_back(f.id);
                    seen.push_back(counter_of(f));
                    ++got;
                }
                if (sent == per_sender && got < 2 * per_sender) fcan_wait(p, 100000);
            }
            if (fcan_overrun(p) != 0) _exit(4);
            const char *at = reinterpret_cast<const char *>(seen.data());
            size_t left = seen.size() * 4;
            // A pipe may accept only part of the data. A full report is 6000 pairs of 4-byte
            // words, 48000 bytes.
            while (left > 0) {
                ssize_t n = write(results[k][1], at, left);
                if (n <= 0) _exit(5);
                at += n;
                left -= size_t(n);
            }
            _exit(0);
        }
        // Closing the parent's copy lets the read loop below reach end of file, and keeps children
        // forked later from inheriting it.
        close(results[k][1]);
    }
    close(go[0]);
    // All three must be on the bus before the first frame goes out, or a late one would miss
    // frames and its sequence would not match.
    ASSERT_TRUE(wait_joined(bus, base + 3));
    close(go[1]); // start

    std::vector<std::vector<uint32_t>> seen(3);
    for (int k = 0; k < 3; ++k) {
        char buf[65536];
        ssize_t n;
        std::string raw;
        while ((n = read(results[k][0], buf, sizeof buf)) > 0) raw.append(buf, size_t(n));
        close(results[k][0]);
        seen[k].resize(raw.size() / 4);
        memcpy(seen[k].data(), raw.data(), seen[k].size() * 4);
        int status;
        ASSERT_EQ(waitpid(pids[k], &status, 0), pids[k]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "participant " << k << " status " << status;
    }
    // The observer saw every frame; each participant saw exactly the
    // observer's sequence without its own frames.
    std::vector<uint32_t> all;
    // The observer has read nothing until now, so the bus must hold all 9000 frames for it. The
    // overrun check below confirms that none were dropped.
    fcan_frame f;
    while (fcan_recv(observer, &f) == 1) {
        ASSERT_TRUE(intact(f));
        all.push_back(f.id);
        all.push_back(counter_of(f));
    }
    EXPECT_EQ(fcan_overrun(observer), 0u);
    ASSERT_EQ(all.size(), size_t(3 * per_sender * 2));
    // A missing key starts at 0, so each sender's first frame must carry counter 0 and the
    // following ones 1, 2 and so on without a gap.
    std::map<uint32_t, uint32_t> next;
    for (size_t i = 0; i < all.size(); i += 2)
        ASSERT_EQ(all[i + 1], next[all[i]]++) << "frames of one sender out of order";
    for (int k = 0; k < 3; ++k) {
        // Removing the child's own id from the observer's list must give the child's list exactly,
        // which shows that everyone saw the same interleaving and not just the same frames.
        std::vector<uint32_t> expect;
        for (size_t i = 0; i < all.size(); i += 2)
            if (all[i] != 0x100u + uint32_t(k)) {
                expect.push_back(all[i]);
                expect.push_back(all[i + 1]);
            }
        EXPECT_TRUE(seen[k] == expect)
            << "participant " << k << " saw " << seen[k].size() / 2 << " frames";
    }
    fcan_close(observer);
}

// The reader stays idle while gen runs to its end, then drains the bus. The first case fits
// completely; the second overflows, and only the newest VBUS_KEEP frames may remain.
TEST(VirtualBusProcesses, SleepingReaderKeepsTheNewestFrames) {
    const std::string bus = "sleeper";
    fcan_port *reader = open_bus(bus);
    ASSERT_NE(reader, nullptr);
    struct Case {
        uint32_t frames;
        uint32_t kept;
    };
    for (const Case c : {Case{20000, 20000}, Case{50000, VBUS_KEEP(VBUS_SLOT_COUNT)}}) {
        Child gen = Child::spawn(
            {bus_tool(), "gen", bus, "-n", std::to_string(c.frames), "-r", "0", "-l", "8"});
        ASSERT_EQ(gen.wait(60), 0);
        std::vector<uint64_t> got;
        fcan_frame f;
        while (fcan_recv(reader, &f) == 1) {
            uint64_t n;
            // The test relies on gen filling the 8 data bytes with a running 64-bit number that
            // starts at 0.
            memcpy(&n, f.data, 8);
            got.push_back(n);
        }
        ASSERT_EQ(got.size(), c.kept);
        EXPECT_GE(got.size(), 16384u);
        // The reader stays open over both cases, but the first loses nothing, so the second count
        // is simply its own 50000 minus the frames kept.
        EXPECT_EQ(fcan_overrun(reader), uint64_t(c.frames - c.kept));
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], c.frames - c.kept + i) << "the newest frames, in order";
    }
    fcan_close(reader);
}

// Each of the 20 rounds kills a process that does nothing but send, then checks that what it left
// behind is whole and that a surviving participant can still send.
TEST(VirtualBusProcesses, WriterKilledWhileSendingLeavesTheBusUsable) {
    const std::string bus = "killed";
    fcan_port *reader = open_bus(bus);
    fcan_port *other = open_bus(bus);
    ASSERT_TRUE(reader && other);
    uint64_t frames = 0, lost = 0;
    for (int round = 0; round < 20; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int err;
            fcan_port *p = fcan_open(("vbus:" + bus).c_str(), &err);
            if (p == nullptr) _exit(3);
            for (uint32_t n = 0;; ++n) {
                fcan_frame f = make(0x300, n);
                fcan_send(p, &f);
            }
        }
        // Let it run into its stride, then kill it at some moment.
        ASSERT_EQ(fcan_wait(reader, 10000000), 1);
        // Delays of 0 to 3 ms vary the point in the send at which the kill lands.
        plat_sleep_ms(uint32_t(round % 4));
        kill(pid, SIGKILL);
        int status;
        // Once the writer is reaped no more frames can arrive, so the drain below is complete and
        // the next frame must be the hello.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);

        // Everything that arrived is whole and in order.
        fcan_frame f;
        // Starts at -1 in a signed 64-bit type so that counter 0 passes. Only growth is required,
        // not steps of one, because a slow reader may have lost frames in between.
        int64_t last = -1;
        while (fcan_recv(reader, &f) == 1) {
            ASSERT_EQ(f.id, 0x300u);
            ASSERT_TRUE(intact(f)) << "torn frame";
            ASSERT_GT(int64_t(counter_of(f)), last);
            last = counter_of(f);
            ++frames;
        }
        lost += fcan_overrun(reader);

        // The others go on at once.
        int64_t t0 = plat_counter();
        // Carries the round number, so a greeting from an earlier round cannot pass for this one.
        fcan_frame hello = make(0x7AB, uint32_t(round));
        ASSERT_EQ(fcan_send(other, &hello), 0);
        EXPECT_LT(seconds_since(t0), 0.9) << "the lock was not given back";
        ASSERT_EQ(fcan_wait(reader, 5000000), 1);
        ASSERT_EQ(fcan_recv(reader, &f), 1);
        EXPECT_EQ(f.id, 0x7ABu);
        EXPECT_EQ(counter_of(f), uint32_t(round));
    }
    EXPECT_GT(frames, 0u);
    RecordProperty("frames_from_killed_writers", std::to_string(frames));
    RecordProperty("frames_lost_by_slow_reader", std::to_string(lost));
    fcan_close(reader);
    fcan_close(other);
}

TEST(VirtualBusProcesses, WaitWakesOnAFrameFromAnotherProcess) {
    const std::string bus = "wakeup";
    fcan_port *p = open_bus(bus);
    ASSERT_NE(p, nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int err;
        fcan_port *q = fcan_open(("vbus:" + bus).c_str(), &err);
        plat_sleep_ms(200);
        fcan_frame f = make(0x181, 1);
        _exit(q && fcan_send(q, &f) == 0 ? 0 : 3);
    }
    int64_t t0 = plat_counter();
    // A time-out too long to add to the clock is as good as forever.
    EXPECT_EQ(fcan_wait(p, INT64_MAX), 1);
    double dt = seconds_since(t0);
    // The child sleeps 200 ms before it sends. The bound is lower because its sleep may begin
    // before the parent takes t0.
    EXPECT_GE(dt, 0.15);
    EXPECT_LT(dt, 5.0);
    fcan_frame f;
    EXPECT_EQ(fcan_recv(p, &f), 1);
    EXPECT_EQ(f.id, 0x181u);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    // And a wait with nothing coming ends on time.
    t0 = plat_counter();
    // The time-out is in microseconds: 100000 is 0.1 s, and running out of time returns 0 rather
    // than an error.
    EXPECT_EQ(fcan_wait(p, 100000), 0);
    dt = seconds_since(t0);
    EXPECT_GE(dt, 0.095);
    EXPECT_LT(dt, 1.0);
    fcan_close(p);
}

TEST(BusTool, DumpShowsWhatSendSends) {
    const std::string bus = "tool_dump";
    const uint32_t base = joined(bus);
    Child dump = Child::spawn({bus_tool(), "dump", "vbus:" + bus, "-n", "5"}, true);
    // dump must be listening before send starts. It then ends by itself after the five frames.
    ASSERT_TRUE(wait_joined(bus, base + 1));
    Child send = Child::spawn(
        {bus_tool(), "send", bus, "181#1234", "701#R", "701#R8", "1ABCDEF0#00.11.22", "7FF#"});
    EXPECT_EQ(send.wait(), 0);
    std::string out = dump.read_all();
    EXPECT_EQ(dump.wait(), 0);
    // Checks the form of the time stamp, with six decimals, and captures only the frame text, as
    // the times differ from run to run.
    const std::regex line(R"(\(\s*\d+\.\d{6}\)  (.*))");
    std::vector<std::string> frames;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        std::string l = out.substr(at, nl - at);
        std::smatch m;
        EXPECT_TRUE(std::regex_match(l, m, line)) << l;
        frames.push_back(m[1]);
        at = nl == std::string::npos ? out.size() : nl + 1;
    }
    // Dots between data bytes are accepted on input but not printed. 701#R8 is a remote frame, so
    // it shows a length of 8 and no data.
    EXPECT_EQ(frames, (std::vector<std::string>{"181  [2]  12 34", "701  [0]  R", "701  [8]  R",
                                                "1ABCDEF0  [3]  00 11 22", "7FF  [0]"}));
}

// send and gen at a bit rate reach only a participant at that rate.
TEST(BusTool, SendAndGenAtABitRate) {
    const std::string bus = "tool_rate";
    int err = 0;
    fcan_port *p = fcan_open(("vbus:" + bus).c_str(), &err);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(fcan_set_bitrate(p, 125000), 0);
    // Each tool is waited for before the next starts. That fixes the order of the ids and lets the
    // loop below read without waiting.
    EXPECT_EQ(Child::spawn({bus_tool(), "send", bus, "--bitrate", "250000", "100#"}).wait(), 0);
    EXPECT_EQ(Child::spawn({bus_tool(), "send", bus, "--bitrate", "125000", "200#"}).wait(), 0);
    EXPECT_EQ(Child::spawn({bus_tool(), "gen", bus, "-n", "2", "-i", "300", "--bitrate", "250000"})
                  .wait(),
              0);
    EXPECT_EQ(Child::spawn({bus_tool(), "gen", bus, "--bitrate", "125000", "-n", "2", "-i", "301"})
                  .wait(),
              0);
    EXPECT_EQ(Child::spawn({bus_tool(), "send", bus, "7FF#"}).wait(), 0); // no rate: heard
    std::vector<uint32_t> ids;
    fcan_frame f;
    while (fcan_recv(p, &f) == 1) ids.push_back(f.id);
    // 0x100 and 0x300 were sent at 250000 and must be absent. 0x301 appears twice because of -n 2.
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x200, 0x301, 0x301, 0x7FF}));
    fcan_close(p);
}

TEST(BusTool, CtrlCEndsDumpAndGenCleanly) {
    const std::string bus = "tool_stop";
    const uint32_t base = joined(bus);
    Child dump = Child::spawn({bus_tool(), "dump", bus}, true);
    Child gen = Child::spawn({bus_tool(), "gen", bus, "-n", "0", "-r", "2000"});
    ASSERT_TRUE(wait_joined(bus, base + 2));
    plat_sleep_ms(200);
    // gen is stopped first, while dump is still listening. An exit status of 0 instead of 130
    // shows that the signal was handled.
    kill(gen.pid, SIGINT);
    EXPECT_EQ(gen.wait(10), 0);
    kill(dump.pid, SIGINT);
    std::string out = dump.read_all(10);
    EXPECT_EQ(dump.wait(10), 0);
    // gen may have started before dump joined: look for any of its frames.
    EXPECT_NE(out.find("123  [8]  "), std::string::npos) << out.substr(0, 200);
    // Must stop the test here, since back() on an empty string is undefined. The final newline
    // shows that the interrupted dump did not cut a line short.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
}

TEST(BusTool, RefusesBadInput) {
    // Status 2 goes with arguments that cannot be accepted, such as 800, which exceeds the 11-bit
    // maximum 7FF, or an odd number of data digits. Status 1 goes with well-formed requests whose
    // bus cannot be opened.
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"send", "tool_bad", "800#11"}, 2},
        {{"send", "tool_bad", "181#123"}, 2},
        {{"send", "tool_bad"}, 2},
        {{"send", "../etc", "181#11"}, 1},
        {{"send", "socketcan:nosuchcan", "181#11"}, 1},
        {{"gen", "tool_bad", "-l", "9"}, 2},
        {{"gen", "tool_bad", "--bitrate", "0"}, 2},
        {{"send", "tool_bad", "--bitrate", "1000001", "181#11"}, 2},
        {{"send", "tool_bad", "--bitrate"}, 2},
        {{"dump", "tool_bad", "-n", "x"}, 2},
        {{"frobnicate", "tool_bad"}, 2},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{bus_tool()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Child t = Child::spawn(args);
        EXPECT_EQ(t.wait(), c.status) << c.args[0] << " " << c.args[1];
    }
    Child help = Child::spawn({bus_tool(), "--help"}, true);
    EXPECT_NE(help.read_all().find("Usage: ferrule-bus"), std::string::npos);
    EXPECT_EQ(help.wait(), 0);
}

// ---- dynamic libraries ----------------------------------------------------

TEST(DynamicLibraries, ErrorNumbers) {
    const std::string dl = PLATTEST_DL_DIR;
    int err = 0;
    EXPECT_EQ(plat_lib_open("plattest_not_there", nullptr, &err), nullptr);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(plat_lib_open((dl + "/none/libx.so").c_str(), nullptr, &err), nullptr);
    EXPECT_EQ(err, ENOENT);
    char path[4096];
    EXPECT_EQ(plat_lib_find("plattest_not_there", nullptr, path, sizeof path), ENOENT);

    void *lib = plat_lib_open((dl + "/path/libplattest_probe.so").c_str(), nullptr, &err);
    ASSERT_NE(lib, nullptr) << plat_lib_last_error();
    // err still held ENOENT from the calls above, so this shows that success resets it.
    EXPECT_EQ(err, 0);
    EXPECT_NE(plat_lib_symbol(lib, "probe_variant", &err), nullptr);
    EXPECT_EQ(plat_lib_symbol(lib, "no_such_entry", &err), nullptr);
    EXPECT_EQ(err, PLAT_ERR_NO_ENTRY);
    EXPECT_EQ(PLAT_ERR_NO_ENTRY, ENOSYS);
    EXPECT_EQ(plat_lib_close(lib), 0);

    // Found but not loadable: not an ELF object; a needed library missing.
    const std::string tmp = dl + "/tmp";
    // The result is ignored because the directory may remain from an earlier run. If it is really
    // missing, the fopen below fails.
    mkdir(tmp.c_str(), 0755);
    const std::string bogus = tmp + "/libplattest_bogus.so";
    FILE *f = fopen(bogus.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("this is not a library\n", f);
    fclose(f);
    EXPECT_EQ(plat_lib_open(bogus.c_str(), nullptr, &err), nullptr);
    EXPECT_EQ(err, ENOEXEC);
    EXPECT_NE(std::string(plat_lib_last_error()).find("libplattest_bogus.so"), std::string::npos);
    const std::string needy = tmp + "/libplattest_needy.so";
    // The copy is moved away from its neighbours so that the probe library it needs cannot be
    // found beside it.
    ASSERT_EQ(system(("cp " + dl + "/beside/libplattest_needy.so " + needy).c_str()), 0);
    EXPECT_EQ(plat_lib_open(needy.c_str(), nullptr, &err), nullptr);
    // A missing dependency gets its own number, distinct from the ENOENT given when the requested
    // library itself is absent.
    EXPECT_EQ(err, ELIBACC) << plat_lib_last_error();

    // A path that does not fit is reported.
    char small[8];
    EXPECT_EQ(
        plat_lib_find((dl + "/path/libplattest_probe.so").c_str(), nullptr, small, sizeof small),
        ENAMETOOLONG);
}

TEST(DynamicLibraries, BesideTheAskingLibraryBeforeTheLoaderPath) {
    const std::string dl = PLATTEST_DL_DIR;
    const std::string helper = dl + "/bin/plattest_dl_helper";
    const std::string ld_path = "LD_LIBRARY_PATH=" + dl + "/path";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string expect;
    };
    // The helper prints the variant, the path found and the error number. The last case expects
    // "none - 2": nothing loaded, no path, and ENOENT, which is 2 on Linux.
    const Case cases[] = {
        // Anchored on a library that has a copy beside it: that copy wins.
        {{helper, "anchor", dl + "/beside/libplattest_anchor.so"},
         {ld_path},
         "beside " + dl + "/beside/libplattest_probe.so 0\n"},
        // Anchored on the program, which has none beside it: the loader path.
        {{helper, "main"}, {ld_path}, "path " + dl + "/path/libplattest_probe.so 0\n"},
        {{helper, "main"}, {}, "none - 2\n"},
    };
    for (const auto &c : cases) {
        Child h = Child::spawn(c.args, true, c.env);
        EXPECT_EQ(h.read_all(), c.expect) << c.args[1];
        EXPECT_EQ(h.wait(), 0);
    }
}
