// bench-gateway: expedited SDO reads through the whole TCP gateway chain
// (masterapi library 700 -> libipgatedrv.so -> TCP on the loopback ->
// ferrule-gateway -> masterapi library 400 -> private virtual bus ->
// ferrule-devsim), against the same read made directly with masterapi
// library 400 in the same run.  Also the client's CPU time per read through
// the chain, and what the client's byte-by-byte reception of a reply costs
// (a wait and a one-byte read per received byte).  Prints a Markdown table;
// every figure is the median of 5 runs.
//
//   bench-gateway [READS]   (default 2000)
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/bench_util.h"
#include "masterapi/masterapi.h"
#include "platform/hrtime.h"
#include "tests/devsim/sim_process.h"
#include "tests/gateway/gateway_process.h"

namespace {

using bench::cpu_us;
using bench::median;
using bench::now_us;
using bench::self_dir;

[[noreturn]] void die(const char *what) {
    std::fprintf(stderr, "bench-gateway: %s (error %d)\n", what, int(CANopenGetLastError()));
    std::exit(1);
}

struct Timing {
    double wall_us; // per read
    double cpu_us;  // per read, this process
};

Timing reads(int count) {
    uint32_t v;
    for (int i = 0; i < 50; ++i) CANopenReadUnsigned32(5, 0x1000, 0, &v); // warm up
    const double c0 = cpu_us(), t0 = now_us();
    for (int i = 0; i < count; ++i)
        if (!CANopenReadUnsigned32(5, 0x1000, 0, &v)) die("read failed");
    return {(now_us() - t0) / count, (cpu_us() - c0) / count};
}

// CPU time of receiving `bytes` bytes one at a time, each after a wait for
// readability, as the client does, over a socket pair with the data
// already there.
double bytewise_cpu_us(int bytes) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    const std::string reply(size_t(bytes), 'x');
    const int rounds = 20000;
    double total = 0;
    for (int r = 0; r < rounds; ++r) {
        if (write(sv[1], reply.data(), reply.size()) != ssize_t(reply.size())) break;
        const double c0 = cpu_us();
        for (int i = 0; i < bytes; ++i) {
            pollfd p{sv[0], POLLIN, 0};
            poll(&p, 1, 1000);
            char c;
            if (recv(sv[0], &c, 1, 0) != 1) break;
        }
        total += cpu_us() - c0;
    }
    close(sv[0]);
    close(sv[1]);
    return total / rounds;
}

} // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (count < 10) {
        std::fprintf(stderr, "usage: bench-gateway [READS>=10]\n");
        return 2;
    }
    const std::string bus = "vbus:bench-gateway-" + std::to_string(getpid());
    setenv("FERRULE_CAN_TRANSPORT", bus.c_str(), 1);
    setenv("FERRULE_PCANBASIC_CONF", "", 1);
    setenv("FERRULE_BIN", self_dir().c_str(), 1);

    SimProcess sim;
    if (!sim.start(
            {"--quiet", FERRULE_SAMPLES "/demo-device.eds", "--id", "5", "--heartbeat", "0"}))
        die("ferrule-devsim did not start");
    GatewayProcess gw;
    if (!gw.start(self_dir() + "/ferrule-gateway", {})) die("ferrule-gateway did not start");
    const CANopenBoardParam param = {0x7F000001, gw.port()};

    std::vector<double> direct, chain, chain_cpu, direct_cpu;
    for (int run = 0; run < 5; ++run) {
        if (!CANopenInitialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 3))
            die("CANopenInitialize(400) failed");
        const Timing d = reads(count);
        CANopenTerminate();
        if (!CANopenInitialize(CANOPEN_LIB_TCPGATEWAY, 0, &param, 3))
            die("CANopenInitialize(700) failed");
        const Timing c = reads(count);
        CANopenTerminate();
        direct.push_back(d.wall_us);
        direct_cpu.push_back(d.cpu_us);
        chain.push_back(c.wall_us);
        chain_cpu.push_back(c.cpu_us);
    }
    // The reply to a read of 1000h: "[NNNN] 262545" + CR LF.
    const int reply_bytes = int(std::strlen("[1234] 262545\r\n"));
    const double bytewise = bytewise_cpu_us(reply_bytes);
    gw.stop();
    sim.stop();

    const double d = median(direct), c = median(chain), cc = median(chain_cpu);
    std::printf("| Figure (median of 5 runs, %d reads each) | Value | Ratio |\n", count);
    std::printf("|---|---|---|\n");
    std::printf("| direct read, masterapi 400 (reference) | %.1f us, %.0f reads/s | 1 |\n", d,
                1e6 / d);
    std::printf(
        "| read through the gateway chain, masterapi 700 | %.1f us, %.0f reads/s | %.2f |\n", c,
        1e6 / c, c / d);
    std::printf(
        "| client CPU per read through the chain | %.1f us | %.2f of the direct read's "
        "wall time |\n",
        cc, cc / d);
    std::printf("| client CPU per direct read (for comparison) | %.1f us | |\n",
                median(direct_cpu));
    std::printf(
        "| byte-wise reception of a %d-byte reply (%d waits + %d reads) | %.1f us CPU | "
        "%.0f%% of the client CPU per read |\n",
        reply_bytes, reply_bytes, reply_bytes, bytewise, 100.0 * bytewise / cc);
    return 0;
}
