// Serial port layer: tty devices for the slots COM1 to COM9, raw 8N1 line
// settings, non-blocking byte I/O and a monotonic deadline per slot.
#include "gateways/serial/serial_port.h"

#include "platform/hrtime.h"
#include "platform/text.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <ctype.h>

namespace {

constexpr int64_t kNoDeadline = INT64_MAX;

struct slot_t {
    bool open;
    int fd;
    uint32_t rate;
    termios saved;    // settings before the open, restored on close
    int64_t deadline; // monotonic ns, kNoDeadline when none runs
    bool expired;
    uint8_t buf[256]; // bytes read from the driver and not yet taken
    size_t head, tail;
};

slot_t slots[SIO_SLOTS];
bool slots_ready;

void init_slots() {
    if (slots_ready) return;
    for (auto &s : slots) {
        s = slot_t{};
        s.fd = -1;
        s.deadline = kNoDeadline;
    }
    slots_ready = true;
}

slot_t *open_slot(int32_t index) {
    init_slots();
    if (index < 0 || index >= SIO_SLOTS || !slots[index].open) return nullptr;
    return &slots[index];
}

void reset_deadline(slot_t &s) {
    s.deadline = kNoDeadline;
    s.expired = false;
}

speed_t speed_for(uint32_t rate) {
    struct pair {
        uint32_t rate;
        speed_t speed;
    };
    static const pair table[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const pair &p : table)
        if (p.rate == rate) return p.speed;
    return B0;
}

bool config_path(char *buf, size_t size) {
    const char *explicit_path = getenv("FERRULE_SERIAL_CONF");
    if (explicit_path) {
        if (!*explicit_path) return false;
        return snprintf(buf, size, "%s", explicit_path) < int(size);
    }
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return snprintf(buf, size, "%s/ferrule/serial.conf", xdg) < int(size);
    const char *home = getenv("HOME");
    if (home && *home)
        return snprintf(buf, size, "%s/.config/ferrule/serial.conf", home) < int(size);
    return false;
}

char *trim(char *s) {
    while (*s && isspace(static_cast<unsigned char>(*s))) ++s;
    char *end = s + strlen(s);
    while (end > s && isspace(static_cast<unsigned char>(end[-1]))) *--end = '\0';
    return s;
}

// The device of slot `name` ("COM1") from the configuration file, if any.
// Lines "COMn = DEVICE"; '#' starts a comment; other lines are ignored.
bool configured_device(const char *name, char *path, size_t size) {
    char file[4096];
    if (!config_path(file, sizeof file)) return false;
    FILE *f = fopen(file, "re");
    if (!f) return false;
    bool found = false;
    char line[1024];
    while (fgets(line, sizeof line, f)) {
        if (!strchr(line, '\n') && !feof(f)) {
            int ch; // overlong line: skip the rest of it
            while ((ch = fgetc(f)) != EOF && ch != '\n') {}
            continue;
        }
        if (char *hash = strchr(line, '#')) *hash = '\0';
        char *eq = strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        const char *key = trim(line);
        const char *value = trim(eq + 1);
        if (!plat_ascii_equal(key, name) || !*value) continue;
        found = snprintf(path, size, "%s", value) < int(size); // the last line counts
    }
    fclose(f);
    return found;
}

// Waits until `fd` is ready for `events` or `deadline` passes; false on
// time-out or a poll failure other than a signal.
bool wait_fd(int fd, short events, int64_t deadline) {
    for (;;) {
        timespec ts{};
        timespec *tp = nullptr;
        if (deadline != kNoDeadline) {
            int64_t left = deadline - plat_now_ns();
            if (left < 0) left = 0;
            ts.tv_sec = time_t(left / 1000000000);
            ts.tv_nsec = long(left % 1000000000);
            tp = &ts;
        }
        pollfd p{fd, events, 0};
        const int r = ppoll(&p, 1, tp, nullptr);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Refills the slot's buffer from the driver without waiting; true when a
// byte is now buffered.
bool fill(slot_t &s) {
    if (s.head < s.tail) return true;
    s.head = s.tail = 0;
    for (;;) {
        const ssize_t n = read(s.fd, s.buf, sizeof s.buf);
        if (n > 0) {
            s.tail = size_t(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false; // nothing waiting (EAGAIN), end of file or an error
    }
}

bool take(slot_t &s, uint8_t *byte) {
    if (!fill(s)) return false;
    *byte = s.buf[s.head++];
    return true;
}

} // namespace

extern "C" {

int32_t sio_device(int32_t index, char *path, size_t size) {
    if (index < 0 || index >= SIO_SLOTS || !path || size == 0) return 0;
    char name[8];
    snprintf(name, sizeof name, "COM%i", int(index) + 1);
    char var[24];
    snprintf(var, sizeof var, "FERRULE_%s", name);
    const char *env = getenv(var);
    if (env && *env) return snprintf(path, size, "%s", env) < int(size) ? 1 : 0;
    if (configured_device(name, path, size)) return 1;
    return snprintf(path, size, "/dev/ttyS%i", int(index)) < int(size) ? 1 : 0;
}

int32_t sio_set_line(int fd, uint32_t rate) {
    const speed_t speed = speed_for(rate);
    termios t;
    if (speed == B0 || tcgetattr(fd, &t) != 0) return 0;
    cfmakeraw(&t); // no echo, no character processing, 8 data bits, no parity
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
    t.c_iflag |= IGNBRK;
    t.c_cflag &= ~tcflag_t(CSTOPB | PARENB | CRTSCTS | CSIZE);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return 0;
    return tcsetattr(fd, TCSANOW, &t) == 0 ? 1 : 0;
}

int32_t sio_open(int32_t index, uint32_t rate) {
    init_slots();
    if (index < 0 || index >= SIO_SLOTS || slots[index].open) return 0;
    if (speed_for(rate) == B0) return 0;
    char path[4096];
    if (!sio_device(index, path, sizeof path)) return 0;

    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    slot_t &s = slots[index];
    // The lock keeps out every other opener, including privileged ones that
    // TIOCEXCL lets through.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0 ||
        tcgetattr(fd, &s.saved) != 0) {
        close(fd);
        return 0;
    }
    if (!sio_set_line(fd, rate)) {
        ioctl(fd, TIOCNXCL);
        close(fd);
        return 0;
    }
    // DTR and RTS on; a pseudo-terminal has no modem lines and says so.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
        tcsetattr(fd, TCSANOW, &s.saved);
        ioctl(fd, TIOCNXCL);
        close(fd);
        return 0;
    }
    tcflush(fd, TCIOFLUSH);
    s.open = true;
    s.fd = fd;
    s.rate = rate;
    s.head = s.tail = 0;
    reset_deadline(s);
    return 1;
}

int32_t sio_close(int32_t index) {
    slot_t *s = open_slot(index);
    if (!s) return 0;
    tcsetattr(s->fd, TCSANOW, &s->saved);
    ioctl(s->fd, TIOCNXCL);
    if (close(s->fd) != 0 && errno != EINTR) return 0;
    s->open = false;
    s->fd = -1;
    s->head = s->tail = 0;
    reset_deadline(*s);
    return 1;
}

int32_t sio_purge(int32_t index) {
    slot_t *s = open_slot(index);
    if (!s) return 0;
    // Only what came in is dropped.  Every write has waited until its bytes
    // left (sio_write), so nothing of ours waits to be sent; and on a
    // pseudo-terminal, flushing the output would throw away bytes already
    // handed to the other end but not yet read there (the EOT that ended
    // the previous exchange).
    tcflush(s->fd, TCIFLUSH);
    s->head = s->tail = 0;
    reset_deadline(*s);
    return 1;
}

int32_t sio_read_byte(int32_t index, uint8_t *byte) {
    slot_t *s = open_slot(index);
    if (!s || !byte) return 0;
    return take(*s, byte) ? 1 : 0;
}

int32_t sio_wait_byte(int32_t index, uint8_t *byte) {
    slot_t *s = open_slot(index);
    if (!s || !byte) return 0;
    for (;;) {
        if (take(*s, byte)) return 1;
        if (sio_timer_expired(index)) return 0;
        // A hang-up (no peer on a pseudo-terminal) wakes the poll at once
        // for ever; the deadline still bounds the wait, but without
        // spinning: the rest of it is slept.
        pollfd p{s->fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && !(p.revents & POLLIN)) {
            if (s->deadline == kNoDeadline) return 0;
            sio_sleep_until(s->deadline);
            continue;
        }
        wait_fd(s->fd, POLLIN, s->deadline);
    }
}

int32_t sio_write(int32_t index, const uint8_t *data, size_t len) {
    slot_t *s = open_slot(index);
    if (!s || (!data && len)) return 0;
    // Bounded by twice the line's transfer time (10 bits per byte) plus
    // 100 ms, so that a stalled line never holds the caller for ever.
    const int64_t transfer_ns = int64_t(len) * 10 * 1000000000 / int64_t(s->rate);
    const int64_t deadline = plat_now_ns() + 2 * transfer_ns + 100000000;
    size_t done = 0;
    while (done < len) {
        const ssize_t n = write(s->fd, data + done, len - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return 0;
        if (!wait_fd(s->fd, POLLOUT, deadline)) return 0;
    }
    // A write is complete when its bytes have left the port, so that a
    // purge after it cannot touch them.  No handshake is enabled, so the
    // line always drains (a pseudo-terminal at once).
    while (tcdrain(s->fd) != 0)
        if (errno != EINTR) return 0;
    return 1;
}

int32_t sio_write_byte(int32_t index, uint8_t byte) { return sio_write(index, &byte, 1); }

int32_t sio_timer_start(int32_t index, uint32_t ms) {
    slot_t *s = open_slot(index);
    if (!s) return 0;
    s->deadline = plat_now_ns() + int64_t(ms) * 1000000;
    s->expired = ms == 0;
    return 1;
}

int32_t sio_timer_expired(int32_t index) {
    slot_t *s = open_slot(index);
    if (!s) return 1;
    if (!s->expired && s->deadline != kNoDeadline && plat_now_ns() >= s->deadline)
        s->expired = true;
    return s->expired ? 1 : 0;
}

int64_t sio_clock_ns(void) { return plat_now_ns(); }

void sio_sleep_until(int64_t ns) {
    const timespec until{time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

const char *sio_version(void) { return "serial_port 1.0.0 (tty devices, raw 8N1)"; }

} // extern "C"
