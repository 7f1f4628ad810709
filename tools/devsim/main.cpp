/* ferrule-devsim: simulated CANopen slave devices on a CAN transport. */
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "platform/can_transport.h"
#include "platform/syserr.h"
#include "tools/devsim/description.h"
#include "tools/devsim/options.h"
#include "tools/devsim/program_store.h"
#include "tools/devsim/sim.h"
#include "tools/tool.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

/* A signal that lands between the loop's check and its wait would go
 * unnoticed until the next frame or timer: the alarm interrupts the wait
 * once more a moment later. */
void on_signal(int sig) {
    if (sig != SIGALRM) alarm(1);
    g_stop = 1;
}

void install_signals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal; /* no SA_RESTART: the wait returns at once */
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGALRM, &sa, nullptr);
}

/* LMT names default to the file's LMT names, else vendor and product name. */
std::string seven(const std::string &s) { return s.substr(0, 7); }

} // namespace

int main(int argc, char **argv) {
    devsim::Options opt;
    std::string err;
    if (!devsim::parse_options(argc, argv, opt, err)) {
        std::fprintf(stderr, "ferrule-devsim: %s\n", err.c_str());
        return tool::kExitUsage;
    }
    if (opt.help) {
        std::fputs(devsim::help_text(), stdout);
        return tool::kExitOk;
    }
    if (opt.version) return tool::print_version("ferrule-devsim");
    std::vector<std::unique_ptr<devsim::Node>> nodes;
    std::vector<std::unique_ptr<devsim::FileProgramStore>> stores;
    for (auto &args : opt.nodes) {
        devsim::Dictionary od;
        devsim::DeviceText info;
        uint8_t id = args.cfg.node_id == devsim::NO_NODE_ID ? 0 : args.cfg.node_id;
        if (!devsim::load_description(args.file, id, od, info, err)) {
            std::fprintf(stderr, "ferrule-devsim: cannot read %s\n", err.c_str());
            return tool::kExitFailed;
        }
        devsim::NodeConfig cfg = args.cfg;
        cfg.name = args.file;
        cfg.baud_mask = info.baud_mask;
        if (cfg.lmt_manufacturer.empty())
            cfg.lmt_manufacturer =
                seven(info.lmt_manufacturer.empty() ? info.vendor_name : info.lmt_manufacturer);
        if (cfg.lmt_product.empty())
            cfg.lmt_product =
                seven(info.lmt_product.empty() ? info.product_name : info.lmt_product);
        if (!((cfg.baud_mask >> cfg.bit_timing) & 1))
            cfg.baud_mask |= uint16_t(1u << cfg.bit_timing);
        if (!cfg.boot.image_file.empty()) {
            stores.push_back(std::make_unique<devsim::FileProgramStore>(cfg.boot.image_file));
            cfg.boot.store = stores.back().get();
        }
        nodes.push_back(std::make_unique<devsim::Node>(cfg, std::move(od)));
    }
    int e = 0;
    fcan_port *port = fcan_open(opt.bus.empty() ? nullptr : opt.bus.c_str(), &e);
    if (!port) {
        std::fprintf(stderr, "ferrule-devsim: %s\n", fcan_last_error());
        return tool::kExitFailed;
    }
    install_signals();
    devsim::Simulator sim(port);
    if (opt.trace) sim.set_trace(stderr);
    for (auto &n : nodes) {
        if (!opt.quiet) {
            const auto &c = n->config();
            if (c.node_id == devsim::NO_NODE_ID)
                std::printf("node (no node-id): %s, %zu entries\n", c.name.c_str(), n->od().size());
            else
                std::printf("node %u: %s, %zu entries\n", unsigned(c.node_id), c.name.c_str(),
                            n->od().size());
        }
        sim.add(std::move(n));
    }
    if (!opt.quiet) std::printf("on %s\n", fcan_name(port));
    std::fflush(stdout);
    /* "ready" follows the boot-up messages, which the first pass sends. */
    sim.on_ready([] {
        std::puts("ready");
        std::fflush(stdout);
    });
    int r = sim.run(&g_stop); /* the simulator closes the transport */
    if (r < 0) {
        char buf[128];
        // A damaged ring file is named by the transport's own text.
        std::fprintf(stderr, "ferrule-devsim: transport failed: %s\n",
                     r == -EPROTO && *fcan_last_error() ? fcan_last_error()
                                                        : plat_strerror(-r, buf, sizeof buf));
        return tool::kExitFailed;
    }
    return tool::kExitOk;
}
