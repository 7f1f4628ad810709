// SocketCAN raw sockets.  Frames of the other sockets on the host are seen
// (the kernel's loopback), the socket's own are not.  Drops in the socket's
// receive queue are counted by the kernel (SO_RXQ_OVFL) and reported as
// overrun.
#include "platform/syserr.h"
#include "platform/transport_internal.h"

#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#ifndef SO_RXQ_OVFL
#define SO_RXQ_OVFL 40
#endif

namespace {

struct Sock {
    int fd = -1;
    int wake = -1;      // eventfd written by fcan_interrupt
    uint32_t drops = 0; // kernel's running drop counter last seen
    uint64_t lost = 0;
};

Sock *sk(fcan_port *p) { return static_cast<Sock *>(p->impl); }

std::string errtext(int err) {
    char buf[128];
    return plat_strerror(err, buf, sizeof buf);
}

} // namespace

int socketcan_open(fcan_port *port, const char *ifname, std::string &why) {
    const std::string name = ifname;
    if (name.empty() || name.size() >= IFNAMSIZ || name.find('/') != std::string::npos) {
        why = "bad interface name \"" + name + "\"";
        return -EINVAL;
    }
    int fd = socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW);
    if (fd < 0) {
        int e = errno;
        if (e == EAFNOSUPPORT || e == EPROTONOSUPPORT)
            why = "cannot open CAN interface " + name + ": this kernel has no SocketCAN (" +
                  errtext(e) + ")";
        else why = "cannot open a CAN socket for " + name + ": " + errtext(e);
        return -e;
    }
    unsigned index = if_nametoindex(name.c_str());
    if (index == 0) {
        int e = errno == 0 ? ENODEV : errno;
        why = "no CAN interface " + name + " (" + errtext(e) + ")";
        close(fd);
        return -ENODEV;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &one, sizeof one);
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = int(index);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        int e = errno;
        why = "cannot bind to CAN interface " + name + ": " + errtext(e);
        close(fd);
        return -e;
    }
    auto *s = new (std::nothrow) Sock;
    if (s == nullptr) {
        close(fd);
        why = "out of memory";
        return -ENOMEM;
    }
    s->fd = fd;
    s->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    port->impl = s;
    return 0;
}

void socketcan_close(fcan_port *port) {
    Sock *s = sk(port);
    if (s == nullptr) return;
    close(s->fd);
    if (s->wake >= 0) close(s->wake);
    delete s;
    port->impl = nullptr;
}

int socketcan_send(fcan_port *port, const fcan_frame *frame) {
    struct can_frame cf;
    if (fcan_to_can_frame(frame, &cf) < 0) return -EINVAL;
    for (;;) {
        ssize_t n = send(sk(port)->fd, &cf, sizeof cf, MSG_DONTWAIT);
        if (n == ssize_t(sizeof cf)) return 0;
        if (n >= 0) return -EIO;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == ENOBUFS) return -EAGAIN;
        return -errno;
    }
}

int socketcan_recv(fcan_port *port, fcan_frame *frame) {
    Sock *s = sk(port);
    for (;;) {
        struct can_frame cf;
        iovec iov{&cf, sizeof cf};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t)) * 2];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(s->fd, &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return 0;
            return -errno;
        }
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL &&
                c->cmsg_len >= CMSG_LEN(sizeof(uint32_t))) {
                uint32_t drops;
                memcpy(&drops, CMSG_DATA(c), sizeof drops);
                s->lost += uint32_t(drops - s->drops);
                s->drops = drops;
            }
        }
        if (n != ssize_t(sizeof cf) || (msg.msg_flags & MSG_TRUNC)) continue; // not a classic frame
        if (fcan_from_can_frame(&cf, frame) < 0) continue;
        return 1;
    }
}

int socketcan_wait(fcan_port *port, int64_t timeout_us) {
    Sock *s = sk(port);
    pollfd p[2] = {{s->fd, POLLIN, 0}, {s->wake, POLLIN, 0}};
    timespec ts, *tsp = nullptr;
    if (timeout_us >= 0) {
        ts.tv_sec = time_t(timeout_us / 1000000);
        ts.tv_nsec = long(timeout_us % 1000000) * 1000;
        tsp = &ts;
    }
    int r = ppoll(p, s->wake >= 0 ? 2 : 1, tsp, nullptr);
    if (r < 0) return -errno;
    if (r > 0 && (p[1].revents & POLLIN)) {
        uint64_t n;
        if (read(s->wake, &n, sizeof n) < 0) {} // drained; nothing else to do
        return -EINTR;
    }
    if (r > 0 && (p[0].revents & (POLLERR | POLLNVAL)) && !(p[0].revents & POLLIN)) return -EIO;
    return r > 0 ? 1 : 0;
}

void socketcan_interrupt(fcan_port *port) {
    Sock *s = sk(port);
    const uint64_t one = 1;
    if (s->wake >= 0 && write(s->wake, &one, sizeof one) < 0) {} // already pending
}

uint64_t socketcan_overrun(fcan_port *port) {
    Sock *s = sk(port);
    uint64_t n = s->lost;
    s->lost = 0;
    return n;
}
