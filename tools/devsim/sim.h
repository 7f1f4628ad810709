/* Runs simulated nodes on one CAN transport: waits in the transport until
 * the next frame or the next timer of any node, never spinning.  Frames a
 * node sends also reach the other nodes of the same process at the same bit
 * rate, as on a bus.
 *
 * On the virtual bus each node runs at its bit rate (its active baud-rate
 * index): the simulator keeps one participant per rate in use, opened on
 * the same transport when a node first needs it (at start or when an
 * activated LSS/LMT bit timing takes effect) and closed when no node uses
 * it any more.  With more than one rate a listener participant serves for
 * waiting.  On SocketCAN the interface's rate is the system's: one
 * participant carries every node. */
#ifndef FERRULE_TOOLS_DEVSIM_SIM_H
#define FERRULE_TOOLS_DEVSIM_SIM_H

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/can_transport.h"
#include "tools/devsim/node.h"

namespace devsim {

/* Bit rate in bit/s of a CiA baud-rate index (0 for indexes beyond 8). */
uint32_t bitrate_of(uint8_t baud_index);

class Simulator {
public:
    /* `port` is the first participant (the simulator closes it when it is
     * no longer needed, and closes every port it opened itself). */
    explicit Simulator(fcan_port *port);
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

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
    struct Link {
        uint32_t bitrate;
        fcan_port *port;
    };
    void collect(size_t from);
    int flush(int64_t now);
    void trace(const char *dir, const fcan_frame &f);
    uint32_t rate(size_t node) const;
    /* Opens and closes participants so that every node's rate has one. */
    int follow_rates();
    fcan_port *port_for(uint32_t bitrate) const;
    int wait(int64_t timeout_us);
    int receive();
    void interface_lost();

    std::string transport_;
    bool rates_;              /* the transport separates bit rates */
    std::vector<Link> links_; /* one participant per rate in use */
    fcan_port *waiter_ = nullptr;
    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<Pending> pending_;
    std::FILE *trace_ = nullptr;
    std::function<void()> ready_;
};

} // namespace devsim
#endif
