#include "tools/devsim/sim.h"

#include <algorithm>
#include <cerrno>

#include "platform/hrtime.h"

namespace devsim {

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

/* Sends every frame that is due, in the order the nodes produced them, and
 * hands each to the other local nodes.  Returns a transport error or 0. */
int Simulator::flush(int64_t now) {
    for (;;) {
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [&](const Pending &p) { return p.out.due_us <= now; });
        if (it == pending_.end()) return 0;
        Pending p = *it;
        int r = fcan_send(port_, &p.out.frame);
        if (r == -EAGAIN) {
            it->out.due_us = now + 1000; /* the transport is full: try again shortly */
            return 0;
        }
        pending_.erase(it);
        if (r < 0) return r;
        trace("tx", p.out.frame);
        for (size_t i = 0; i < nodes_.size(); ++i) {
            if (i == p.from) continue;
            nodes_[i]->handle(p.out.frame, now);
            collect(i);
        }
    }
}

int Simulator::run(volatile std::sig_atomic_t *stop) {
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
        if (int r = flush(now)) return r;
        if (ready_) {
            ready_();
            ready_ = nullptr;
        }
        int64_t next = INT64_MAX;
        for (auto &n : nodes_) next = std::min(next, n->next_event());
        for (auto &p : pending_) next = std::min(next, p.out.due_us);
        now = plat_now_us();
        int64_t wait = next == INT64_MAX ? -1 : std::max<int64_t>(0, next - now);
        int r = fcan_wait(port_, wait);
        if (r < 0 && r != -EINTR) return r;
        fcan_frame f;
        while ((r = fcan_recv(port_, &f)) == 1) {
            trace("rx", f);
            int64_t t = plat_now_us();
            for (size_t i = 0; i < nodes_.size(); ++i) {
                nodes_[i]->handle(f, t);
                collect(i);
            }
            if (int e = flush(t)) return e;
        }
        if (r < 0 && r != -EINTR && r != -EAGAIN) return r;
    }
    return 0;
}

} // namespace devsim
