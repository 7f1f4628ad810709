// The virtual CAN bus: one memory-mapped ring file per bus, shared by every
// participant.  No server, no threads.
//
//  - A sender takes an advisory lock on the file (flock, released by the
//    kernel if the sender dies), fills the slot after the last published
//    one, publishes it by storing its sequence number in the slot and then
//    in the header, drops the lock, bumps the futex word and wakes the
//    sleepers (always: a wrong sleeper count must not leave anyone deaf).
//  - A reader follows with its own next sequence number.  A slot whose
//    sequence number is not the one expected has been overwritten: the
//    reader skips ahead to the newest frames and counts the loss.  A write
//    sequence that moved backwards is followed and counted as a loss; one
//    beyond any bus's life marks the ring damaged for good.
//  - Each participant draws a sender id from the header when it joins and
//    skips the frames carrying its own id.
//  - Each frame carries its sender's bit rate; a reader skips frames at a
//    rate other than its own (0 on either side: heard).
//  - A bus that keeps wire time (version 2 of the file) gives every frame
//    its length in bits at its rate: a frame is published with the moment
//    its last bit passes, readers hand it out only from then on, and the
//    next frame starts when it ended.  A sender that finds the bus busy
//    leaves its frame in a small table in the header; whoever holds the
//    lock once the bus is free again publishes the waiting frame with the
//    lowest identifier first, so priority is kept among frames that waited
//    together even though their owners wake at different moments.
// The layout is in transport_internal.h and docs/virtual-bus.md.
#include "platform/hrtime.h"
#include "platform/syserr.h"
#include "platform/transport_internal.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

struct Vbus {
    int fd = -1;
    unsigned char *map = nullptr;
    size_t map_size = 0;
    uint64_t slots = 0;
    uint32_t sender = 0;
    uint64_t next = 0; // sequence number of the next frame to read
    uint64_t lost = 0;
    bool damaged = false;                  // reported once, then every call fails
    bool wire = false;                     // the bus keeps wire time
    uint32_t wire_rate = 0;                // rate of frames whose sender set none
    uint64_t *ends = nullptr;              // per slot: when its last bit passes
    int64_t due = 0;                       // head frame not yet passed: its end
    uint64_t token = 0;                    // last pending-table token drawn
    volatile sig_atomic_t interrupted = 0; // set by fcan_interrupt
    std::string path;                      // ring file, named in error texts
};

Vbus *vb(fcan_port *p) { return static_cast<Vbus *>(p->impl); }

template <typename T>
T *field(Vbus *v, size_t off) {
    return reinterpret_cast<T *>(v->map + off);
}

uint64_t *write_seq(Vbus *v) { return field<uint64_t>(v, VBUS_OFF_WRITE_SEQ); }
uint32_t *wake_word(Vbus *v) { return field<uint32_t>(v, VBUS_OFF_WAKE); }
uint32_t *waiters(Vbus *v) { return field<uint32_t>(v, VBUS_OFF_WAITERS); }
uint64_t *wire_free(Vbus *v) { return field<uint64_t>(v, VBUS_OFF_WIRE_FREE); }
unsigned char *pending(Vbus *v, unsigned i) {
    return v->map + VBUS_OFF_PENDING + i * VBUS_PENDING_SIZE;
}
uint64_t *end_of(Vbus *v, uint64_t seq) { return &v->ends[seq & (v->slots - 1)]; }

unsigned char *slot(Vbus *v, uint64_t seq) {
    return v->map + VBUS_HEADER_SIZE + (seq & (v->slots - 1)) * VBUS_SLOT_SIZE;
}

std::string errtext(int err) {
    char buf[128];
    return plat_strerror(err, buf, sizeof buf);
}

bool name_ok(const char *name) {
    size_t n = strlen(name);
    if (n == 0 || n > 100 || strchr(name, '/') != nullptr || strstr(name, "..") != nullptr)
        return false;
    for (size_t i = 0; i < n; ++i)
        if ((unsigned char)name[i] < 0x20 || name[i] == 0x7f) return false;
    return true;
}

// Creates `dir` and missing parents with mode 0700.
int make_dirs(const std::string &dir) {
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return -errno;
    }
    return 0;
}

// Opens an existing ring file and checks that it is one before trusting a
// byte of it.
int open_ring(Vbus *v, const std::string &path, std::string &why) {
    v->fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (v->fd < 0) {
        int e = errno;
        why = path + ": " + errtext(e);
        return -e;
    }
    struct stat st;
    if (fstat(v->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = path + " is not a regular file";
        return -EINVAL;
    }
    unsigned char hdr[64];
    if (st.st_size < off_t(VBUS_HEADER_SIZE) ||
        pread(v->fd, hdr, sizeof hdr, 0) != ssize_t(sizeof hdr)) {
        why = path + " is not a virtual bus ring file (too short: " + std::to_string(st.st_size) +
              " bytes)";
        return -EPROTO;
    }
    if (memcmp(hdr + VBUS_OFF_MAGIC, VBUS_MAGIC, 8) != 0) {
        why = path + " is not a virtual bus ring file (bad magic)";
        return -EPROTO;
    }
    uint32_t version, header_size, slot_size, slot_count;
    memcpy(&version, hdr + VBUS_OFF_VERSION, 4);
    memcpy(&header_size, hdr + VBUS_OFF_HEADER_SIZE, 4);
    memcpy(&slot_size, hdr + VBUS_OFF_SLOT_SIZE, 4);
    memcpy(&slot_count, hdr + VBUS_OFF_SLOT_COUNT, 4);
    if (version != VBUS_VERSION && version != VBUS_VERSION_WIRE) {
        why = path + ": unsupported virtual bus version " + std::to_string(version) +
              " (this program speaks " + std::to_string(VBUS_VERSION) + " and " +
              std::to_string(VBUS_VERSION_WIRE) + ")";
        return -EPROTO;
    }
    if (header_size != VBUS_HEADER_SIZE || slot_size != VBUS_SLOT_SIZE ||
        slot_count < VBUS_MIN_SLOTS || slot_count > VBUS_MAX_SLOTS ||
        (slot_count & (slot_count - 1)) != 0) {
        why = path + ": damaged virtual bus header (header " + std::to_string(header_size) +
              ", slot " + std::to_string(slot_size) + ", slots " + std::to_string(slot_count) + ")";
        return -EPROTO;
    }
    const bool wire = version == VBUS_VERSION_WIRE;
    uint64_t expect = uint64_t(VBUS_HEADER_SIZE) + uint64_t(slot_count) * VBUS_SLOT_SIZE;
    if (wire) expect += uint64_t(slot_count) * 8u;
    if (uint64_t(st.st_size) != expect) {
        why = path + ": wrong size for a virtual bus ring file (" + std::to_string(st.st_size) +
              " bytes, expected " + std::to_string(expect) + ")";
        return -EPROTO;
    }
    void *m = mmap(nullptr, expect, PROT_READ | PROT_WRITE, MAP_SHARED, v->fd, 0);
    if (m == MAP_FAILED) {
        int e = errno;
        why = path + ": cannot map: " + errtext(e);
        return -e;
    }
    v->map = static_cast<unsigned char *>(m);
    v->map_size = expect;
    v->slots = slot_count;
    if (wire) {
        uint32_t rate;
        memcpy(&rate, hdr + VBUS_OFF_WIRE_RATE, 4);
        v->wire = true;
        v->wire_rate = rate != 0 ? rate : VBUS_WIRE_DEFAULT_RATE;
        v->ends = reinterpret_cast<uint64_t *>(v->map + VBUS_HEADER_SIZE +
                                               uint64_t(slot_count) * VBUS_SLOT_SIZE);
    }
    return 0;
}

// Creates a fresh ring file under a private name, fills its header and
// links it into place, so that nobody ever sees a half-made ring.  Losing
// the race to another creator is fine: the caller then opens theirs.
int create_ring(const std::string &dir, const std::string &path, const char *name,
                uint32_t wire_rate, std::string &why) {
    static unsigned counter;
    std::string tmp;
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
        tmp = dir + "/." + name + ".vbus." + std::to_string(getpid()) + "." +
              std::to_string(++counter) + "." + std::to_string(plat_now_ns() & 0xffffff);
        fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) {
            int e = errno;
            why = "cannot create a ring file in " + dir + ": " + errtext(e);
            return -e;
        }
    }
    if (fd < 0) {
        why = "cannot create a ring file in " + dir;
        return -EEXIST;
    }
    size_t size = size_t(VBUS_HEADER_SIZE) + size_t(VBUS_SLOT_COUNT) * VBUS_SLOT_SIZE;
    if (wire_rate != 0) size += size_t(VBUS_SLOT_COUNT) * 8u;
    unsigned char hdr[VBUS_HEADER_SIZE] = {};
    memcpy(hdr + VBUS_OFF_MAGIC, VBUS_MAGIC, 8);
    uint32_t v32 = wire_rate != 0 ? VBUS_VERSION_WIRE : VBUS_VERSION;
    memcpy(hdr + VBUS_OFF_VERSION, &v32, 4);
    if (wire_rate != 0) {
        v32 = 1;
        memcpy(hdr + VBUS_OFF_FLAGS, &v32, 4);
        memcpy(hdr + VBUS_OFF_WIRE_RATE, &wire_rate, 4);
    }
    v32 = VBUS_HEADER_SIZE;
    memcpy(hdr + VBUS_OFF_HEADER_SIZE, &v32, 4);
    v32 = VBUS_SLOT_SIZE;
    memcpy(hdr + VBUS_OFF_SLOT_SIZE, &v32, 4);
    v32 = VBUS_SLOT_COUNT;
    memcpy(hdr + VBUS_OFF_SLOT_COUNT, &v32, 4);
    int rc = 0;
    if (ftruncate(fd, off_t(size)) != 0 || pwrite(fd, hdr, sizeof hdr, 0) != ssize_t(sizeof hdr)) {
        rc = -errno;
        why = "cannot write a ring file in " + dir + ": " + errtext(-rc);
    } else if (link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        rc = -errno;
        why = "cannot create " + path + ": " + errtext(-rc);
    }
    unlink(tmp.c_str());
    close(fd);
    return rc;
}

// Takes the writer lock.  A writer holds it only for one slot copy, so a
// busy lock is waited for by yielding and then by short sleeps; a lock that
// stays busy for a whole second (a stopped process) gives -EAGAIN.
int lock_ring(Vbus *v) {
    if (flock(v->fd, LOCK_EX | LOCK_NB) == 0) return 0;
    const int64_t deadline = plat_now_ns() + 1000000000;
    for (int i = 0;; ++i) {
        if (errno != EWOULDBLOCK && errno != EINTR) return -errno;
        if (i < 50) {
            sched_yield();
        } else {
            if (plat_now_ns() > deadline) return -EAGAIN;
            timespec ts{0, 20000};
            nanosleep(&ts, nullptr);
        }
        if (flock(v->fd, LOCK_EX | LOCK_NB) == 0) return 0;
    }
}

long futex(uint32_t *word, int op, uint32_t val, const timespec *ts) {
    // Not FUTEX_PRIVATE_FLAG: the word is shared between processes.
    return syscall(SYS_futex, word, op, val, ts, nullptr, 0);
}

// A frame is heard unless sender and receiver both set a bit rate and the
// two differ (a node at another rate sees nothing of it on a real bus).
bool heard(uint32_t own_rate, uint32_t frame_rate) {
    return own_rate == 0 || frame_rate == 0 || own_rate == frame_rate;
}

// Skips this participant's own frames and frames at another bit rate at the
// head; true when something is there to receive (a frame, or a loss that
// fcan_recv will report).
bool ready(Vbus *v, uint32_t rate) {
    const uint64_t w = __atomic_load_n(write_seq(v), __ATOMIC_ACQUIRE);
    if (w >= VBUS_SEQ_LIMIT || w + 1 < v->next) return true; // fcan_recv reports it
    while (v->next <= w) {
        unsigned char *s = slot(v, v->next);
        uint64_t seq =
            __atomic_load_n(reinterpret_cast<uint64_t *>(s + VBUS_SLOT_OFF_SEQ), __ATOMIC_ACQUIRE);
        uint32_t sender = __atomic_load_n(reinterpret_cast<uint32_t *>(s + VBUS_SLOT_OFF_SENDER),
                                          __ATOMIC_RELAXED);
        uint32_t frame_rate = __atomic_load_n(
            reinterpret_cast<uint32_t *>(s + VBUS_SLOT_OFF_BITRATE), __ATOMIC_RELAXED);
        const int64_t end = v->wire ? int64_t(__atomic_load_n(end_of(v, v->next), __ATOMIC_RELAXED)) : 0;
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        uint64_t again =
            __atomic_load_n(reinterpret_cast<uint64_t *>(s + VBUS_SLOT_OFF_SEQ), __ATOMIC_RELAXED);
        if (seq != v->next || again != seq) return true;
        if (sender != v->sender && heard(rate, frame_rate)) {
            if (end > plat_now_ns()) {
                v->due = end; // still on the wire
                return false;
            }
            return true;
        }
        ++v->next;
    }
    return false;
}

// Checks the write sequence a reader just loaded.  One at or beyond
// VBUS_SEQ_LIMIT is a damaged header: reported once, naming the file, after
// which every receive and wait of this participant fails at once (nothing
// on such a ring can be trusted, and retrying would only spin).  One behind
// what this reader already read means the header was rewritten: the reader
// follows it and counts one lost frame: the frames written since the jump
// cannot be told from old ones of the same numbers, so it skips them.
int check_write_seq(Vbus *v, uint64_t w) {
    if (w >= VBUS_SEQ_LIMIT) {
        v->damaged = true;
        fcan_note_error(v->path + ": damaged virtual bus ring file (write sequence " +
                        std::to_string(w) + " is out of range)");
        return -EPROTO;
    }
    if (w + 1 < v->next) {
        v->lost += 1;
        v->next = w + 1;
    }
    return 0;
}

void wake_all(Vbus *v) {
    __atomic_add_fetch(wake_word(v), 1, __ATOMIC_SEQ_CST);
    futex(wake_word(v), FUTEX_WAKE, INT_MAX, nullptr);
}

// Fills the slot after the last published one and publishes it (the
// caller holds the writer lock).  `end` is the frame's wire end on a bus
// that keeps wire time.
void publish(Vbus *v, uint32_t sender, uint32_t rate, const uint64_t payload[2], int64_t end) {
    const uint64_t n = __atomic_load_n(write_seq(v), __ATOMIC_RELAXED) + 1;
    unsigned char *s = slot(v, n);
    auto *seq = reinterpret_cast<uint64_t *>(s + VBUS_SLOT_OFF_SEQ);
    auto *data = reinterpret_cast<uint64_t *>(s + VBUS_SLOT_OFF_FRAME);
    // Invalidate, fill, publish: a reader that overlaps sees a sequence
    // number change and drops what it copied.
    __atomic_store_n(seq, 0, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __atomic_store_n(reinterpret_cast<uint32_t *>(s + VBUS_SLOT_OFF_SENDER), sender,
                     __ATOMIC_RELAXED);
    __atomic_store_n(reinterpret_cast<uint32_t *>(s + VBUS_SLOT_OFF_BITRATE), rate,
                     __ATOMIC_RELAXED);
    __atomic_store_n(&data[0], payload[0], __ATOMIC_RELAXED);
    __atomic_store_n(&data[1], payload[1], __ATOMIC_RELAXED);
    if (v->wire) {
        __atomic_store_n(end_of(v, n), uint64_t(end), __ATOMIC_RELAXED);
        __atomic_store_n(wire_free(v), uint64_t(end), __ATOMIC_RELAXED);
    }
    __atomic_store_n(seq, n, __ATOMIC_RELEASE);
    __atomic_store_n(write_seq(v), n, __ATOMIC_SEQ_CST);
}

// ---- wire time --------------------------------------------------------

// How long a frame occupies the wire at its sender's rate (the bus's rate
// when the sender set none).
int64_t frame_ns(const Vbus *v, const uint64_t payload[2], uint32_t rate) {
    struct can_frame cf;
    memcpy(&cf, payload, sizeof cf);
    fcan_frame f;
    if (fcan_from_can_frame(&cf, &f) < 0) return 0;
    const uint32_t r = rate != 0 ? rate : v->wire_rate;
    return int64_t(fcan_frame_bits(&f)) * 1000000000 / int64_t(r);
}

// The arbitration field as the wire compares it, dominant (0) bits first:
// base identifier, then RTR of a standard frame or SRR of an extended one,
// IDE, the 18 identifier extension bits and the extended frame's RTR.  The
// lower key wins, as on the wire.
uint64_t arbitration_key(const unsigned char *frame) {
    uint32_t id;
    memcpy(&id, frame, 4);
    const bool rtr = (id & CAN_RTR_FLAG) != 0;
    if ((id & CAN_EFF_FLAG) == 0) return (uint64_t(id & CAN_SFF_MASK) << 21) | (rtr ? 1u << 20 : 0);
    const uint32_t eid = id & CAN_EFF_MASK;
    return (uint64_t(eid >> 18) << 21) | (1u << 20) | (1u << 19) | ((eid & 0x3FFFFu) << 1) |
           (rtr ? 1u : 0u);
}

uint64_t *token_of(Vbus *v, unsigned i) {
    return reinterpret_cast<uint64_t *>(pending(v, i) + VBUS_PEND_OFF_TOKEN);
}

// Publishes waiting frames whose turn has come (the caller holds the
// writer lock).  Each time the bus falls free, the frames that were waiting
// by then contend: of each sender only its oldest (a transmit queue keeps
// its order), and of those the lowest arbitration key starts at once.
// True when it published anything.
bool settle(Vbus *v, int64_t now) {
    bool any = false;
    for (;;) {
        int64_t t0 = int64_t(__atomic_load_n(wire_free(v), __ATOMIC_RELAXED));
        if (t0 > now) break;
        struct Head {
            unsigned idx;
            uint32_t sender;
            uint64_t token;
            int64_t arrival;
        } heads[VBUS_PENDING_COUNT];
        unsigned n = 0;
        for (unsigned i = 0; i < VBUS_PENDING_COUNT; ++i) {
            const unsigned char *e = pending(v, i);
            const uint64_t token = __atomic_load_n(token_of(v, i), __ATOMIC_RELAXED);
            if (token == 0) continue;
            uint32_t sender;
            uint64_t arrival;
            memcpy(&sender, e + VBUS_PEND_OFF_SENDER, 4);
            memcpy(&arrival, e + VBUS_PEND_OFF_ARRIVAL, 8);
            unsigned k = 0;
            while (k < n && heads[k].sender != sender) ++k;
            if (k == n) ++n;
            else if (heads[k].token < token) continue; // not this sender's oldest
            heads[k] = {i, sender, token, int64_t(arrival)};
        }
        if (n == 0) break;
        int64_t earliest = INT64_MAX;
        for (unsigned k = 0; k < n; ++k)
            if (heads[k].arrival < earliest) earliest = heads[k].arrival;
        if (earliest > t0) t0 = earliest; // the bus idled until the first one asked
        int best = -1;
        uint64_t best_key = 0;
        for (unsigned k = 0; k < n; ++k) {
            if (heads[k].arrival > t0) continue;
            const uint64_t key = arbitration_key(pending(v, heads[k].idx) + VBUS_PEND_OFF_FRAME);
            if (best < 0 || key < best_key) best = int(heads[k].idx), best_key = key;
        }
        unsigned char *e = pending(v, unsigned(best));
        uint32_t sender, rate;
        uint64_t payload[2];
        memcpy(&sender, e + VBUS_PEND_OFF_SENDER, 4);
        memcpy(&rate, e + VBUS_PEND_OFF_BITRATE, 4);
        memcpy(payload, e + VBUS_PEND_OFF_FRAME, sizeof payload);
        publish(v, sender, rate, payload, t0 + frame_ns(v, payload, rate));
        __atomic_store_n(token_of(v, unsigned(best)), 0, __ATOMIC_RELAXED);
        any = true;
    }
    return any;
}

// Frames waiting for the bus (read without the lock: a hint).
bool any_pending(Vbus *v) {
    for (unsigned i = 0; i < VBUS_PENDING_COUNT; ++i)
        if (__atomic_load_n(token_of(v, i), __ATOMIC_RELAXED) != 0) return true;
    return false;
}

// Every participant helps: when frames wait and the bus has fallen free,
// whoever looks publishes them, if it gets the lock at once (else its
// holder is doing just that).
void help_settle(Vbus *v) {
    if (!v->wire || !any_pending(v)) return;
    const int64_t now = plat_now_ns();
    if (int64_t(__atomic_load_n(wire_free(v), __ATOMIC_RELAXED)) > now) return;
    if (flock(v->fd, LOCK_EX | LOCK_NB) != 0) return;
    const bool any = settle(v, now);
    flock(v->fd, LOCK_UN);
    if (any) wake_all(v);
}

void sleep_until(int64_t when) {
    timespec ts{time_t(when / 1000000000), long(when % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// Sending on a bus that keeps wire time.  On an idle bus the frame starts
// now.  On a busy one it joins the sender's transmit queue (the pending
// table in the header, up to VBUS_PENDING_PER_SENDER frames a sender) and
// the call returns, as a controller's send does; whoever holds the lock
// once the bus falls free publishes it when it wins arbitration.  With the
// queue full the sender waits for the bus, and gives up with -EAGAIN after
// a second (a bus full of higher priorities).
int send_wire(Vbus *v, uint32_t rate, const uint64_t payload[2]) {
    const int64_t give_up = plat_now_ns() + 1000000000;
    for (;;) {
        int rc = lock_ring(v);
        if (rc < 0) return rc;
        const int64_t now = plat_now_ns();
        bool woke = settle(v, now);
        if (!any_pending(v) && int64_t(__atomic_load_n(wire_free(v), __ATOMIC_RELAXED)) <= now) {
            publish(v, v->sender, rate, payload, now + frame_ns(v, payload, rate));
            flock(v->fd, LOCK_UN);
            wake_all(v);
            return 0;
        }
        int place = -1;
        unsigned mine = 0;
        for (unsigned i = 0; i < VBUS_PENDING_COUNT; ++i) {
            const uint64_t t = __atomic_load_n(token_of(v, i), __ATOMIC_RELAXED);
            if (t == 0) {
                if (place < 0) place = int(i);
            } else {
                uint32_t sender;
                memcpy(&sender, pending(v, i) + VBUS_PEND_OFF_SENDER, 4);
                if (sender == v->sender) ++mine;
            }
        }
        if (place >= 0 && mine < VBUS_PENDING_PER_SENDER) {
            unsigned char *e = pending(v, unsigned(place));
            const uint64_t token = (uint64_t(v->sender) << 32) | (++v->token & 0xFFFFFFFFu);
            const uint64_t arrival = uint64_t(now);
            memcpy(e + VBUS_PEND_OFF_ARRIVAL, &arrival, 8);
            memcpy(e + VBUS_PEND_OFF_SENDER, &v->sender, 4);
            memcpy(e + VBUS_PEND_OFF_BITRATE, &rate, 4);
            memcpy(e + VBUS_PEND_OFF_FRAME, payload, 16);
            __atomic_store_n(token_of(v, unsigned(place)), token != 0 ? token : 1, __ATOMIC_RELAXED);
            flock(v->fd, LOCK_UN);
            // Sleepers look again and wait for the bus to fall free, to
            // publish it should its sender be busy elsewhere by then.
            wake_all(v);
            return 0;
        }
        flock(v->fd, LOCK_UN);
        if (woke) wake_all(v);
        if (now > give_up) return -EAGAIN;
        int64_t until = int64_t(__atomic_load_n(wire_free(v), __ATOMIC_RELAXED));
        const int64_t t = plat_now_ns();
        if (until < t + 1000) until = t + 1000;
        if (until > t + 1000000) until = t + 1000000;
        sleep_until(until);
    }
}

} // namespace

extern "C" int fcan_vbus_dir(char *buf, size_t size) {
    std::string dir;
    const char *env = getenv("FERRULE_VBUS_DIR");
    const char *xdg = getenv("XDG_RUNTIME_DIR");
    if (env != nullptr && env[0] != '\0') dir = env;
    else if (xdg != nullptr && xdg[0] == '/') dir = std::string(xdg) + "/ferrule-vbus";
    else dir = "/tmp/ferrule-vbus-" + std::to_string(geteuid());
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.size() >= size) return -ENAMETOOLONG;
    memcpy(buf, dir.c_str(), dir.size() + 1);
    return 0;
}

extern "C" int fcan_vbus_path(const char *name, char *buf, size_t size) {
    if (name == nullptr || !name_ok(name)) return -EINVAL;
    char dir[4096];
    int rc = fcan_vbus_dir(dir, sizeof dir);
    if (rc < 0) return rc;
    int n = snprintf(buf, size, "%s/%s.vbus", dir, name);
    return n < 0 || size_t(n) >= size ? -ENAMETOOLONG : 0;
}

int vbus_open(fcan_port *port, const char *text, std::string &why) {
    // "NAME,wire" or "NAME,wire=BPS": a bus that keeps wire time.
    std::string name = text;
    uint32_t want_wire = 0;
    const size_t comma = name.rfind(",wire");
    if (comma != std::string::npos &&
        (comma + 5 == name.size() || name[comma + 5] == '=')) {
        want_wire = VBUS_WIRE_DEFAULT_RATE;
        if (comma + 5 < name.size()) {
            const std::string num = name.substr(comma + 6);
            char *endp = nullptr;
            errno = 0;
            const unsigned long r = strtoul(num.c_str(), &endp, 10);
            if (num.empty() || *endp != '\0' || errno != 0 || r < 1000 || r > 10000000 ||
                num[0] == '-' || num[0] == '+') {
                why = "bad wire time bit rate \"" + num + "\" (1000 to 10000000 bit/s)";
                return -EINVAL;
            }
            want_wire = uint32_t(r);
        }
        name.resize(comma);
    }
    const char *bus = name.c_str();
    if (!name_ok(bus)) {
        why = "bad virtual bus name \"" + std::string(bus) +
              "\" (1 to 100 printable characters, no \"/\" and no \"..\")";
        return -EINVAL;
    }
    char dirbuf[4096], pathbuf[4200];
    int rc = fcan_vbus_dir(dirbuf, sizeof dirbuf);
    if (rc == 0) rc = fcan_vbus_path(bus, pathbuf, sizeof pathbuf);
    if (rc < 0) {
        why = "virtual bus directory path too long";
        return rc;
    }
    const std::string dir = dirbuf, path = pathbuf;
    const char *env = getenv("FERRULE_VBUS_DIR");
    const bool chosen = env != nullptr && env[0] != '\0';
    rc = make_dirs(dir);
    if (rc < 0) {
        why = "cannot create " + dir + ": " + errtext(-rc);
        return rc;
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = dir + " is not a directory";
        return -ENOTDIR;
    }
    // The default directory may sit in /tmp: it must be ours and closed to
    // others, or someone else could plant or read our buses.
    if (!chosen && (st.st_uid != geteuid() || (st.st_mode & 077) != 0)) {
        why =
            dir + " is not a private directory of this user (set FERRULE_VBUS_DIR to use another)";
        return -EPERM;
    }

    auto *v = new (std::nothrow) Vbus;
    if (v == nullptr) {
        why = "out of memory";
        return -ENOMEM;
    }
    rc = open_ring(v, path, why);
    if (rc == -ENOENT) {
        why.clear();
        rc = create_ring(dir, path, bus, want_wire, why);
        if (rc == 0) rc = open_ring(v, path, why);
    }
    if (rc < 0) {
        if (v->map) munmap(v->map, v->map_size);
        if (v->fd >= 0) close(v->fd);
        delete v;
        return rc;
    }
    if (want_wire != 0 && (!v->wire || v->wire_rate != want_wire)) {
        why = v->wire ? "bus " + name + " keeps wire time at " + std::to_string(v->wire_rate) +
                            " bit/s, not " + std::to_string(want_wire) + " (" + path + ")"
                      : "bus " + name + " exists without wire time (" + path +
                            "; a bus keeps what it was created with: pick another name)";
        munmap(v->map, v->map_size);
        close(v->fd);
        delete v;
        return -EEXIST;
    }
    uint32_t *ns = field<uint32_t>(v, VBUS_OFF_NEXT_SENDER);
    do v->sender = __atomic_add_fetch(ns, 1, __ATOMIC_SEQ_CST);
    while (v->sender == 0);
    v->next = __atomic_load_n(write_seq(v), __ATOMIC_ACQUIRE) + 1;
    v->path = path;
    // Waits on a bus with wire time end when a frame's last bit passes, a
    // tenth of a millisecond at 1 Mbit/s: the kernel's default timer slack
    // (50 us) would add half a frame to every answer.
    if (v->wire) prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    port->impl = v;
    return 0;
}

void vbus_close(fcan_port *port) {
    Vbus *v = vb(port);
    if (v == nullptr) return;
    munmap(v->map, v->map_size);
    close(v->fd);
    delete v;
    port->impl = nullptr;
}

int vbus_send(fcan_port *port, const fcan_frame *frame) {
    Vbus *v = vb(port);
    struct can_frame cf;
    if (fcan_to_can_frame(frame, &cf) < 0) return -EINVAL;
    uint64_t payload[2];
    memcpy(payload, &cf, sizeof payload);

    if (v->wire) return send_wire(v, port->bitrate, payload);
    int rc = lock_ring(v);
    if (rc < 0) return rc;
    publish(v, v->sender, port->bitrate, payload, 0);
    flock(v->fd, LOCK_UN);

    // Wake whatever `waiters` says: a count left too low (by a participant
    // that wrote the field, or a foreign implementation) would otherwise
    // leave sleepers deaf until their one-second recheck, for good.  With
    // nobody asleep the wake is one cheap system call (docs/benchmarks.md).
    wake_all(v);
    return 0;
}

int vbus_recv(fcan_port *port, fcan_frame *frame, int64_t *time_us) {
    Vbus *v = vb(port);
    if (v->damaged) return -EPROTO;
    help_settle(v);
    // Bounded so that a damaged header cannot keep us here.
    for (uint64_t round = 0; round <= v->slots; ++round) {
        const uint64_t w = __atomic_load_n(write_seq(v), __ATOMIC_ACQUIRE);
        if (int rc = check_write_seq(v, w)) return rc;
        if (v->next > w) return 0;
        if (w - v->next >= v->slots) {
            // Fell behind by more than the ring holds: keep the newest.
            const uint64_t to = w + 1 - VBUS_KEEP(v->slots);
            v->lost += to - v->next;
            v->next = to;
            continue;
        }
        unsigned char *s = slot(v, v->next);
        auto *seqp = reinterpret_cast<uint64_t *>(s + VBUS_SLOT_OFF_SEQ);
        auto *data = reinterpret_cast<uint64_t *>(s + VBUS_SLOT_OFF_FRAME);
        uint64_t seq = __atomic_load_n(seqp, __ATOMIC_ACQUIRE);
        uint32_t sender = __atomic_load_n(reinterpret_cast<uint32_t *>(s + VBUS_SLOT_OFF_SENDER),
                                          __ATOMIC_RELAXED);
        uint32_t frame_rate = __atomic_load_n(
            reinterpret_cast<uint32_t *>(s + VBUS_SLOT_OFF_BITRATE), __ATOMIC_RELAXED);
        uint64_t payload[2] = {__atomic_load_n(&data[0], __ATOMIC_RELAXED),
                               __atomic_load_n(&data[1], __ATOMIC_RELAXED)};
        const int64_t end = v->wire ? int64_t(__atomic_load_n(end_of(v, v->next), __ATOMIC_RELAXED)) : 0;
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        uint64_t again = __atomic_load_n(seqp, __ATOMIC_RELAXED);
        if (seq != v->next || again != v->next) {
            // Overwritten while we looked (a writer lapped us): jump to the
            // newest frames; anything else is one damaged slot, skipped.
            const uint64_t now = __atomic_load_n(write_seq(v), __ATOMIC_ACQUIRE);
            uint64_t to = v->next + 1;
            if (now < VBUS_SEQ_LIMIT && now + 1 >= VBUS_KEEP(v->slots) &&
                now + 1 - VBUS_KEEP(v->slots) > to)
                to = now + 1 - VBUS_KEEP(v->slots);
            v->lost += to - v->next;
            v->next = to;
            continue;
        }
        if (sender == v->sender || !heard(port->bitrate, frame_rate)) {
            ++v->next;
            continue;
        }
        if (end > 0 && end > plat_now_ns()) {
            v->due = end; // its last bit has not passed yet
            return 0;
        }
        ++v->next;
        struct can_frame cf;
        memcpy(&cf, payload, sizeof cf);
        if (fcan_from_can_frame(&cf, frame) < 0) continue; // not a classic frame we carry: dropped
        // On a bus with wire time: when its last bit passed.
        *time_us = end > 0 ? end / 1000 : plat_now_us();
        return 1;
    }
    return 0;
}

int vbus_wait(fcan_port *port, int64_t timeout_us) {
    Vbus *v = vb(port);
    if (v->damaged) return -EPROTO;
    v->due = 0;
    help_settle(v);
    if (ready(v, port->bitrate)) return 1;
    if (timeout_us == 0) return 0;
    const int64_t start = plat_now_ns();
    const int64_t deadline = timeout_us > 0 && timeout_us < (INT64_MAX - start) / 1000
                                 ? start + timeout_us * 1000
                                 : INT64_MAX;
    for (;;) {
        __atomic_add_fetch(waiters(v), 1, __ATOMIC_SEQ_CST);
        const uint32_t word = __atomic_load_n(wake_word(v), __ATOMIC_SEQ_CST);
        v->due = 0;
        help_settle(v);
        if (ready(v, port->bitrate)) {
            __atomic_sub_fetch(waiters(v), 1, __ATOMIC_SEQ_CST);
            return 1;
        }
        // fcan_interrupt sets the flag before it bumps the wake word: seen
        // here, or the futex wait below returns at once.
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
        if (v->interrupted) {
            v->interrupted = 0;
            __atomic_sub_fetch(waiters(v), 1, __ATOMIC_SEQ_CST);
            return -EINTR;
        }
        int64_t left = deadline - plat_now_ns();
        if (left <= 0) {
            __atomic_sub_fetch(waiters(v), 1, __ATOMIC_SEQ_CST);
            return 0;
        }
        // Sleep at most a second at a time: should a sender die between
        // publishing and waking, sleepers notice the frame soon anyway.
        if (left > 1000000000) left = 1000000000;
        if (v->wire && any_pending(v)) { // frames wait: until the bus falls free
            const int64_t f = int64_t(__atomic_load_n(wire_free(v), __ATOMIC_RELAXED));
            if (v->due == 0 || f < v->due) v->due = f;
        }
        if (v->due != 0) { // a frame on the wire: until its last bit passed
            int64_t d = v->due - plat_now_ns();
            if (d < 1) d = 1;
            if (d < left) left = d;
        }
        timespec ts{time_t(left / 1000000000), long(left % 1000000000)};
        long r = futex(wake_word(v), FUTEX_WAIT, word, &ts);
        int e = errno;
        __atomic_sub_fetch(waiters(v), 1, __ATOMIC_SEQ_CST);
        if (r != 0 && e == EINTR) {
            if (ready(v, port->bitrate)) return 1;
            v->interrupted = 0;
            return -EINTR;
        }
        if (r != 0 && e != EAGAIN && e != ETIMEDOUT) return -e;
    }
}

uint64_t vbus_overrun(fcan_port *port) {
    Vbus *v = vb(port);
    uint64_t n = v->lost;
    v->lost = 0;
    return n;
}

void vbus_interrupt(fcan_port *port) {
    Vbus *v = vb(port);
    v->interrupted = 1;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    wake_all(v);
}

uint32_t vbus_wire_rate(fcan_port *port) {
    Vbus *v = vb(port);
    return v != nullptr && v->wire ? v->wire_rate : 0;
}
