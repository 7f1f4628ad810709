// rtnetlink requests about CAN interfaces (can_netlink.h).  Every request
// goes on a non-blocking socket and its answer is awaited with poll() up to
// a deadline; answers are matched by sequence number, so a late answer to
// an earlier request is never taken for the current one.
#include "platform/can_netlink.h"
#include "platform/hrtime.h"

#include <linux/can/netlink.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plat {
namespace {

uint32_t g_seq; // sequence numbers of this process's requests

struct Request {
    nlmsghdr h;
    ifinfomsg i;
    char attrs[256];
};

void start(Request &r, uint16_t type, uint16_t flags, const std::string &name) {
    memset(&r, 0, sizeof r);
    r.h.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    r.h.nlmsg_type = type;
    r.h.nlmsg_flags = uint16_t(NLM_F_REQUEST | flags);
    r.h.nlmsg_seq = ++g_seq;
    r.i.ifi_family = AF_UNSPEC;
    // By name: the kernel looks the interface up when it handles the
    // request, so a new index after a replug is no matter.
    rtattr *a = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&r) + NLMSG_ALIGN(r.h.nlmsg_len));
    a->rta_type = IFLA_IFNAME;
    a->rta_len = uint16_t(RTA_LENGTH(name.size() + 1));
    memcpy(RTA_DATA(a), name.c_str(), name.size() + 1);
    r.h.nlmsg_len = NLMSG_ALIGN(r.h.nlmsg_len) + RTA_ALIGN(a->rta_len);
}

rtattr *add(Request &r, uint16_t type, const void *data, size_t len) {
    rtattr *a = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&r) + NLMSG_ALIGN(r.h.nlmsg_len));
    a->rta_type = type;
    a->rta_len = uint16_t(RTA_LENGTH(len));
    if (len > 0) memcpy(RTA_DATA(a), data, len);
    r.h.nlmsg_len = NLMSG_ALIGN(r.h.nlmsg_len) + RTA_ALIGN(a->rta_len);
    return a;
}

void close_nest(Request &r, rtattr *nest) {
    nest->rta_len = uint16_t(reinterpret_cast<char *>(&r) + r.h.nlmsg_len -
                             reinterpret_cast<char *>(nest));
}

// RTM_NEWLINK on "can" with one attribute inside IFLA_INFO_DATA.
void can_change(Request &r, const std::string &name, uint16_t type, const void *data, size_t len) {
    start(r, RTM_NEWLINK, NLM_F_ACK, name);
    rtattr *info = add(r, IFLA_LINKINFO, nullptr, 0);
    add(r, IFLA_INFO_KIND, "can", 4);
    rtattr *data_nest = add(r, IFLA_INFO_DATA, nullptr, 0);
    add(r, type, data, len);
    close_nest(r, data_nest);
    close_nest(r, info);
}

int open_socket() {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    return fd >= 0 ? fd : -errno;
}

int send_request(int fd, Request &r) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
        const ssize_t n = sendto(fd, &r, r.h.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel),
                                 sizeof kernel);
        if (n >= 0) return 0;
        if (errno != EINTR) return -errno;
    }
}

void parse_can(const rtattr *data, int len, CanLink &link) {
    for (const rtattr *a = data; RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        if (a->rta_type == IFLA_CAN_STATE && RTA_PAYLOAD(a) >= sizeof(uint32_t)) {
            memcpy(&link.state, RTA_DATA(a), sizeof link.state);
            link.controller = true;
        } else if (a->rta_type == IFLA_CAN_BITTIMING && RTA_PAYLOAD(a) >= sizeof(can_bittiming)) {
            can_bittiming bt;
            memcpy(&bt, RTA_DATA(a), sizeof bt);
            link.bitrate = bt.bitrate;
        }
    }
}

void parse_link(const nlmsghdr *h, CanLink &link) {
    link = CanLink{};
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
    const auto *ifi = static_cast<const ifinfomsg *>(NLMSG_DATA(h));
    link.index = unsigned(ifi->ifi_index);
    link.flags = ifi->ifi_flags;
    int len = int(IFLA_PAYLOAD(h));
    for (const rtattr *a = IFLA_RTA(ifi); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        if (a->rta_type != IFLA_LINKINFO) continue;
        int ilen = int(RTA_PAYLOAD(a));
        for (const rtattr *i = static_cast<const rtattr *>(RTA_DATA(a)); RTA_OK(i, ilen);
             i = RTA_NEXT(i, ilen))
            if (i->rta_type == IFLA_INFO_DATA)
                parse_can(static_cast<const rtattr *>(RTA_DATA(i)), int(RTA_PAYLOAD(i)), link);
    }
}

// Reads what the socket holds.  1 when the answer to `seq` was among it
// (*result: 0 or -errno), 0 when not, negative on a socket failure.
int read_answers(int fd, uint32_t seq, CanLink *link, int *result) {
    alignas(nlmsghdr) char buf[32768];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return 0;
            if (errno == ENOBUFS) continue; // answers were lost: the deadline decides
            return -errno;
        }
        int left = int(n);
        for (const nlmsghdr *h = reinterpret_cast<const nlmsghdr *>(buf); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != seq) continue;
            if (h->nlmsg_type == NLMSG_ERROR) {
                if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) *result = -EIO;
                else *result = static_cast<const nlmsgerr *>(NLMSG_DATA(h))->error;
                return 1;
            }
            if (h->nlmsg_type == RTM_NEWLINK) {
                if (link != nullptr) parse_link(h, *link);
                *result = 0;
                return 1;
            }
        }
    }
}

// Waits up to `ms` for the answer to `seq`.  1 answered, 0 not yet,
// negative on a socket failure.
int await(int fd, uint32_t seq, CanLink *link, int *result, int ms) {
    const int64_t deadline = plat_now_ns() + int64_t(ms) * 1000000;
    for (;;) {
        const int r = read_answers(fd, seq, link, result);
        if (r != 0) return r;
        const int64_t left = deadline - plat_now_ns();
        if (left <= 0) return 0;
        pollfd p{fd, POLLIN, 0};
        const int wait_ms = int(std::min<int64_t>((left + 999999) / 1000000, ms));
        if (::poll(&p, 1, wait_ms) < 0 && errno != EINTR) return -errno;
    }
}

// One request and its answer, on a socket of its own.
int talk(Request &r, CanLink *link) {
    const int fd = open_socket();
    if (fd < 0) return fd;
    int result = 0;
    int rc = send_request(fd, r);
    if (rc == 0) {
        rc = await(fd, r.h.nlmsg_seq, link, &result, kCanNetlinkMs);
        rc = rc == 1 ? result : rc == 0 ? -ETIMEDOUT : rc;
    }
    close(fd);
    return rc;
}

} // namespace

int can_link_query(const std::string &name, CanLink &link) {
    if (name.empty() || name.size() >= IFNAMSIZ) return -ENODEV;
    Request r;
    start(r, RTM_GETLINK, 0, name);
    return talk(r, &link);
}

int can_link_set_up(const std::string &name, bool up) {
    if (name.empty() || name.size() >= IFNAMSIZ) return -ENODEV;
    Request r;
    start(r, RTM_NEWLINK, NLM_F_ACK, name);
    r.i.ifi_change = IFF_UP;
    r.i.ifi_flags = up ? IFF_UP : 0;
    return talk(r, nullptr);
}

int can_link_set_bitrate(const std::string &name, uint32_t bitrate) {
    if (name.empty() || name.size() >= IFNAMSIZ) return -ENODEV;
    can_bittiming bt{};
    bt.bitrate = bitrate;
    Request r;
    can_change(r, name, IFLA_CAN_BITTIMING, &bt, sizeof bt);
    return talk(r, nullptr);
}

int can_link_restart(const std::string &name) {
    if (name.empty() || name.size() >= IFNAMSIZ) return -ENODEV;
    const uint32_t one = 1;
    Request r;
    can_change(r, name, IFLA_CAN_RESTART, &one, sizeof one);
    return talk(r, nullptr);
}

CanLinkPoll::~CanLinkPoll() {
    if (fd_ >= 0) close(fd_);
}

int CanLinkPoll::poll(const std::string &name, CanLink &link, int wait_ms) {
    if (name.empty() || name.size() >= IFNAMSIZ) return -ENODEV;
    if (fd_ < 0) {
        fd_ = open_socket();
        if (fd_ < 0) {
            const int e = fd_;
            fd_ = -1;
            return e;
        }
    }
    // A request the kernel never answered is given up after the bound;
    // its answer, should it come, no longer matches.
    if (pending_ && plat_now_ns() - sent_ns_ > int64_t(kCanNetlinkMs) * 1000000) pending_ = false;
    if (!pending_) {
        Request r;
        start(r, RTM_GETLINK, 0, name);
        const int rc = send_request(fd_, r);
        if (rc < 0) return rc == -EAGAIN ? 0 : rc;
        seq_ = r.h.nlmsg_seq;
        sent_ns_ = plat_now_ns();
        pending_ = true;
    }
    int result = 0;
    const int rc = await(fd_, seq_, &link, &result, wait_ms);
    if (rc <= 0) return rc;
    pending_ = false;
    return result < 0 ? result : 1;
}

} // namespace plat
