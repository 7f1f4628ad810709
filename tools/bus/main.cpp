// ferrule-bus: watch and feed a CAN transport from the command line.
#include "app/network/candump_log.h"
#include "app/network/frame_decode.h"
#include "platform/can_transport.h"
#include "platform/hrtime.h"
#include "platform/remote_buses.h"
#include "platform/syserr.h"
#include "platform/frame_text.h"
#include "tools/bus/load.h"
#include "tools/bus/monitor.h"
#include "tools/bus/serve.h"
#include "tools/tool.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tool::kExitFailed;
using tool::kExitOk;
using tool::kExitUsage;

// Written by the signal handler and read by the loops; this type is what the language allows a
// handler to share with the code it interrupts.
volatile sig_atomic_t g_stop = 0;
// The pointer itself is volatile, as the handler reads it. Commands set it after opening their
// port and clear it before closing, so that a signal never reaches a closed port.
fcan_port *volatile g_port = nullptr; // the port a stop request interrupts

// A request that lands between the loop's check and its wait would be slept
// through until the next frame: the port's wait is interrupted as well.
void on_signal(int) {
    // The flag comes first: a wait that the next line wakes must already find it set.
    g_stop = 1;
    if (g_port != nullptr) fcan_interrupt(g_port);
}

void catch_signals() {
    // No SA_RESTART: waits and sleeps return early so that the loops see
    // the request to stop.
    struct sigaction sa;
    // Zeroed so that sa_flags holds no flag at all, SA_RESTART included.
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // SIGPIPE keeps its default: `ferrule-bus dump BUS | head -3` ends when
    // head does.
}

// Text for a failed transport call: a damaged ring names its file; an
// interface that is down or gone, or a change the program may not make, is
// told by the transport in its own words.
const char *transport_error(int rc, char *buf, size_t size) {
    const bool told = rc == -EPROTO || rc == -ENETDOWN || rc == -ENODEV || rc == -EPERM;
    // If the transport left no words of its own, the system's text for the error number serves.
    // That text may lie in `buf`, so the caller's buffer has to live as long as the result is
    // used.
    if (told && *fcan_last_error() != '\0') return fcan_last_error();
    return plat_strerror(-rc, buf, size);
}

// Output that cannot be written (a full disk) ends the dump with an error;
// a write cut short by a stop request is no failure.
bool output_failed() {
    // The flush brings out errors that buffering still hides, and ferror remembers one from an
    // earlier print.
    if (fflush(stdout) == 0 && !ferror(stdout)) return false;
    if (errno == EINTR && g_stop) {
        // The error mark would otherwise stay on the stream and make the check at the end of the
        // command fail.
        clearerr(stdout);
        return false;
    }
    char buf[128];
    fprintf(stderr, "ferrule-bus: cannot write the output: %s\n",
            plat_strerror(errno, buf, sizeof buf));
    return true;
}

// Printed to standard output with status 0 when asked for, and to standard error with status 2
// when the command line is too short. The defaults told for gen are set in cmd_gen (100 frames,
// 1000 per second, identifier 123, 8 bytes), so both places change together.
const char kUsage[] =
    "Usage: ferrule-bus [--bus TRANSPORT] COMMAND [ARGUMENTS]\n"
    "       ferrule-bus COMMAND BUS [ARGUMENTS]\n"
    "       ferrule-bus decode FILE...\n"
    "\n"
    "Commands:\n"
    "  dump BUS [-n COUNT] [-t SECONDS] [--delta] [--decode | --log]\n"
    "      print every frame on BUS with a time stamp relative to the start\n"
    "      (or, with --delta, to the previous frame); stops after COUNT frames,\n"
    "      after SECONDS, or on Ctrl-C.  --decode adds the CANopen meaning of\n"
    "      each frame; --log prints can-utils' log format instead (candump -l:\n"
    "      \"(SECONDS.MICROSECONDS) BUS 123#11223344\", time since the epoch)\n"
    "  decode FILE...\n"
    "      print the frames of can-utils log files as dump --decode does, with\n"
    "      time stamps relative to the first frame (no BUS)\n"
    "  monitor BUS [-t SECONDS] [--consumer MS]\n"
    "      the nodes on BUS: NMT state from heartbeats and node guarding, time\n"
    "      since each was last heard, emergencies; a node is lost when its\n"
    "      heartbeat is late by half its period (or MS after the last one).\n"
    "      Refreshed in place on a terminal; otherwise one line per event and\n"
    "      the table at the end\n"
    "  load BUS [-t SECONDS] [--bitrate BITS]\n"
    "      the bus load in percent over the last second, from each frame's\n"
    "      length in bits (stuff bits included) at BITS (default: the rate of a\n"
    "      virtual bus that keeps wire time, whose frames carry their wire time);\n"
    "      refreshed in place on a terminal, else one line a second\n"
    "  send BUS [--bitrate BITS] FRAME...\n"
    "      send each FRAME once, in order\n"
    "  gen BUS [-n COUNT] [-r RATE] [-i ID] [-l LEN] [--bitrate BITS]\n"
    "      send COUNT frames (default 100, 0 = until Ctrl-C) at RATE frames per\n"
    "      second (default 1000, 0 = as fast as the bus takes them) with\n"
    "      identifier ID (hex, default 123; more than 3 digits: extended) and LEN\n"
    "      data bytes (default 8) holding a running counter, least significant\n"
    "      byte first\n"
    "  serve BUS [--listen ADDRESS:PORT] [--bitrate BITS] [--beacon-port N | --no-beacon]\n"
    "      offer BUS to other machines in socketcand's protocol (raw mode) on\n"
    "      ADDRESS:PORT (default 127.0.0.1:29536, [::1]:PORT for IPv6, port 0:\n"
    "      any free one), announced by socketcand's UDP beacon on port N\n"
    "      (default 42000; to the loopback when serving there, else broadcast).\n"
    "      Clients open the bus by its name (can0 for socketcan:can0, NAME for\n"
    "      vbus:NAME).  The protocol has no authentication: serving beyond the\n"
    "      loopback address lets everyone who reaches the port use the bus.\n"
    "      --bitrate: the bus's rate, told to ferrule's clients\n"
    "  remote add socketcand:HOST[:PORT]/BUS | remote list\n"
    "      the list of remote buses that the interface dialog and library 500\n"
    "      offer ($XDG_CONFIG_HOME/ferrule/remote-buses): add one, or list\n"
    "      them with their board types\n"
    "\n"
    "--bitrate BITS sends at that CAN bit rate in bit/s (1 to 1000000): on the\n"
    "virtual bus only nodes at the same rate hear the frames.  Without it the\n"
    "frames reach every node; dump always sees every frame.  On SocketCAN the\n"
    "interface is set to the rate and brought up (this needs CAP_NET_ADMIN;\n"
    "without it the command fails and names the ip commands to run); an\n"
    "interface without bit timing (vcan) takes any rate.\n"
    "\n"
    "A command's options may come before or after BUS.\n"
    "\n"
    "Options:\n"
    "  --bus TRANSPORT   the transport: vbus:NAME (the virtual bus NAME),\n"
    "                    socketcan:IFNAME, socketcand:HOST[:PORT]/BUS (a bus on\n"
    "                    another machine), or a bare NAME meaning vbus:NAME;\n"
    "                    \"-\" means $FERRULE_CAN_TRANSPORT, else vbus:default.\n"
    "                    Without --bus the transport is the BUS after COMMAND.\n"
    "  -h, --help        this text\n"
    "  --version         the program's version\n"
    "\n"
    "FRAME is ID#DATA: 123#11223344 (standard, up to 3 hex digits),\n"
    "1ABCDEF0#00.11.22 (extended, 4 to 8 digits; dots are optional),\n"
    "701#R or 701#R8 (remote request, optional length 0 to 8).\n"
    "\n"
    "Exit status: 0 success, 1 the transport or a file failed, 2 wrong command line.\n";

// Reports a failed receive or send (`r` a negative error number).
int transport_failed(fcan_port *port, const char *what, int r) {
    // `what` brings its own separator, as in "cannot send: ", and is empty for a failed receive,
    // where the bus name and the reason are enough.
    char buf[128];
    fprintf(stderr, "ferrule-bus: %s: %s%s\n", fcan_name(port), what,
            transport_error(r, buf, sizeof buf));
    return kExitFailed;
}

// `fmt` is used as a format with at most one %s, so it has to be a literal and user text belongs
// in `arg`. The status is returned so that callers can report and leave in one statement.
int usage_error(const char *fmt, const char *arg = "") {
    fprintf(stderr, "ferrule-bus: ");
    fprintf(stderr, fmt, arg);
    fprintf(stderr, "\nTry 'ferrule-bus --help'.\n");
    return kExitUsage;
}

bool parse_u64(const char *s, uint64_t &out, int base = 10) {
    // strtoull takes a minus sign and wraps the value: "-1" would come out as
    // 18446744073709551615.
    if (s == nullptr || *s == '\0' || *s == '-') return false;
    // Overflow is told through errno, which strtoull does not reset on success, so an old value
    // has to go first.
    errno = 0;
    char *end;
    unsigned long long v = strtoull(s, &end, base);
    // Anything left behind the digits, as in "10x", makes the whole argument wrong; `out` then
    // keeps its former value, so defaults survive.
    if (errno != 0 || *end != '\0') return false;
    out = v;
    return true;
}

bool parse_seconds(const char *s, double &out) {
    if (s == nullptr || *s == '\0') return false;
    char *end;
    errno = 0;
    out = strtod(s, &end);
    // The upper bound keeps the later conversion to nanoseconds in range: 1e9 seconds are 1e18 ns,
    // and an int64_t holds about 9.2e18. "nan" fails as well, since its comparisons are false.
    // `out` is written even when the result is false.
    return errno == 0 && *end == '\0' && out >= 0 && out < 1e9;
}

// Opens BUS as a participant at `bitrate` bit/s (0: without a rate).
fcan_port *open_bus(const char *bus, uint64_t bitrate = 0) {
    // The caller owns the port returned and closes it. On failure the reason is already printed
    // and the result is null, so callers only have to choose their exit status.
    int err = 0;
    // "-" stands for no name at all, which leaves the choice of the bus to the transport.
    fcan_port *port = fcan_open(strcmp(bus, "-") == 0 ? nullptr : bus, &err);
    if (port == nullptr) {
        fprintf(stderr, "ferrule-bus: %s\n", fcan_last_error());
        return nullptr;
    }
    // Copied, because setting the rate below may put another text in its place.
    const std::string warning = fcan_last_error(); // an interface that is down
    if (bitrate != 0) {
        // The frames go at this rate or not at all.
        const int r = fcan_set_bitrate(port, uint32_t(bitrate));
        // A port that cannot run at the wanted rate is closed again here, since the caller gets no
        // pointer to close.
        if (r < 0) {
            char buf[128];
            fprintf(stderr, "ferrule-bus: %s\n",
                    *fcan_last_error() ? fcan_last_error() : plat_strerror(-r, buf, sizeof buf));
            fcan_close(port);
            return nullptr;
        }
        return port; // running at the rate, so up
    }
    // The port is open all the same: an interface that is down now may come up while the command
    // waits.
    if (!warning.empty()) fprintf(stderr, "ferrule-bus: %s\n", warning.c_str());
    return port;
}

// The options of the commands that are followed by a value.
bool takes_value(const char *option) {
    // Used only by main's search for BUS. In "dump -n 5 can0" the entry for -n is what keeps the 5
    // from being taken for the bus.
    static const char *const kWithValue[] = {"-n", "-t", "-r", "-i", "-l", "--bitrate",
                                             "--consumer"};
    for (const char *o : kWithValue)
        if (strcmp(option, o) == 0) return true;
    return false;
}

bool parse_bitrate(const char *s, uint64_t &out) {
    // 0 is refused because open_bus takes it to mean that no rate was given. The range is checked
    // only once the number has been read, so `out` can hold a value that was refused.
    return parse_u64(s, out) && out >= 1 && out <= 1000000;
}

// Goes to standard error, so that the frames on standard output stay free of other lines. The
// ending follows the number: "1 frame lost", "2 frames lost".
void report_lost(fcan_port *port) {
    uint64_t lost = fcan_overrun(port);
    if (lost != 0)
        fprintf(stderr, "ferrule-bus: overrun, %" PRIu64 " frame%s lost\n", lost,
                lost == 1 ? "" : "s");
}

// How dump prints each frame.
enum class DumpStyle {
    // Also means that no style was chosen yet, which cmd_dump relies on to find --decode and --log
    // given together.
    Plain,
    Decode,
    // The one style that shows time since the epoch; the other two count from the start or from
    // the previous frame.
    Log
};

// "(   1.234567)  705  [1]  05" and, when decoding, the meaning.  A time
// before the reference (a log whose clock went back) is "(  -0.500000)".
void print_frame_line(int64_t shown_us, const fcan_frame &f, const char *meaning) {
    char text[96], stamp[48];
    // Negated as an unsigned number, so that even the smallest int64_t has a defined magnitude.
    const uint64_t mag = shown_us < 0 ? uint64_t(0) - uint64_t(shown_us) : uint64_t(shown_us);
    char secs[24];
    // The sign is written apart from the number, because whole seconds lose it: -500000 divides to
    // 0, and the "-" in front makes it "-0", which the next line completes to "(  -0.500000)".
    snprintf(secs, sizeof secs, "%s%" PRIu64, shown_us < 0 ? "-" : "", mag / 1000000);
    snprintf(stamp, sizeof stamp, "(%4s.%06" PRIu64 ")", secs, mag % 1000000);
    if (meaning == nullptr) {
        printf("%s  %s\n", stamp, frame_format(&f, text, sizeof text));
        return;
    }
    // The frame is padded to 33 characters so that the meanings stand in one column.
    printf("%s  %-33s  %s\n", stamp, frame_format(&f, text, sizeof text), meaning);
}

// Microseconds since the epoch, for the log style only. This clock can be set while the program
// runs, so intervals are measured with plat_now_ns instead.
int64_t wall_clock_us() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Reads the options first, so a wrong one is reported before the bus is touched. Then it takes
// queued frames one by one; only when none is left does it flush the output, check the time limit
// and sleep until a frame arrives.
int cmd_dump(const char *bus, int argc, char **argv) {
    // 0 stands for no limit, here and for the time below.
    uint64_t count = 0;
    double seconds = 0;
    bool delta = false;
    DumpStyle style = DumpStyle::Plain;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            // The index moves to the value before the message is made, so `argv[i]` there is the
            // wrong value and not the option. An option without its value falls through to the
            // last branch.
            if (!parse_u64(argv[++i], count)) return usage_error("bad count '%s'", argv[i]);
        } else if (strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
            if (!parse_seconds(argv[++i], seconds)) return usage_error("bad time '%s'", argv[i]);
        } else if (strcmp(argv[i], "--delta") == 0) {
            delta = true;
        } else if (strcmp(argv[i], "--decode") == 0 || strcmp(argv[i], "--log") == 0) {
            // The third character is enough to tell them apart, as only "--decode" and "--log"
            // come here.
            const DumpStyle s = argv[i][2] == 'd' ? DumpStyle::Decode : DumpStyle::Log;
            // The same option given twice is accepted.
            if (style != DumpStyle::Plain && style != s)
                return usage_error("dump: --decode and --log exclude each other");
            style = s;
        } else {
            return usage_error("dump: unexpected argument '%s'", argv[i]);
        }
    }
    fcan_port *port = open_bus(bus);
    if (port == nullptr) return kExitFailed;
    fcan_want_errors(port, 1); // the controller's error frames are shown too
    // From here on a signal also ends a wait on this port.
    g_port = port;
    const int64_t start = plat_now_ns();
    const int64_t end = seconds > 0 ? start + int64_t(seconds * 1e9) : INT64_MAX;
    // With --delta the first frame has none before it and shows its distance from the start.
    int64_t last = start;
    uint64_t seen = 0;
    int rc = kExitOk;
    // Kept across the whole run, since each frame passes through it before it is decoded.
    net::Tracker tracker;
    while (!g_stop && (count == 0 || seen < count)) {
        fcan_frame f;
        int64_t arrived_us = 0;
        int r = fcan_recv_at(port, &f, &arrived_us);
        if (r < 0 && fcan_interface_lost(r)) {
            fprintf(stderr, "ferrule-bus: %s\n", fcan_last_error());
            // A lost interface is told but does not end the dump: the pass goes on as if nothing
            // were queued and comes to the wait below.
            r = 0;
        } else if (r < 0) {
            rc = transport_failed(port, "", r);
            break;
        }
        report_lost(port);
        if (r == 1) {
            // When it arrived (the kernel's stamp on SocketCAN), not when
            // this loop got to it.
            const int64_t t = arrived_us * 1000;
            // Frames at 2.0 s and 2.5 s after the start show as 2.000000 and 2.500000, or with
            // --delta as 2.000000 and 0.500000.
            const int64_t shown = delta ? t - last : t - start;
            last = t;
            if (style == DumpStyle::Log) {
                char line[160];
                // The arrival time is on the running clock, the log wants time since the epoch:
                // the frame's age is taken from the wall clock. A frame that arrived 1000 µs ago
                // gets the present time less 1000 µs.
                const int64_t wall = wall_clock_us() - (plat_now_us() - arrived_us);
                // A frame that cannot be put in this format prints no line, but still counts
                // towards COUNT below.
                if (net::candump_format(wall, f, fcan_name(port), line, sizeof line))
                    fputs(line, stdout);
            } else if (style == DumpStyle::Decode) {
                net::Decoded d;
                net::decode(f, tracker.observe(f), nullptr, d);
                print_frame_line(shown / 1000, f, d.text);
            } else {
                print_frame_line(shown / 1000, f, nullptr);
            }
            ++seen;
            // Goes straight to the next queued frame without a flush, so a burst is written in
            // large pieces rather than line by line.
            continue;
        }
        // Nothing queued: let the lines out before sleeping.
        if (output_failed()) {
            rc = 1;
            break;
        }
        const int64_t now = plat_now_ns();
        if (now >= end) break;
        // -1 waits without a limit. The rest is rounded up, since a remainder under 1 µs would
        // become a wait of 0 and the loop would spin until the end time.
        const int64_t left_us = end == INT64_MAX ? -1 : (end - now + 999) / 1000;
        r = fcan_wait(port, left_us);
        if (r < 0 && fcan_interface_lost(r)) {
            // As above, the loss is told and the loop goes on.
            fprintf(stderr, "ferrule-bus: %s\n", fcan_last_error());
        } else if (r < 0 && r != -EINTR) {
            char buf[128];
            fprintf(stderr, "ferrule-bus: %s: %s\n", fcan_name(port),
                    transport_error(r, buf, sizeof buf));
            rc = kExitFailed;
            break;
        }
    }
    // Checked only after a clean run, so that a failure already reported is not followed by a
    // second message.
    if (rc == 0 && output_failed()) rc = kExitFailed;
    // Cleared before the port is closed, or a signal in between would interrupt a port that is
    // gone.
    g_port = nullptr;
    fcan_close(port);
    return rc;
}

// Decodes log files: the time column counts from the first frame of all.
// remote add TRANSPORT | remote list: the user's list of remote buses, as
// the interface dialog offers them (rows "HOST/BUS" of library 500).
int cmd_remote(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[0], "add") == 0) {
        std::string why;
        // The result is the entry's place in the list, or negative with the reason in `why`.
        const int k = plat::add_remote_bus(argv[1], false, &why);
        if (k < 0) {
            fprintf(stderr, "ferrule-bus: %s\n", why.c_str());
            // A text with no canonical form is a mistake on the command line, status 2; with a
            // well-formed one the list itself failed, status 1.
            return plat::remote_bus_canonical(argv[1]).empty() ? kExitUsage : kExitFailed;
        }
        std::vector<plat::RemoteBus> list;
        // Read back so that the name printed is the one the list now holds.
        plat::read_remote_buses(list);
        printf("%s: board type 0x%08X of library 500, in %s\n",
               plat::remote_bus_name(list.at(size_t(k)).transport).c_str(),
               unsigned(plat::kRemoteBoardBase + k), plat::remote_buses_path().c_str());
        return kExitOk;
    }
    if (argc == 1 && strcmp(argv[0], "list") == 0) {
        std::vector<plat::RemoteBus> list;
        std::string why;
        if (!plat::read_remote_buses(list, &why)) {
            fprintf(stderr, "ferrule-bus: %s\n", why.c_str());
            return kExitFailed;
        }
        // The board type is the base plus the place in the list, so the order of the entries
        // carries meaning: the third one has base + 2.
        for (size_t k = 0; k < list.size(); ++k)
            printf("0x%08X  %-24s %s%s\n", unsigned(plat::kRemoteBoardBase + int(k)),
                   plat::remote_bus_name(list[k].transport).c_str(), list[k].transport.c_str(),
                   list[k].heard ? "  (heard)" : "");
        return kExitOk;
    }
    return usage_error("expected 'remote add socketcand:HOST[:PORT]/BUS' or 'remote list'");
}

// Streamed: each line is printed as it is read, so that a log of any size
// takes no more memory than one line.  Lines that are no classic frame are
// skipped and counted; a file with none readable fails.
int cmd_decode(int argc, char **argv) {
    if (argc == 0) return usage_error("decode: no FILE given");
    // One tracker and one first time serve all files, so several logs read as one recording: a
    // later file neither starts at zero nor loses what the tracker has seen.
    net::Tracker tracker;
    bool have_first = false;
    int64_t first = 0;
    int rc = kExitOk;
    for (int i = 0; i < argc; ++i) {
        // "--" is passed over wherever it stands and is never opened as a file.
        if (strcmp(argv[i], "--") == 0) continue;
        std::string err;
        net::CandumpSkips skips;
        uint64_t frames = 0;
        const bool ok = net::candump_read_each(
            argv[i],
            [&](const net::TraceRecord &r) {
                // A flag of its own, because 0 is a valid time stamp and cannot mean that none was
                // seen.
                if (!have_first) {
                    first = r.time_us;
                    have_first = true;
                }
                net::Decoded d;
                net::decode(r.frame, tracker.observe(r.frame), nullptr, d);
                // A frame older than the first one gives a negative time, which print_frame_line
                // can show.
                print_frame_line(r.time_us - first, r.frame, d.text);
                ++frames;
            },
            skips, err);
        // A file that cannot be read ends the command; the files after it are not tried.
        if (!ok) {
            fprintf(stderr, "ferrule-bus: %s\n", err.c_str());
            return kExitFailed;
        }
        if (skips.lines) {
            // The frames are flushed first, so that on a terminal the message stands below the
            // lines it belongs to.
            if (output_failed()) return kExitFailed;
            fprintf(stderr, "ferrule-bus: %s\n", net::candump_skip_text(argv[i], skips).c_str());
            // The failure is only noted: the files after this one are still decoded, and the
            // status tells of it at the end.
            if (frames == 0) rc = kExitFailed;
        }
    }
    return output_failed() ? kExitFailed : rc;
}

// Reads the options, opens the bus and leaves the measuring to run_load, which watches g_stop
// through the pointer it is given.
int cmd_load(const char *bus, int argc, char **argv) {
    LoadOptions opt;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
            double seconds;
            if (!parse_seconds(argv[++i], seconds)) return usage_error("bad time '%s'", argv[i]);
            opt.seconds_us = int64_t(seconds * 1e6);
        } else if (strcmp(argv[i], "--bitrate") == 0 && i + 1 < argc) {
            unsigned long long bits;
            // The limit is ten times that of parse_bitrate, because the rate is only used to work
            // out the load and is never set on the bus.
            if (!tool::parse_unsigned(argv[++i], 10000000, bits) || bits == 0)
                return usage_error("bad bit rate '%s' (1 to 10000000 bit/s)", argv[i]);
            opt.bitrate = uint32_t(bits);
        } else {
            return usage_error("load: unexpected argument '%s'", argv[i]);
        }
    }
    opt.terminal = isatty(STDOUT_FILENO) != 0;
    // Opened without a rate, so that measuring does not change the interface.
    fcan_port *port = open_bus(bus);
    if (port == nullptr) return kExitFailed;
    g_port = port;
    const int rc = run_load(port, opt, &g_stop);
    g_port = nullptr;
    fcan_close(port);
    return rc;
}

int cmd_monitor(const char *bus, int argc, char **argv) {
    MonitorOptions opt;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
            double seconds;
            if (!parse_seconds(argv[++i], seconds)) return usage_error("bad time '%s'", argv[i]);
            opt.seconds_us = int64_t(seconds * 1e6);
        } else if (strcmp(argv[i], "--consumer") == 0 && i + 1 < argc) {
            unsigned long long ms;
            // At most one hour. 0 is refused here, so it cannot be given to mean anything.
            if (!tool::parse_unsigned(argv[++i], 3600000, ms) || ms == 0)
                return usage_error("bad consumer time '%s' (1 to 3600000 ms)", argv[i]);
            opt.consumer_ms = uint32_t(ms);
        } else {
            return usage_error("monitor: unexpected argument '%s'", argv[i]);
        }
    }
    // Output into a pipe or a file must not be redrawn in place, so the choice follows standard
    // output.
    opt.terminal = isatty(STDOUT_FILENO) != 0;
    fcan_port *port = open_bus(bus);
    if (port == nullptr) return kExitFailed;
    g_port = port;
    const int rc = run_monitor(port, opt, &g_stop);
    g_port = nullptr;
    fcan_close(port);
    return rc;
}

int cmd_send(const char *bus, int argc, char **argv) {
    uint64_t bitrate = 0;
    // Collects everything except --bitrate and its value, in the order given, so the option may
    // stand between frames.
    std::vector<char *> given;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "--bitrate") == 0) {
            // A missing value is reported like a wrong one, with empty quotes.
            if (i + 1 >= argc || !parse_bitrate(argv[i + 1], bitrate))
                return usage_error("bad bit rate '%s' (1 to 1000000 bit/s)",
                                   i + 1 >= argc ? "" : argv[i + 1]);
            ++i;
        } else {
            given.push_back(argv[i]);
        }
    }
    // From here the two names mean the frames only. `argv` points into `given`, which therefore
    // must not change any more.
    argc = int(given.size());
    argv = given.data();
    if (argc == 0) return usage_error("send: no FRAME given");
    // Check every frame before sending any.
    std::string why(128, '\0');
    fcan_frame *frames = new fcan_frame[size_t(argc)];
    for (int i = 0; i < argc; ++i) {
        // One bad frame ends the command before the bus is opened: with a mistake in the third
        // frame, the first two are not sent either.
        if (frame_parse(argv[i], &frames[i], why.data(), why.size()) != 0) {
            fprintf(stderr, "ferrule-bus: bad frame '%s': %s\n", argv[i], why.c_str());
            delete[] frames;
            return kExitUsage;
        }
    }
    fcan_port *port = open_bus(bus, bitrate);
    if (port == nullptr) {
        delete[] frames;
        return kExitFailed;
    }
    int rc = kExitOk;
    // A stop request takes effect between two frames; those not yet sent are dropped and the
    // status stays 0.
    for (int i = 0; i < argc && !g_stop; ++i) {
        int r = fcan_send(port, &frames[i]);
        if (r < 0) {
            char buf[128];
            fprintf(stderr, "ferrule-bus: %s: cannot send %s: %s\n", fcan_name(port), argv[i],
                    transport_error(r, buf, sizeof buf));
            rc = kExitFailed;
            break;
        }
    }
    fcan_close(port);
    delete[] frames;
    return rc;
}

// Sends by an absolute timetable instead of pausing between frames, and puts the frame's number in
// the data, so that a receiver can notice gaps.
int cmd_gen(const char *bus, int argc, char **argv) {
    // The defaults are those told in kUsage. For count and rate 0 means no limit; for the bit rate
    // it means none is set.
    uint64_t count = 100, rate = 1000, len = 8, bitrate = 0;
    fcan_frame f;
    memset(&f, 0, sizeof f);
    f.id = 0x123;
    for (int i = 0; i < argc; ++i) {
        const char *opt = argv[i];
        // Null for the last argument, so an option without its value falls through to the message
        // about an unexpected argument.
        const char *val = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(opt, "-n") == 0 && val) {
            if (!parse_u64(val, count)) return usage_error("bad count '%s'", val);
        } else if (strcmp(opt, "-r") == 0 && val) {
            if (!parse_u64(val, rate) || rate > 100000000) return usage_error("bad rate '%s'", val);
        } else if (strcmp(opt, "--bitrate") == 0 && val) {
            if (!parse_bitrate(val, bitrate))
                return usage_error("bad bit rate '%s' (1 to 1000000 bit/s)", val);
        } else if (strcmp(opt, "-l") == 0 && val) {
            if (!parse_u64(val, len) || len > 8)
                return usage_error("bad length '%s' (0 to 8)", val);
        } else if (strcmp(opt, "-i") == 0 && val) {
            uint64_t id;
            size_t digits = strlen(val);
            // The number of digits chooses the format, not the value: "123" is standard, while
            // "0123" is the same number as an extended identifier. The limits are the largest
            // 11-bit and 29-bit numbers.
            if (digits == 0 || digits > 8 || !parse_u64(val, id, 16) ||
                (digits <= 3 ? id > 0x7FF : id > 0x1FFFFFFF))
                return usage_error("bad identifier '%s'", val);
            f.id = uint32_t(id);
            f.flags = digits > 3 ? FCAN_FLAG_EFF : 0;
        } else {
            return usage_error("gen: unexpected argument '%s'", opt);
        }
        // Each option accepted above has a value, so one more argument is passed over.
        ++i;
    }
    f.len = uint8_t(len);
    fcan_port *port = open_bus(bus, bitrate);
    if (port == nullptr) return kExitFailed;
    const int64_t start = plat_now_ns();
    int rc = kExitOk;
    for (uint64_t n = 0; !g_stop && (count == 0 || n < count); ++n) {
        // At 1000 frames per second, frame 5 is due 5,000,000 ns after the start. If the loop
        // comes late, frames already due are sent without sleeping until it has caught up.
        if (rate != 0) {
            // Frame n is due at start + n / rate: late frames go out at once,
            // so the average rate holds even when sleeps overshoot.
            const int64_t due = start + int64_t((long double)n * 1e9L / (long double)rate);
            if (plat_now_ns() < due) {
                // Sleeps until a point in time, not for a duration, so time spent between the
                // check and the sleep adds no delay. `due` therefore has to be on the monotonic
                // clock.
                timespec ts{time_t(due / 1000000000), long(due % 1000000000)};
                // Only an interruption that comes with a stop request ends the run; after any
                // other the frame goes out at once.
                if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR &&
                    g_stop)
                    break;
            }
        }
        // Least significant byte first: frame 258 (hex 102) starts with 02 01 and has zeros
        // behind. All eight bytes are filled whatever the length; with -l 1 the byte sent repeats
        // after 256 frames.
        for (unsigned b = 0; b < 8; ++b) f.data[b] = uint8_t(n >> (8 * b));
        int r = fcan_send(port, &f);
        if (r < 0) {
            rc = transport_failed(port, "cannot send: ", r);
            break;
        }
    }
    fcan_close(port);
    return rc;
}

} // namespace

// Finds out the bus, takes it from the arguments and hands each command only its own options.
// Commands without a bus leave before that search.
int main(int argc, char **argv) {
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ||
                      strcmp(argv[1], "help") == 0)) {
        fputs(kUsage, stdout);
        return kExitOk;
    }
    if (argc >= 2 && strcmp(argv[1], "--version") == 0) return tool::print_version("ferrule-bus");
    // "--bus TRANSPORT" anywhere names the bus; without it the argument
    // after COMMAND does.
    std::vector<char *> args(argv + 1, argv + argc);
    // Handled before the signals are caught, so Ctrl-C simply ends decode and remote.
    if (!args.empty() && strcmp(args[0], "decode") == 0)
        return cmd_decode(int(args.size()) - 1, args.data() + 1);
    if (!args.empty() && strcmp(args[0], "remote") == 0)
        return cmd_remote(int(args.size()) - 1, args.data() + 1);
    const char *bus = nullptr;
    // Only the first --bus is taken out together with its value; a second one would reach the
    // command as an argument.
    for (size_t i = 0; i < args.size(); ++i) {
        if (strcmp(args[i], "--bus") != 0) continue;
        if (i + 1 >= args.size()) return usage_error("--bus needs a TRANSPORT");
        bus = args[i + 1];
        args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
        break;
    }
    // With --bus the command may stand alone; without it at least the BUS has to follow.
    if (args.empty() || (bus == nullptr && args.size() < 2)) {
        fputs(kUsage, stderr);
        return kExitUsage;
    }
    // Set up before any port is opened, so that a stop request during the opening is already noted
    // in g_stop.
    catch_signals();
    const char *cmd = args[0];
    if (bus == nullptr) {
        // BUS is the first argument after COMMAND that is neither an option
        // nor an option's value: options may come before it.
        size_t at = 0;
        // Position 0 is the command, so 0 can mean that no bus was found yet. In "dump -n 5 can0
        // --delta" the search passes over -n and its 5 and stops at can0.
        for (size_t i = 1; i < args.size() && at == 0; ++i) {
            const char *a = args[i];
            // A lone "-" is a name for the bus, not an option.
            if (a[0] != '-' || strcmp(a, "-") == 0) at = i;
            else if (takes_value(a)) ++i;
        }
        if (at == 0) return usage_error("%s: no BUS given", cmd);
        bus = args[at];
        // `bus` stays valid: it points to the argument's text, and only the pointer is removed
        // from the list.
        args.erase(args.begin() + long(at));
    }
    // Counts what follows the command, which may be nothing; the pointer below then is not read.
    const int n = int(args.size()) - 1;
    char **rest = args.data() + 1;
    if (strcmp(cmd, "dump") == 0) return cmd_dump(bus, n, rest);
    if (strcmp(cmd, "send") == 0) return cmd_send(bus, n, rest);
    if (strcmp(cmd, "gen") == 0) return cmd_gen(bus, n, rest);
    if (strcmp(cmd, "monitor") == 0) return cmd_monitor(bus, n, rest);
    if (strcmp(cmd, "serve") == 0) return cmd_serve(bus, n, rest);
    if (strcmp(cmd, "load") == 0) return cmd_load(bus, n, rest);
    return usage_error("unknown command '%s'", cmd);
}
