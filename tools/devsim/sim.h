/* Runs simulated nodes on one CAN transport: waits in the transport until
 * the next frame or the next timer of any node, never spinning.  Frames a
 * node sends also reach the other nodes of the same process, as on a bus. */
#ifndef FERRULE_TOOLS_DEVSIM_SIM_H
#define FERRULE_TOOLS_DEVSIM_SIM_H

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "platform/can_transport.h"
#include "tools/devsim/node.h"

namespace devsim {

class Simulator {
public:
    explicit Simulator(fcan_port *port) : port_(port) {}
    void add(std::unique_ptr<Node> node) { nodes_.push_back(std::move(node)); }
    size_t count() const { return nodes_.size(); }
    Node &node(size_t i) { return *nodes_[i]; }
    /* Frames received and sent are written here when set. */
    void set_trace(std::FILE *f) { trace_ = f; }
    /* Called once, when the nodes' boot-up messages have been sent. */
    void on_ready(std::function<void()> f) { ready_ = std::move(f); }

    /* Powers the nodes on and serves until *stop becomes non-zero.
     * 0, or a negative system error number of the transport. */
    int run(volatile std::sig_atomic_t *stop);

private:
    struct Pending {
        OutFrame out;
        size_t from;
    };
    void collect(size_t from);
    int flush(int64_t now);
    void trace(const char *dir, const fcan_frame &f);

    fcan_port *port_;
    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<Pending> pending_;
    std::FILE *trace_ = nullptr;
    std::function<void()> ready_;
};

} // namespace devsim
#endif
