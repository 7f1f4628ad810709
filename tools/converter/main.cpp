/* ferrule-converter: the other end of serialgatedrv.  It emulates a serial
 * RS-232-to-CAN converter on a pseudo-terminal (or a real serial port): it
 * speaks the converter's side of the frame protocol and carries out every
 * command through masterapi on a CAN driver chosen on the command line. */
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateways/serial/brisk_proto.h"
#include "gateways/serial/serial_port.h"
#include "masterapi/masterapi.h"
#include "platform/hrtime.h"
#include "tools/converter/commands.h"
#include "tools/tool.h"
#include "tools/converter/link.h"

namespace {

const char *kUsage =
    "Usage: ferrule-converter [OPTIONS]\n"
    "\n"
    "Emulates a serial RS-232-to-CAN converter that runs the CANopen master:\n"
    "opens a pseudo-terminal, prints its path and \"ready\", and carries out\n"
    "every request that arrives on it through masterapi on a CAN driver.  Point\n"
    "a COM slot of serialgatedrv at the printed path (FERRULE_COM1=PATH).  Runs\n"
    "until it is interrupted (SIGINT/SIGTERM).\n"
    "\n"
    "Options:\n"
    "  --bus TRANSPORT   vbus:NAME or socketcan:IF for the CAN side (default:\n"
    "                    $FERRULE_CAN_TRANSPORT, else vbus:default); wins over the\n"
    "                    stand-in configuration file, which is then not read\n"
    "  --library N       masterapi library number of the CAN driver (default 400)\n"
    "  --board N         board type for that driver (default 0x10000)\n"
    "  --baud INDEX      CiA baud-rate index the CAN side starts with (default 3)\n"
    "  --tty DEVICE      serve this serial port instead of a pseudo-terminal\n"
    "  --rate BPS        bit rate of --tty (default 57600)\n"
    "  --link PATH       also make PATH a symbolic link to the pseudo-terminal\n"
    "                    (removed at exit); PATH must not exist or be a link to\n"
    "                    a pseudo-terminal that is gone\n"
    "  --trace           every frame and control character on standard error\n"
    "  -h, --help        this text\n"
    "  --version         the program's version\n"
    "\n"
    "Faults for tests:\n"
    "  --nak N           answer the next N request frames with NAK\n"
    "  --bad-crc N       send the next N reply frames with a wrong CRC\n"
    "  --late MS         send every answer (ACK, NAK, reply) MS late\n"
    "  --busy MS         a reply gets ready only MS after its command ran\n"
    "  --hold MS         an enquiry that finds no reply ready waits up to MS for\n"
    "                    it before NAK (default 10; 0 answers NAK at once)\n"
    "  --silent          never answer anything\n"
    "\n"
    "Exit status: 0 after a signal, 1 when the port or the CAN side cannot be\n"
    "opened or the line of --tty hangs up, 2 wrong command line.\n";

constexpr const char *kProgram = "ferrule-converter";

volatile sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

void install_signals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal; // no SA_RESTART: the poll returns at once
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

using tool::kExitFailed;
using tool::kExitOk;
using tool::kExitUsage;

struct Options {
    unsigned long long library = CANOPEN_LIB_PEAKBASIC;
    unsigned long long board = 0x10000;
    unsigned long long baud = 3;
    unsigned long long rate = 57600;
    std::string tty, link;
    bool trace = false, silent = false;
    long long late_ms = 0;
    converter::LinkFaults faults;
};

// 0 parsed, 1 --help/--version done, 2 a wrong command line.
int parse(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 1;
        }
        if (a == "--version") {
            tool::print_version(kProgram);
            return 1;
        }
        if (a == "--trace") {
            o.trace = true;
            continue;
        }
        if (a == "--silent") {
            o.silent = true;
            continue;
        }
        static const char *const with_value[] = {"--bus",     "--library", "--board", "--baud",
                                                 "--rate",    "--tty",     "--link",  "--nak",
                                                 "--bad-crc", "--late",    "--busy",  "--hold"};
        if (std::find(std::begin(with_value), std::end(with_value), a) == std::end(with_value)) {
            std::fprintf(stderr, "%s: unknown option '%s' (see --help)\n", kProgram, a.c_str());
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value (see --help)\n", kProgram, a.c_str());
            return 2;
        }
        const char *v = argv[++i];
        unsigned long long n = 0;
        bool ok = true;
        if (a == "--bus") {
            tool::use_bus(v);
        } else if (a == "--library") ok = tool::parse_unsigned(v, 32767, o.library);
        else if (a == "--board") ok = tool::parse_unsigned(v, 0x7FFFFFFF, o.board);
        else if (a == "--baud") ok = tool::parse_unsigned(v, 8, o.baud);
        else if (a == "--rate") ok = tool::parse_unsigned(v, 4000000, o.rate);
        else if (a == "--tty") o.tty = v;
        else if (a == "--link") o.link = v;
        else if (a == "--nak") {
            ok = tool::parse_unsigned(v, 1000000, n);
            o.faults.nak_requests = int(n);
        } else if (a == "--bad-crc") {
            ok = tool::parse_unsigned(v, 1000000, n);
            o.faults.corrupt_replies = int(n);
        } else if (a == "--late") {
            ok = tool::parse_unsigned(v, 600000, n);
            o.late_ms = (long long)n;
        } else if (a == "--busy") {
            ok = tool::parse_unsigned(v, 3600000, n);
            o.faults.busy_ns = int64_t(n) * 1000000;
        } else if (a == "--hold") {
            ok = tool::parse_unsigned(v, 60000, n);
            o.faults.hold_ns = int64_t(n) * 1000000;
        }
        if (!ok) {
            std::fprintf(stderr, "%s: invalid value '%s' for %s\n", kProgram, v, a.c_str());
            return 2;
        }
    }
    return 0;
}

// The serial side: a pseudo-terminal whose slave end stays open here too, so
// that the master end never reports a hang-up between two clients.  Because
// the slave stays open, an exclusive mode (TIOCEXCL) that a client set would
// outlive the client; `openers` watches the slave's opens and closes, so
// that the mode is cleared when the last client has closed it, also when
// the client was killed.
struct Port {
    int fd = -1;
    int keep = -1;
    int openers = -1; // inotify descriptor; -1: a real serial port
    int clients = 0;  // opens of the slave by others minus their closes
    std::string path;
};

bool open_pty(Port &p) {
    p.fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.fd < 0 || grantpt(p.fd) != 0 || unlockpt(p.fd) != 0) return false;
    const char *name = ptsname(p.fd);
    if (!name) return false;
    p.path = name;
    p.keep = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.keep < 0) return false;
    // Raw from the start, so nothing is echoed before a client sets it.
    termios t;
    if (tcgetattr(p.keep, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(p.keep, TCSANOW, &t);
    }
    fcntl(p.fd, F_SETFL, fcntl(p.fd, F_GETFL) | O_NONBLOCK);
    // Watched after the converter's own open, which is never counted.
    p.openers = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (p.openers < 0 || inotify_add_watch(p.openers, name, IN_OPEN | IN_CLOSE) < 0) {
        std::fprintf(stderr,
                     "%s: warning: cannot watch %s (%s): a client that is killed "
                     "leaves it exclusive\n",
                     kProgram, name, std::strerror(errno));
        if (p.openers >= 0) close(p.openers);
        p.openers = -1;
    }
    return true;
}

// Counts the opens and closes of the slave by clients; when the last one has
// closed it, its exclusive mode is cleared.
void note_openers(Port &p) {
    alignas(inotify_event) char buf[4096];
    bool all_closed = false;
    ssize_t n;
    while ((n = read(p.openers, buf, sizeof buf)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
            if (e->mask & IN_OPEN) ++p.clients;
            if (e->mask & IN_CLOSE) --p.clients;
            if (e->mask & IN_Q_OVERFLOW) p.clients = 0; // events lost: count anew
            if (p.clients <= 0) {
                p.clients = 0;
                all_closed = true;
            }
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    if (all_closed) ioctl(p.keep, TIOCNXCL);
}

bool open_tty(Port &p, const std::string &path, uint32_t rate) {
    p.fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    p.path = path;
    return p.fd >= 0 && sio_set_line(p.fd, rate);
}

// The target of the symbolic link `path`; "" when it is none.
std::string link_target(const std::string &path) {
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// Makes `path` a symbolic link to `target`.  Replaced is only what an
// earlier run left behind: a link to a pseudo-terminal that is gone.
// Anything else at `path` (a file, a directory, another link, the link of a
// converter that still runs) is refused with the reason in `why`.
bool make_link(const std::string &path, const std::string &target, std::string &why) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            why = std::strerror(errno);
            return false;
        }
        if (symlink(target.c_str(), path.c_str()) == 0) return true;
        why = std::strerror(errno);
        return false;
    }
    const std::string old = S_ISLNK(st.st_mode) ? link_target(path) : "";
    if (old.rfind("/dev/pts/", 0) != 0) {
        why = "it exists and is not a link to a pseudo-terminal";
        return false;
    }
    if (stat(path.c_str(), &st) == 0) {
        why = "it is the link of a pseudo-terminal in use (" + old + ")";
        return false;
    }
    // The stale link is replaced in one step.
    const std::string fresh = path + ".new" + std::to_string(getpid());
    if (symlink(target.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        unlink(fresh.c_str());
        return false;
    }
    return true;
}

void trace_bytes(const char *dir, const uint8_t *b, size_t n) {
    std::string line;
    char hex[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", b[i]);
        line += hex;
    }
    if (!line.empty()) line.pop_back();
    std::fprintf(stderr, "%s %s\n", dir, line.c_str());
}

// Runs commands through masterapi on its own thread, so that the link keeps
// answering enquiries (NAK: not ready) while a service takes its time.  Each
// finished reply is handed to `done` on this thread.
class Worker {
public:
    using Done = std::function<void(const std::vector<uint8_t> &)>;
    Worker(const converter::Identity &id, Done done) : identity_(id), done_(std::move(done)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    void submit(const std::vector<uint8_t> &request) {
        {
            std::lock_guard<std::mutex> lock(m_);
            request_ = request;
            has_job_ = true;
        }
        cv_.notify_one();
    }
private:
    void run() {
        for (;;) {
            std::vector<uint8_t> request;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [this] { return quit_ || has_job_; });
                if (quit_) return;
                request.swap(request_);
                has_job_ = false;
            }
            uint8_t out[BRISK_PAYLOAD_MAX];
            converter::Deferred later;
            const size_t n =
                converter::execute(request.data(), request.size(), out, identity_, &later);
            done_(std::vector<uint8_t>(out, out + n));
            // A request that arrives meanwhile waits in request_ until this
            // is done.
            converter::run_deferred(later);
        }
    }

    converter::Identity identity_;
    Done done_;
    std::mutex m_;
    std::condition_variable cv_;
    bool quit_ = false, has_job_ = false;
    std::vector<uint8_t> request_;
    std::thread thread_;
};

struct Pending {
    int64_t due;
    std::vector<uint8_t> bytes;
};

// Writes `b` to the port, waiting a little while its queue is full.
void send_all(int fd, const std::vector<uint8_t> &b) {
    size_t done = 0;
    const int64_t give_up = plat_now_ns() + 1000000000;
    while (done < b.size() && plat_now_ns() < give_up) {
        const ssize_t n = write(fd, b.data() + done, b.size() - done);
        if (n > 0) done += size_t(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        else {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 10);
        }
    }
}

// A pipe closed when it goes out of scope (after the worker that writes it).
struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
};

int serve(Port &port, const Options &o, const converter::Identity &identity) {
    Pipe wake;
    if (pipe2(wake.fd, O_CLOEXEC | O_NONBLOCK) != 0) return kExitFailed;
    const int *pipefd = wake.fd;
    converter::Link link(o.faults);
    std::deque<Pending> queue;
    std::vector<uint8_t> out, request;
    const int64_t late = int64_t(o.late_ms) * 1000000;
    int rc = kExitOk;
    // The link, the queue and the port's output belong to whichever thread
    // holds this: the loop below, or the worker with a finished reply.
    std::mutex line;
    auto wake_loop = [&] {
        const char one = 1;
        while (write(pipefd[1], &one, 1) < 0 && errno == EINTR) {}
    };
    // A finished reply: when the host's enquiry is already waiting for it,
    // the worker sends it itself, so the loop below is not woken for it.
    // Whatever must wait (a late answer, a reply not ready yet) is left to
    // the loop, which is woken to reckon its next time.
    Worker worker(identity, [&](const std::vector<uint8_t> &reply) {
        std::lock_guard<std::mutex> lock(line);
        std::vector<uint8_t> now_out;
        const int64_t now = plat_now_ns();
        link.complete(reply.data(), reply.size(), now, now_out);
        if (!now_out.empty() && late == 0) {
            if (o.trace) trace_bytes("->", now_out.data(), now_out.size());
            if (!o.silent) send_all(port.fd, now_out);
        } else if (!now_out.empty()) {
            if (!o.silent) queue.push_back(Pending{now + late, now_out});
            wake_loop();
        } else if (link.next_due() != INT64_MAX) {
            wake_loop();
        }
    });

    while (!stop_requested) {
        std::unique_lock<std::mutex> lock(line);
        int64_t due = link.next_due();
        if (!queue.empty() && queue.front().due < due) due = queue.front().due;
        int timeout = -1;
        if (due != INT64_MAX) {
            const int64_t left = due - plat_now_ns();
            timeout = left <= 0 ? 0 : int((left + 999999) / 1000000);
        }
        pollfd fds[3] = {{port.fd, POLLIN, 0}, {pipefd[0], POLLIN, 0}, {port.openers, POLLIN, 0}};
        lock.unlock();
        const int r = poll(fds, port.openers >= 0 ? 3 : 2, timeout);
        lock.lock();
        if (r < 0 && errno != EINTR) break;
        const int64_t now = plat_now_ns();
        if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            uint8_t buf[512];
            const ssize_t n = read(port.fd, buf, sizeof buf);
            if (n > 0) {
                if (o.trace) trace_bytes("<-", buf, size_t(n));
                for (ssize_t i = 0; i < n; ++i) link.feed(buf[i], now, out);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // The line hung up (a port that went away): its descriptor
                // never delivers again.
                std::fprintf(stderr, "%s: %s: the line hung up\n", kProgram, port.path.c_str());
                rc = kExitFailed;
                break;
            }
        }
        if (r > 0 && port.openers >= 0 && (fds[2].revents & POLLIN)) note_openers(port);
        if (r > 0 && (fds[1].revents & POLLIN)) {
            char drain[16];
            while (read(pipefd[0], drain, sizeof drain) > 0) {}
        }
        if (link.take_request(request)) worker.submit(request);
        link.tick(now, out);
        if (!out.empty()) {
            if (!o.silent) queue.push_back(Pending{now + late, out});
            out.clear();
        }
        while (!queue.empty() && queue.front().due <= plat_now_ns()) {
            if (o.trace) trace_bytes("->", queue.front().bytes.data(), queue.front().bytes.size());
            send_all(port.fd, queue.front().bytes);
            queue.pop_front();
        }
    }
    return rc;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (const int r = parse(argc, argv, o)) return r == 1 ? kExitOk : kExitUsage;

    if (!CANopenInitialize(int16_t(o.library), int32_t(o.board), nullptr, uint8_t(o.baud))) {
        std::fprintf(stderr, "%s: cannot open the CAN side (library %llu): error %d\n", kProgram,
                     o.library, int(CANopenGetLastError()));
        return kExitFailed;
    }
    Port port;
    const bool opened = o.tty.empty() ? open_pty(port) : open_tty(port, o.tty, uint32_t(o.rate));
    if (!opened) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgram,
                     o.tty.empty() ? "a pseudo-terminal" : o.tty.c_str(), std::strerror(errno));
        CANopenTerminate();
        return kExitFailed;
    }
    std::string why;
    if (!o.link.empty() && !make_link(o.link, port.path, why)) {
        std::fprintf(stderr, "%s: cannot make the link %s: %s\n", kProgram, o.link.c_str(),
                     why.c_str());
        CANopenTerminate();
        return kExitFailed;
    }

    const std::string hardware = std::string("ferrule-converter on ") + CANopenGetLibraryName();
    const std::string firmware = std::string(kProgram) + " " + FERRULE_VERSION;
    const converter::Identity identity{
        firmware.c_str(), hardware.c_str(),
        "ferrule converter emulator. Copyright (c) the ferrule authors."};
    install_signals();
    std::printf("%s\nready\n", port.path.c_str());
    std::fflush(stdout);
    const int rc = serve(port, o, identity);

    // The link goes only while it is still the one made here.
    if (!o.link.empty() && link_target(o.link) == port.path) unlink(o.link.c_str());
    if (port.openers >= 0) close(port.openers);
    if (port.keep >= 0) close(port.keep);
    close(port.fd);
    CANopenTerminate();
    return rc;
}
