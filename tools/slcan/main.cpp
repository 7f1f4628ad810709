/* ferrule-slcan: a serial CAN adapter of the slcan (Lawicel) kind, emulated
 * on a pseudo-terminal.  The host side is the pty's slave end: the kernel's
 * slcan driver attached to it (--attach, or slcand/ldattach), or any program
 * that speaks the protocol.  The "wire" behind the adapter is a ferrule CAN
 * transport (--peer), so a simulated device can live behind it.  Bus states
 * and error frames are raised on command, in the report syntax that Linux's
 * slcan driver reads:
 *   sSRRRTTT   state: S = a(ctive), w(arning), p(assive), b(us-off),
 *              RRR and TTT the receive and transmit error counters
 *   eNXX...    N error letters: a ACK, b bit-0, B bit-1, c CRC, f form,
 *              o receive overrun, O transmit overrun, s stuff
 * Frames: tIIILDD.. (standard), TIIIIIIIILDD.. (extended), rIIIL/RIIIIIIIIL
 * (remote requests), each ended by CR. */
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/can_transport.h"
#include "platform/text.h"
#include "platform/frame_text.h"
#include "tools/tool.h"

namespace {

// The help text goes to stdout for --help and to stderr after a wrong argument. The default
// counters and error letters it lists repeat the table and the letter filter in control_command,
// so a change there belongs here too.
const char *kUsage =
    "Usage: ferrule-slcan [OPTIONS]\n"
    "\n"
    "Emulates a serial CAN adapter that speaks the slcan (Lawicel) protocol on a\n"
    "pseudo-terminal.  Prints the pseudo-terminal's path (\"pty PATH\"), with\n"
    "--attach the CAN interface the kernel made (\"attached can0\"), then\n"
    "\"ready\"; then one line per command from the host (\"host: S4 125000\",\n"
    "\"host: O\", \"host: frame 123#11\").  Runs until it is interrupted\n"
    "(SIGINT/SIGTERM) or reads \"quit\".\n"
    "\n"
    "Options:\n"
    "  --attach          put the kernel's slcan line discipline on the\n"
    "                    pseudo-terminal (Linux, needs CAP_NET_ADMIN), which\n"
    "                    creates a CAN network interface\n"
    "  --link PATH       also make PATH a symbolic link to the pseudo-terminal\n"
    "                    (removed at exit), for slcand or ldattach\n"
    "  --peer TRANSPORT  the bus behind the adapter: frames the host sends go\n"
    "                    out there while the channel is open, frames from there\n"
    "                    go to the host; the host's S command sets its bit rate\n"
    "                    (vbus:NAME or socketcan:IF; default: no bus)\n"
    "  --control PATH    read commands from this FIFO (made if missing) instead\n"
    "                    of standard input\n"
    "  -h, --help        this text\n"
    "  --version         the program's version\n"
    "\n"
    "Commands (one per line):\n"
    "  state active|warning|passive|bus-off [RX TX]\n"
    "                    report a bus state with error counters (defaults:\n"
    "                    0 0, 0 96, 0 128, 0 255)\n"
    "  error LETTERS     report an error frame: a ACK, b bit-0, B bit-1, c CRC,\n"
    "                    f form, o receive overrun, O transmit overrun, s stuff\n"
    "  frame ID#DATA     a frame from the bus to the host (ferrule-bus notation)\n"
    "  quit              end\n"
    "\n"
    "Exit status: 0 after a signal or quit, 1 when the pseudo-terminal, the\n"
    "line discipline or the peer cannot be set up, 2 wrong command line.\n";

constexpr const char *kProgram = "ferrule-slcan";

// Lawicel's S0..S8 in bit/s.
constexpr uint32_t kLawicelRates[9] = {10000,  20000,  50000,  100000, 125000,
                                       250000, 500000, 800000, 1000000};

// The kernel's line discipline number of slcan (linux/tty.h).
constexpr int kLdiscSlcan = 17;

// The handler only sets this flag, and the main loop tests it before each poll, so all cleanup
// runs in main and not in signal context.
volatile sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

// Shared by two threads: main serves the host and the control commands, while peer_reader carries
// bus frames to the host. master and peer are set before the reader starts and stay fixed until it
// has been joined.
struct Adapter {
    int master = -1;
    fcan_port *peer = nullptr;
    // Not recursive, and to_host takes it itself, so a caller must let go of it before calling
    // to_host or it deadlocks.
    std::mutex lock; // the pty writes and the peer's send/receive
    // Set and cleared by the host's O/L and C commands on the main thread and read by peer_reader,
    // hence atomic.
    std::atomic<bool> open{false};
    // Tells peer_reader to end; main sets it before interrupting the reader's wait.
    std::atomic<bool> done{false};
};

// `fmt` must hold exactly one %s. Text from the host goes in as the argument, so a percent sign in
// it is printed as it is. The flush lets a program reading through a pipe see each line at once.
void say(const char *fmt, const std::string &text) {
    std::printf(fmt, text.c_str());
    std::fflush(stdout);
}

// Writes `text` to the host side whole (the pty may take it in parts).
void to_host(Adapter &a, const std::string &text) {
    // Held until the whole text is out, so an answer from main and a frame from peer_reader cannot
    // mix their bytes.
    std::lock_guard<std::mutex> hold(a.lock);
    size_t off = 0;
    while (off < text.size()) {
        const ssize_t n = write(a.master, text.data() + off, text.size() - off);
        if (n > 0) {
            off += size_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            // The master is non-blocking, so a full pty gives EAGAIN. Waiting up to 100 ms for
            // room before the next try avoids a busy loop.
            pollfd p{a.master, POLLOUT, 0};
            poll(&p, 1, 100);
        } else if (n < 0 && errno != EINTR) {
            // On any other error the rest of the text is dropped and the caller is not told. EINTR
            // falls through and the write is tried again.
            return;
        }
    }
}

// Builds the line decode reads, plus the closing CR: standard id 0x123 with the one byte 0x11
// becomes "t123111", that is t, 123, length 1, data 11. Extended ids are padded to eight digits.
std::string encode(const fcan_frame &f) {
    char buf[40];
    const bool ext = (f.flags & FCAN_FLAG_EFF) != 0, rtr = (f.flags & FCAN_FLAG_RTR) != 0;
    int n =
        std::snprintf(buf, sizeof buf, ext ? "%c%08X%u" : "%c%03X%u",
                      ext ? (rtr ? 'R' : 'T') : (rtr ? 'r' : 't'), unsigned(f.id), unsigned(f.len));
    // A remote request keeps its length digit but carries no data bytes.
    for (unsigned i = 0; !rtr && i < f.len; ++i)
        n += std::snprintf(buf + n, sizeof buf - size_t(n), "%02X", f.data[i]);
    return std::string(buf, size_t(n)) + "\r";
}

// Hex digits text[at..at+count) as a number; false for a non-digit.
bool hex_field(const std::string &text, size_t at, size_t count, uint32_t &v) {
    // Checked first so that a command cut short is refused and not read past its end.
    if (at + count > text.size()) return false;
    v = 0;
    for (size_t i = at; i < at + count; ++i) {
        const int d = plat_hex_digit(text[i]);
        if (d < 0) return false;
        // Each digit shifts the earlier ones up by four bits: "123" gives 0x1, 0x12, 0x123. Eight
        // digits, the most any caller asks for, just fill the 32 bits.
        v = v << 4 | uint32_t(d);
    }
    return true;
}

// A frame command from the host (t, T, r, R); false when malformed.
bool decode(const std::string &cmd, fcan_frame &f) {
    // `cmd` must not be empty and comes without its CR. The frame is cleared first, so data bytes
    // beyond the length are zero.
    f = fcan_frame{};
    const char c = cmd[0];
    const bool ext = c == 'T' || c == 'R';
    const size_t idlen = ext ? 8 : 3;
    uint32_t id, len;
    // The length is a single hex digit, so 9 to F parse as numbers and have to be turned down by
    // the test against 8.
    if (!hex_field(cmd, 1, idlen, id) || !hex_field(cmd, 1 + idlen, 1, len) || len > 8)
        return false;
    f.id = id;
    f.len = uint8_t(len);
    f.flags = uint8_t((ext ? FCAN_FLAG_EFF : 0) | (c == 'r' || c == 'R' ? FCAN_FLAG_RTR : 0));
    // The total length must match exactly, so trailing characters make a command malformed. For
    // "t1232AABB" the id takes 3 digits and the length is 2, so the size must be 2 + 3 + 2 * 2 =
    // 9. A remote request ends right after its length digit.
    if (f.flags & FCAN_FLAG_RTR) return cmd.size() == 2 + idlen;
    if (cmd.size() != 2 + idlen + 2 * len) return false;
    for (uint32_t i = 0; i < len; ++i) {
        uint32_t b;
        if (!hex_field(cmd, 2 + idlen + 2 * i, 2, b)) return false;
        f.data[i] = uint8_t(b);
    }
    return true;
}

// One command from the host; returns the adapter's answer (CR for done,
// BEL for refused, as the protocol has it).
std::string host_command(Adapter &a, const std::string &cmd) {
    // Commands are logged and acted on here, but the answer is only returned; main sends it. A
    // `break` out of the switch leads to the refusal at the end.
    if (cmd.empty()) return "\r";
    switch (cmd[0]) {
        case 'S': {
            // The range test also guards the table index: only S0 to S8 pass, and S4 picks entry
            // 4, 125000.
            if (cmd.size() != 2 || cmd[1] < '0' || cmd[1] > '8') break;
            const uint32_t rate = kLawicelRates[cmd[1] - '0'];
            say("host: %s", cmd + " " + std::to_string(rate) + "\n");
            if (a.peer) {
                // The reader thread uses the same port for receiving, so the rate is changed under
                // the lock.
                std::lock_guard<std::mutex> hold(a.lock);
                fcan_set_bitrate(a.peer, rate);
            }
            return "\r";
        }
        case 'O':
        case 'L':
            say("host: %s\n", cmd);
            // O and L have the same effect here: frames flow both ways from now on.
            a.open = true;
            return "\r";
        case 'C':
            say("host: %s\n", cmd);
            a.open = false;
            return "\r";
        // The fixed replies from here to F change no state and print no log line.
        case 'V': return "V1013\r";
        case 'v': return "v1013\r";
        case 'N': return "NF001\r";
        case 'F': return "F00\r";
        case 't':
        case 'T':
        case 'r':
        case 'R': {
            fcan_frame f;
            if (!decode(cmd, f)) break;
            char text[96];
            say("host: frame %s\n", frame_format(&f, text, sizeof text));
            // Tested after the log line, so a frame sent while the channel is closed shows up
            // twice: once as a frame and once as refused.
            if (!a.open) break;
            if (a.peer) {
                std::lock_guard<std::mutex> hold(a.lock);
                fcan_send(a.peer, &f);
            }
            // The answer tells the frame kinds apart: z for standard ids, Z for extended ones.
            return cmd[0] == 't' || cmd[0] == 'r' ? "z\r" : "Z\r";
        }
        // Unknown commands are logged and accepted with a CR; BEL is kept for a malformed S or
        // frame command and for frames on a closed channel.
        default: say("host: %s\n", cmd); return "\r";
    }
    say("host: refused %s\n", cmd);
    return "\a";
}

// Frames from the bus behind the adapter go to the host while it is open.
void peer_reader(Adapter *a) {
    while (!a->done) {
        // Waits without a time limit and without the lock; holding it here would block main's
        // sends and writes until a bus frame came in.
        const int r = fcan_wait(a->peer, -1);
        // An interrupted wait goes back to the test of `done`. Any other failure ends this thread,
        // while main goes on serving the host.
        if (r < 0 && r != -EINTR) return;
        // One wake-up may stand for several frames, so the port is emptied before the next wait.
        for (;;) {
            fcan_frame f;
            int got;
            {
                // The inner block releases the lock before to_host below takes it again.
                std::lock_guard<std::mutex> hold(a->lock);
                got = fcan_recv(a->peer, &f);
            }
            if (got != 1) break;
            // Frames that arrive while the channel is closed are still received, then dropped, so
            // the host does not get old ones after opening.
            if (a->open) to_host(*a, encode(f));
        }
    }
}

// A control command; false for "quit".
bool control_command(Adapter &a, const std::string &line) {
    char word[32] = "", arg[64] = "";
    unsigned rx = 0, tx = 0;
    // The widths leave room for the terminating zero in `word` and `arg`. The count in `n` tells
    // which fields were given; a blank line gives less than 1 and is ignored.
    const int n = std::sscanf(line.c_str(), "%31s %63s %u %u", word, arg, &rx, &tx);
    if (n < 1) return true;
    const std::string w = word, s = arg;
    if (w == "quit") return false;
    if (w == "state") {
        static const struct {
            const char *name;
            char letter;
            unsigned tx;
        } states[] = {
            {"active", 'a', 0}, {"warning", 'w', 96}, {"passive", 'p', 128}, {"bus-off", 'b', 255}};
        for (const auto &st : states) {
            if (s != st.name) continue;
            // The defaults apply unless both counters are given: "state warning 5" still reports 0
            // and 96, sent as "sw000096".
            if (n < 4) rx = 0, tx = st.tx;
            char buf[16];
            // The report has three digits for each counter, so the remainder keeps larger values
            // from widening the field: 1005 is sent as 005.
            std::snprintf(buf, sizeof buf, "s%c%03u%03u\r", st.letter, rx % 1000, tx % 1000);
            to_host(a, buf);
            say("sent state %s\n", s);
            return true;
        }
    } else if (w == "error" && !s.empty() && s.size() <= 9 &&
               s.find_first_not_of("abBcfoOs") == std::string::npos) {
        // The count must be one digit, which is why at most 9 letters are let through. "error ac"
        // is sent as "e2ac".
        to_host(a, "e" + std::to_string(s.size()) + s + "\r");
        say("sent error %s\n", s);
        return true;
    } else if (w == "frame") {
        fcan_frame f;
        char why[64];
        if (frame_parse(arg, &f, why, sizeof why) == 0) {
            // Unlike frames from the peer, this one is sent even while the host has the channel
            // closed.
            to_host(a, encode(f));
            say("sent frame %s\n", s);
            return true;
        }
    }
    say("%s: unknown command\n", line);
    return true;
}

// Returns 0 or a negative errno value. On success the caller owns both descriptors.
int open_pty(int &master, int &slave, std::string &path) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -errno;
    const char *name = ptsname(master);
    if (!name) return -errno;
    path = name;
    // Main keeps the slave open for the whole run, so the pair stays up while host programs come
    // and go; the line discipline is attached to this descriptor as well.
    slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return -errno;
    termios t;
    if (tcgetattr(slave, &t) == 0) {
        // Raw mode turns off echo, line buffering and CR/LF translation, which would otherwise
        // send the adapter's own output back to it and alter the CR that ends each command.
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    // to_host relies on this: a full pty must give EAGAIN there, not block inside write.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return 0;
}

// `err` is a positive errno value, so callers holding a negative result negate it first. The
// return value is meant to be main's exit status.
int fail(const char *what, int err) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, what, std::strerror(err));
    return tool::kExitFailed;
}

} // namespace

int main(int argc, char **argv) {
    bool attach = false;
    std::string link, peer, control;
    for (int i = 1; i < argc; ++i) {
        const std::string o = argv[i];
        // An option that needs a value but comes last matches no branch and ends up as an
        // unexpected argument.
        const bool has = i + 1 < argc;
        if (o == "-h" || o == "--help") {
            std::fputs(kUsage, stdout);
            return tool::kExitOk;
        } else if (o == "--version") {
            return tool::print_version(kProgram);
        } else if (o == "--attach") {
            attach = true;
        } else if (o == "--link" && has) {
            link = argv[++i];
        } else if (o == "--peer" && has) {
            peer = argv[++i];
        } else if (o == "--control" && has) {
            control = argv[++i];
        } else {
            std::fprintf(stderr, "%s: unexpected argument '%s'\n%s", kProgram, argv[i], kUsage);
            return tool::kExitUsage;
        }
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal; // no SA_RESTART: the poll returns at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A write to a closed pipe then fails with an error instead of killing the process, so the
    // cleanup at the end of main still runs.
    signal(SIGPIPE, SIG_IGN);

    Adapter a;
    int slave = -1;
    std::string path;
    if (int e = open_pty(a.master, slave, path); e < 0) return fail("pseudo-terminal", -e);
    std::printf("pty %s\n", path.c_str());
    if (!link.empty()) {
        // symlink fails when the name exists, so a link left from an earlier run has to go first.
        unlink(link.c_str());
        if (symlink(path.c_str(), link.c_str()) != 0) return fail(link.c_str(), errno);
    }
    if (attach) {
        if (ioctl(slave, TIOCSETD, &kLdiscSlcan) != 0)
            return fail("attaching the slcan line discipline", errno);
        char name[IFNAMSIZ] = "";
        // Once the discipline is attached, this request on the terminal yields the name of the CAN
        // interface. Failing to get it only omits the line.
        if (ioctl(slave, SIOCGIFNAME, name) == 0) std::printf("attached %s\n", name);
    }
    int ctl = 0;
    if (!control.empty()) {
        // A FIFO that is already there is used as it is.
        if (mkfifo(control.c_str(), 0600) != 0 && errno != EEXIST)
            return fail(control.c_str(), errno);
        // Opening for reading and writing also keeps open from waiting for a first writer.
        ctl = open(control.c_str(), O_RDWR | O_CLOEXEC); // never sees an end of file
        if (ctl < 0) return fail(control.c_str(), errno);
    }
    std::thread reader;
    if (!peer.empty()) {
        int err = 0;
        a.peer = fcan_open(peer.c_str(), &err);
        if (!a.peer) {
            std::fprintf(stderr, "%s: %s\n", kProgram, fcan_last_error());
            return tool::kExitFailed;
        }
        // Started after the last step that can return early, because destroying a thread that is
        // still joinable would end the program through std::terminate.
        reader = std::thread(peer_reader, &a);
    }
    std::printf("ready\n");
    // Also pushes out the pty and attached lines, which stay in the buffer when stdout is a pipe.
    std::fflush(stdout);

    std::string from_host, from_ctl;
    bool ctl_open = true;
    while (!stop_requested) {
        // Built anew on each pass with revents at zero, so after a poll cut short by a signal
        // neither branch below reads anything.
        pollfd p[2] = {{a.master, POLLIN, 0}, {ctl, ctl_open ? short(POLLIN) : short(0), 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) break;
        char buf[512];
        if (p[0].revents & POLLIN) {
            const ssize_t n = read(a.master, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\r' || buf[i] == '\n') {
                    // An empty command gets no answer, so a bare CR is silent and CR LF ends one
                    // command, not two. Since a read may stop in the middle of a command,
                    // from_host keeps the part so far for the next pass.
                    if (!from_host.empty() || buf[i] == '\r') {
                        const std::string answer = host_command(a, from_host);
                        if (!from_host.empty()) to_host(a, answer);
                    }
                    from_host.clear();
                } else if (from_host.size() < 64) {
                    from_host += buf[i];
                }
            }
        }
        if (p[1].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = read(ctl, buf, sizeof buf);
            if (n <= 0) ctl_open = false;
            bool quit = false;
            // Text after a quit line in the same read is not run.
            for (ssize_t i = 0; i < n && !quit; ++i) {
                if (buf[i] != '\n') {
                    if (from_ctl.size() < 256) from_ctl += buf[i];
                    continue;
                }
                quit = !control_command(a, from_ctl);
                from_ctl.clear();
            }
            if (quit) break;
        }
    }
    // The order matters: set the flag, wake the reader, join it, and only then close the port and
    // the pty that it uses.
    a.done = true;
    if (reader.joinable()) {
        fcan_interrupt(a.peer);
        reader.join();
    }
    fcan_close(a.peer);
    if (!link.empty()) unlink(link.c_str());
    close(slave); // detaches the line discipline: the interface goes away
    close(a.master);
    return tool::kExitOk;
}
