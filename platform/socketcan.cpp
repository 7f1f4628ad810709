// SocketCAN raw sockets.  Frames of the other sockets on the host are seen
// (the kernel's loopback), the socket's own are not.
//
// Lost frames: the kernel counts the frames it could not queue for the
// socket (sk_drops).  fcan_overrun reads that counter at the call
// (SO_MEMINFO), so a reader learns of drops without waiting for another
// frame; the count that SO_RXQ_OVFL stamps on each frame is the same
// counter and only ever moves the reading forward.
//
// Errors of the interface: the kernel reports an interface that goes down
// (ENETDOWN) or is removed (ENODEV) as a socket error.  Both are read with
// SO_ERROR, said plainly once, and the socket is kept: after ENETDOWN it
// hears the bus again as soon as the interface is up; after ENODEV the
// kernel has unbound it, so it binds again when an interface of the same
// name (possibly with a new index) appears, waking on the kernel's link
// notifications while it waits.
//
// Bit rates, link and bus state go through rtnetlink (can_netlink.h), each
// request bounded by a time-out of our own, so an adapter unplugged during a
// call never holds it.  The bus state that is polled (fcan_bus_state) comes
// from the controller's error frames and the kernel's last answer about the
// link; it never waits for the kernel beyond a few milliseconds.
#include "platform/can_netlink.h"
#include "platform/hrtime.h"
#include "platform/syserr.h"
#include "platform/transport_internal.h"

#include <linux/can/error.h>
#include <linux/can/netlink.h>
#include <linux/can/raw.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#ifndef SO_RXQ_OVFL
#define SO_RXQ_OVFL 40
#endif
#ifndef SO_MEMINFO
#define SO_MEMINFO 55
#endif

namespace {

struct Sock {
    int fd = -1;
    int wake = -1;       // eventfd written by fcan_interrupt
    int links = -1;      // netlink socket on link changes, while the interface is gone
    std::string ifname;  // the interface, also after it was removed
    bool gone = false;   // removed: the kernel unbound the socket (ENODEV)
    uint32_t drops = 0;  // kernel's running drop counter last seen
    uint64_t lost = 0;
    plat::CanLinkPoll state_poll; // the polled controller state
};

Sock *sk(fcan_port *p) { return static_cast<Sock *>(p->impl); }

std::string errtext(int err) {
    char buf[128];
    return plat_strerror(err, buf, sizeof buf);
}

// The frame classes that are asked for: what the bus state is made of.
constexpr can_err_mask_t kErrorMask = CAN_ERR_BUSOFF | CAN_ERR_CRTL | CAN_ERR_RESTARTED;

bool link_flags(int fd, const std::string &name, short &flags) {
    ifreq ifr{};
    memcpy(ifr.ifr_name, name.c_str(), name.size() + 1);
    if (ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) return false;
    flags = ifr.ifr_flags;
    return true;
}

bool link_up(int fd, const std::string &name) {
    short flags = 0;
    return link_flags(fd, name, flags) && (flags & IFF_UP);
}

// The interface's link type (ARPHRD_CAN for CAN interfaces), or -1.
int link_type(int fd, const std::string &name) {
    ifreq ifr{};
    memcpy(ifr.ifr_name, name.c_str(), name.size() + 1);
    if (ioctl(fd, SIOCGIFHWADDR, &ifr) != 0) return -1;
    return ifr.ifr_hwaddr.sa_family;
}

// Whether this process may configure network interfaces (CAP_NET_ADMIN in
// its effective set).
bool may_configure() {
    FILE *f = fopen("/proc/self/status", "re");
    if (f == nullptr) return geteuid() == 0;
    char line[256];
    unsigned long long caps = 0;
    bool found = false;
    while (fgets(line, sizeof line, f) != nullptr)
        if (sscanf(line, "CapEff: %llx", &caps) == 1) {
            found = true;
            break;
        }
    fclose(f);
    if (!found) return geteuid() == 0;
    return (caps >> 12) & 1u; // CAP_NET_ADMIN
}

// An interface with a CAN controller (can-dev: bit timing, state); vcan
// and vxcan have none.
bool has_controller(const std::string &name) {
    plat::CanLink link;
    return plat::can_link_query(name, link) == 0 && link.controller;
}

// The text of a failed netlink request about `name`.
std::string netlink_text(const std::string &name, int err) {
    if (err == ETIMEDOUT)
        return "the kernel did not answer about " + name + " within " +
               std::to_string(plat::kCanNetlinkMs) + " ms";
    return errtext(err);
}

// A down and up of the interface leaves ENETDOWN pending on a socket bound
// to it: taken here, so that the next send does not fail with it.
void clear_pending_error(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
}

std::string rate_commands(const std::string &name, uint32_t bitrate) {
    const std::string rate = std::to_string(bitrate);
    return "sudo ip link set " + name + " down; sudo ip link set " + name +
           " type can bitrate " + rate + "; sudo ip link set " + name + " up";
}

uint32_t kernel_drops(int fd) {
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t len = sizeof info;
    if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &len) != 0 ||
        len <= SK_MEMINFO_DROPS * sizeof(uint32_t))
        return 0;
    return info[SK_MEMINFO_DROPS];
}

// Takes a reading of the kernel's drop counter; older readings (a frame
// queued before the last reading carries one) are ignored.
void note_drops(Sock *s, uint32_t drops) {
    const int32_t ahead = int32_t(drops - s->drops);
    if (ahead <= 0) return;
    s->lost += uint32_t(ahead);
    s->drops = drops;
}

// Binds `fd` to interface `index` with the filters this transport uses:
// every data frame, the error frames of kErrorMask.
int bind_to(int fd, unsigned index) {
    can_filter all{0, 0};
    setsockopt(fd, SOL_CAN_RAW, CAN_RAW_FILTER, &all, sizeof all);
    can_err_mask_t mask = kErrorMask;
    setsockopt(fd, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &mask, sizeof mask);
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = int(index);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) return -errno;
    return 0;
}

// The interface was removed: listen for links that come and go.
void lose_interface(fcan_port *port) {
    Sock *s = sk(port);
    if (!s->gone)
        fcan_note_error(port->name + ": interface " + s->ifname +
                        " was removed (unplugged?); waiting for it to come back");
    s->gone = true;
    if (s->links >= 0) return;
    s->links = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (s->links < 0) return;
    sockaddr_nl nl{};
    nl.nl_family = AF_NETLINK;
    nl.nl_groups = RTMGRP_LINK;
    if (bind(s->links, reinterpret_cast<sockaddr *>(&nl), sizeof nl) != 0) {
        close(s->links);
        s->links = -1;
    }
}

// A removed interface is back (same name, any index): bind to it again.
bool find_interface(Sock *s) {
    if (!s->gone) return true;
    const unsigned index = if_nametoindex(s->ifname.c_str());
    if (index == 0 || link_type(s->fd, s->ifname) != ARPHRD_CAN) return false;
    if (bind_to(s->fd, index) != 0) return false;
    s->gone = false;
    if (s->links >= 0) close(s->links);
    s->links = -1;
    s->drops = kernel_drops(s->fd);
    return true;
}

// Turns a socket error into its plain report.  Returns -err.
int socket_error(fcan_port *port, int err) {
    Sock *s = sk(port);
    if (err == ENETDOWN)
        fcan_note_error(port->name + ": interface " + s->ifname +
                        " is down; frames flow again when it is up (sudo ip link set " +
                        s->ifname + " up)");
    else if (err == ENODEV || err == ENXIO) {
        lose_interface(port);
        return -ENODEV;
    } else fcan_note_error(port->name + ": " + errtext(err));
    return -err;
}

void drain(int fd) {
    char buf[4096];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

int socketcan_open(fcan_port *port, const char *ifname, std::string &why) {
    const std::string name = ifname;
    if (name.empty() || name.size() >= IFNAMSIZ || name.find('/') != std::string::npos) {
        why = "bad interface name \"" + name + "\"";
        return -EINVAL;
    }
    // The interface first, so that a wrong name is told as such also on a
    // kernel without SocketCAN (any socket serves for the interface ioctls).
    unsigned index = if_nametoindex(name.c_str());
    if (index == 0) {
        why = "no network interface " + name + " (`ip link` lists them; is the adapter plugged in?)";
        return -ENODEV;
    }
    const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int type = probe >= 0 ? link_type(probe, name) : -1;
    if (probe >= 0) close(probe);
    if (type >= 0 && type != ARPHRD_CAN) {
        why = name + " is not a CAN interface (link type " + std::to_string(type) +
              "; CAN interfaces have 280)";
        return -EMEDIUMTYPE;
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
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one); // reception time stamps
    if (int r = bind_to(fd, index); r < 0) {
        why = "cannot bind to CAN interface " + name + ": " + errtext(-r);
        close(fd);
        return r;
    }
    auto *s = new (std::nothrow) Sock;
    if (s == nullptr) {
        close(fd);
        why = "out of memory";
        return -ENOMEM;
    }
    s->fd = fd;
    s->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s->ifname = name;
    s->drops = kernel_drops(fd);
    port->impl = s;
    if (!link_up(fd, name))
        why = "warning: interface " + name + " is down: nothing can be sent or received until it is up (sudo ip link set " +
              name + " up" +
              (has_controller(name) ? "; an adapter may first need a bit rate: sudo ip link set " +
                                          name + " type can bitrate 125000"
                                    : std::string()) +
              ")";
    return 0;
}

void socketcan_close(fcan_port *port) {
    Sock *s = sk(port);
    if (s == nullptr) return;
    close(s->fd);
    if (s->wake >= 0) close(s->wake);
    if (s->links >= 0) close(s->links);
    delete s;
    port->impl = nullptr;
}

int socketcan_send(fcan_port *port, const fcan_frame *frame) {
    Sock *s = sk(port);
    struct can_frame cf;
    // Error frames are the controller's to make, not a program's.
    if ((frame->flags & FCAN_FLAG_ERR) || fcan_to_can_frame(frame, &cf) < 0) return -EINVAL;
    if (!find_interface(s)) return socket_error(port, ENODEV);
    for (;;) {
        ssize_t n = send(s->fd, &cf, sizeof cf, MSG_DONTWAIT);
        if (n == ssize_t(sizeof cf)) return 0;
        if (n >= 0) return -EIO;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == ENOBUFS) return -EAGAIN;
        return socket_error(port, errno);
    }
}

int socketcan_recv(fcan_port *port, fcan_frame *frame, int64_t *time_us) {
    Sock *s = sk(port);
    if (!find_interface(s)) return 0; // said once; fcan_wait sleeps until it is back
    for (;;) {
        struct can_frame cf;
        iovec iov{&cf, sizeof cf};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t)) * 2 +
                                      CMSG_SPACE(sizeof(timespec))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(s->fd, &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return 0;
            return socket_error(port, errno);
        }
        int64_t stamp = 0;
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
                c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
                timespec ts;
                memcpy(&ts, CMSG_DATA(c), sizeof ts);
                stamp = int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
            }
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL &&
                c->cmsg_len >= CMSG_LEN(sizeof(uint32_t))) {
                uint32_t drops;
                memcpy(&drops, CMSG_DATA(c), sizeof drops);
                note_drops(s, drops);
            }
        }
        if (n != ssize_t(sizeof cf) || (msg.msg_flags & MSG_TRUNC)) continue; // not a classic frame
        if (fcan_from_can_frame(&cf, frame) < 0) continue;
        // The kernel stamps on the wall clock: moved onto the monotonic one.
        const int64_t now = plat_now_us();
        *time_us = now;
        if (stamp > 0) {
            timespec real;
            clock_gettime(CLOCK_REALTIME, &real);
            const int64_t age = int64_t(real.tv_sec) * 1000000 + real.tv_nsec / 1000 - stamp;
            if (age >= 0 && age < now) *time_us = now - age;
        }
        return 1;
    }
}

int socketcan_wait(fcan_port *port, int64_t timeout_us) {
    Sock *s = sk(port);
    const int64_t deadline = timeout_us < 0 ? INT64_MAX : plat_now_ns() + timeout_us * 1000;
    for (;;) {
        if (s->gone && find_interface(s)) return 1;
        pollfd p[3] = {{s->fd, POLLIN, 0}, {s->wake, POLLIN, 0}, {s->links, POLLIN, 0}};
        const nfds_t count = s->links >= 0 ? 3 : 2;
        const int64_t left = std::max<int64_t>(0, deadline - plat_now_ns());
        timespec ts{time_t(left / 1000000000), long(left % 1000000000)};
        timespec *tsp = deadline != INT64_MAX ? &ts : nullptr;
        int r = ppoll(p, count, tsp, nullptr);
        if (r < 0) return -errno;
        if (r == 0) return 0;
        if (p[1].revents & POLLIN) {
            uint64_t n;
            if (read(s->wake, &n, sizeof n) < 0) {} // drained; nothing else to do
            return -EINTR;
        }
        if (p[0].revents & (POLLERR | POLLNVAL)) {
            int err = 0;
            socklen_t len = sizeof err;
            if (getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0)
                return socket_error(port, err);
        }
        if (p[0].revents & POLLIN) return 1;
        if (count != 3 || !(p[2].revents & POLLIN)) return 1;
        drain(s->links); // links changed: look for the interface again
    }
}

void socketcan_interrupt(fcan_port *port) {
    Sock *s = sk(port);
    const uint64_t one = 1;
    if (s->wake >= 0 && write(s->wake, &one, sizeof one) < 0) {} // already pending
}

uint64_t socketcan_overrun(fcan_port *port) {
    Sock *s = sk(port);
    if (!s->gone) note_drops(s, kernel_drops(s->fd));
    uint64_t n = s->lost;
    s->lost = 0;
    return n;
}

int socketcan_set_bitrate(fcan_port *port, uint32_t bitrate) {
    Sock *s = sk(port);
    const std::string &name = s->ifname;
    if (!find_interface(s)) return socket_error(port, ENODEV);
    plat::CanLink link;
    if (const int r = plat::can_link_query(name, link); r < 0) {
        if (r == -ENODEV) return socket_error(port, ENODEV);
        fcan_note_error(port->name + ": cannot read the settings of " + name + ": " +
                        netlink_text(name, -r));
        return r;
    }
    // vcan, vxcan: no controller and no bit timing, so any rate goes.
    const bool controller = link.controller;
    const uint32_t current = controller ? link.bitrate : bitrate;
    const bool up = (link.flags & IFF_UP) != 0;
    if (current == bitrate && up) return 0;
    if (!may_configure()) {
        if (current == bitrate) {
            fcan_note_error(port->name + ": interface " + name +
                            " is down and this program may not bring it up (it needs "
                            "CAP_NET_ADMIN); run: sudo ip link set " +
                            name + " up");
            return -ENETDOWN;
        }
        fcan_note_error(port->name + ": interface " + name + " " +
                        (current != 0 ? "runs at " + std::to_string(current) + " bit/s"
                                      : std::string("has no bit rate set")) +
                        ", not " + std::to_string(bitrate) +
                        " bit/s, and this program may not change it (it needs "
                        "CAP_NET_ADMIN); run: " +
                        rate_commands(name, bitrate));
        return -EPERM;
    }
    if (current != bitrate) {
        if (up) {
            if (const int r = plat::can_link_set_up(name, false); r < 0) {
                fcan_note_error(port->name + ": cannot take " + name +
                                " down to change its bit rate: " + netlink_text(name, -r));
                return r;
            }
        }
        if (const int r = plat::can_link_set_bitrate(name, bitrate); r < 0) {
            fcan_note_error(port->name + ": " + name + " refused the bit rate " +
                            std::to_string(bitrate) + " bit/s: " + netlink_text(name, -r));
            if (up && plat::can_link_set_up(name, true) == 0) clear_pending_error(s->fd);
            return r;
        }
    }
    if (const int r = plat::can_link_set_up(name, true); r < 0) {
        fcan_note_error(port->name + ": cannot bring " + name + " up: " + netlink_text(name, -r));
        return r;
    }
    clear_pending_error(s->fd);
    if (!controller) return 0;
    // Report what the kernel runs, not what was asked for.
    link = {};
    if (plat::can_link_query(name, link) != 0 || link.bitrate != bitrate) {
        fcan_note_error(port->name + ": " + name + " runs at " + std::to_string(link.bitrate) +
                        " bit/s after setting " + std::to_string(bitrate) + " bit/s");
        return -EIO;
    }
    return 0;
}

int socketcan_bus_state(fcan_port *port, uint8_t *state) {
    Sock *s = sk(port);
    if (!find_interface(s)) return -ENODEV; // said once when it went
    // The kernel answers a link request at once; if it does not within a
    // few milliseconds, the error frames' state stands and the answer is
    // taken at the next call.
    constexpr int kWaitMs = 20;
    plat::CanLink link;
    const int r = s->state_poll.poll(s->ifname, link, kWaitMs);
    if (r == -ENODEV) return socket_error(port, ENODEV);
    if (r != 1 || !link.controller) return 0;
    constexpr uint8_t kBus = FCAN_STATE_BUSOFF | FCAN_STATE_WARNING | FCAN_STATE_PASSIVE;
    uint8_t bus = 0;
    switch (link.state) {
        case CAN_STATE_ERROR_WARNING: bus = FCAN_STATE_WARNING; break;
        case CAN_STATE_ERROR_PASSIVE: bus = FCAN_STATE_PASSIVE | FCAN_STATE_WARNING; break;
        case CAN_STATE_BUS_OFF: bus = FCAN_STATE_BUSOFF; break;
        case CAN_STATE_ERROR_ACTIVE: bus = 0; break;
        default: return 0; // stopped, sleeping: the error frames tell more
    }
    *state = uint8_t((*state & ~kBus) | bus);
    port->bus_state = uint8_t((port->bus_state & ~kBus) | bus);
    return 0;
}

int socketcan_restart(fcan_port *port) {
    Sock *s = sk(port);
    const std::string &name = s->ifname;
    if (!find_interface(s)) return socket_error(port, ENODEV);
    plat::CanLink link;
    if (const int r = plat::can_link_query(name, link); r < 0) {
        if (r == -ENODEV) return socket_error(port, ENODEV);
        fcan_note_error(port->name + ": cannot restart " + name + ": " + netlink_text(name, -r));
        return r;
    }
    if (!link.controller) return 0;
    if (!may_configure()) {
        fcan_note_error(port->name + ": restarting " + name +
                        " needs CAP_NET_ADMIN; run: sudo ip link set " + name +
                        " type can restart (or: sudo ip link set " + name +
                        " down; sudo ip link set " + name + " up)");
        return -EPERM;
    }
    // The kernel's restart works only for a bus-off controller without
    // automatic restart and a driver that can do it (slcan cannot); down
    // and up works always.
    if (plat::can_link_restart(name) == 0) return 0;
    int r = plat::can_link_set_up(name, false);
    if (r == 0) r = plat::can_link_set_up(name, true);
    clear_pending_error(s->fd);
    if (r == -ENODEV) return socket_error(port, ENODEV);
    if (r < 0) {
        fcan_note_error(port->name + ": cannot restart " + name + ": " + netlink_text(name, -r));
        return r;
    }
    return 0;
}
