#include "tools/devsim/sim.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/hrtime.h"

namespace devsim {

uint32_t bitrate_of(uint8_t baud_index) {
    static const uint32_t kRates[9] = {1000000, 800000, 500000, 250000, 125000,
                                       100000,  50000,  20000,  10000};
    return baud_index < 9 ? kRates[baud_index] : 0;
}

Simulator::Simulator(fcan_port *port)
    : transport_(fcan_name(port)), rates_(transport_.rfind("vbus:", 0) == 0) {
    links_.push_back({0, port});
}

Simulator::~Simulator() {
    for (auto &l : links_) fcan_close(l.port);
    fcan_close(waiter_);
}

uint32_t Simulator::rate(size_t node) const {
    return rates_ ? bitrate_of(nodes_[node]->bit_timing()) : 0;
}

fcan_port *Simulator::port_for(uint32_t bitrate) const {
    for (auto &l : links_)
        if (l.bitrate == bitrate) return l.port;
    return links_.empty() ? nullptr : links_[0].port;
}

int Simulator::follow_rates() {
    if (!rates_ || nodes_.empty()) return 0;
    std::vector<uint32_t> wanted;
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (std::find(wanted.begin(), wanted.end(), rate(i)) == wanted.end())
            wanted.push_back(rate(i));
    // A participant keeps what it received at its old rate: rates nobody
    // runs at any more are closed, new rates get new participants.
    for (auto it = links_.begin(); it != links_.end();) {
        if (std::find(wanted.begin(), wanted.end(), it->bitrate) == wanted.end()) {
            fcan_close(it->port);
            it = links_.erase(it);
        } else {
            ++it;
        }
    }
    for (uint32_t r : wanted) {
        if (std::any_of(links_.begin(), links_.end(),
                        [r](const Link &l) { return l.bitrate == r; }))
            continue;
        int err = 0;
        fcan_port *p = fcan_open(transport_.c_str(), &err);
        if (p == nullptr) return -(err ? err : EIO);
        fcan_set_bitrate(p, r);
        links_.push_back({r, p});
    }
    if (links_.size() > 1 && waiter_ == nullptr) {
        int err = 0;
        waiter_ = fcan_open(transport_.c_str(), &err); // a listener: wakes on every frame
        if (waiter_ == nullptr) return -(err ? err : EIO);
    }
    return 0;
}

void Simulator::collect(size_t from) {
    for (auto &o : nodes_[from]->take_output()) pending_.push_back({o, from});
}

void Simulator::trace(const char *dir, const fcan_frame &f) {
    if (!trace_) return;
    std::fprintf(trace_, "%s %03X%s [%u]", dir, unsigned(f.id),
                 (f.flags & FCAN_FLAG_RTR) ? " RTR" : "", unsigned(f.len));
    if (!(f.flags & FCAN_FLAG_RTR))
        for (unsigned i = 0; i < f.len && i < 8; ++i) std::fprintf(trace_, " %02X", f.data[i]);
    std::fputc('\n', trace_);
    std::fflush(trace_);
}

/* Sends every frame that is due, in the order the nodes produced them, at
 * the sender's rate, and hands each to the other local nodes at that rate.
 * Returns a transport error or 0. */
int Simulator::flush(int64_t now) {
    for (;;) {
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [&](const Pending &p) { return p.out.due_us <= now; });
        if (it == pending_.end()) return 0;
        Pending p = *it;
        if (int e = follow_rates()) return e;
        const uint32_t r = rate(p.from);
        int res = fcan_send(port_for(r), &p.out.frame);
        if (res == -EAGAIN) {
            it->out.due_us = now + 1000; /* the transport is full: try again shortly */
            return 0;
        }
        pending_.erase(it);
        if (res < 0 && fcan_interface_lost(res)) {
            interface_lost(); // the frame is lost, as by a controller that is off
            continue;
        }
        if (res < 0) return res;
        trace("tx", p.out.frame);
        for (size_t i = 0; i < nodes_.size(); ++i) {
            if (i == p.from || rate(i) != r) continue;
            nodes_[i]->handle(p.out.frame, now);
            collect(i);
        }
    }
}

/* Waits on the one participant, or on the listener when there are more. */
int Simulator::wait(int64_t timeout_us) {
    if (links_.size() == 1) return fcan_wait(links_[0].port, timeout_us);
    int r = fcan_wait(waiter_, timeout_us);
    // Empty the listener before the participants are read: a frame that
    // comes in later wakes the next wait.
    fcan_frame f;
    while (fcan_recv(waiter_, &f) == 1) {}
    fcan_overrun(waiter_);
    return r;
}

/* Hands every received frame to the nodes at the rate it came in at. */
int Simulator::receive() {
    for (size_t l = 0; l < links_.size(); ++l) {
        fcan_frame f;
        int r;
        while ((r = fcan_recv(links_[l].port, &f)) == 1) {
            trace("rx", f);
            const uint32_t bitrate = links_[l].bitrate;
            int64_t t = plat_now_us();
            for (size_t i = 0; i < nodes_.size(); ++i) {
                if (rates_ && rate(i) != bitrate) continue;
                nodes_[i]->handle(f, t);
                collect(i);
            }
            if (int e = flush(t)) return e;
            if (l >= links_.size()) return 0; // a rate switch closed this port
        }
        if (r < 0 && fcan_interface_lost(r)) interface_lost();
        else if (r < 0 && r != -EINTR && r != -EAGAIN) return r;
    }
    return 0;
}

/* A SocketCAN interface went down or away: said, and the nodes go on. */
void Simulator::interface_lost() {
    std::fprintf(stderr, "ferrule-devsim: %s\n", fcan_last_error());
}

int Simulator::run(volatile std::sig_atomic_t *stop) {
    if (rates_ && !nodes_.empty()) links_[0].bitrate = rate(0);
    fcan_set_bitrate(links_[0].port, links_[0].bitrate);
    if (int e = follow_rates()) return e;
    int64_t t0 = plat_now_us();
    for (size_t i = 0; i < nodes_.size(); ++i) {
        nodes_[i]->start(t0);
        collect(i);
    }
    while (!*stop) {
        int64_t now = plat_now_us();
        for (size_t i = 0; i < nodes_.size(); ++i)
            if (nodes_[i]->next_event() <= now) {
                nodes_[i]->tick(now);
                collect(i);
            }
        if (int e = follow_rates()) return e;
        if (int r = flush(now)) return r;
        if (ready_) {
            ready_();
            ready_ = nullptr;
        }
        int64_t next = INT64_MAX;
        for (auto &n : nodes_) next = std::min(next, n->next_event());
        for (auto &p : pending_) next = std::min(next, p.out.due_us);
        now = plat_now_us();
        int64_t wait_us = next == INT64_MAX ? -1 : std::max<int64_t>(0, next - now);
        int r = wait(wait_us);
        if (r < 0 && fcan_interface_lost(r)) interface_lost();
        else if (r < 0 && r != -EINTR) return r;
        if (int e = receive()) return e;
    }
    return 0;
}

} // namespace devsim
