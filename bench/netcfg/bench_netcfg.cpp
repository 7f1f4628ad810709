// bench-netcfg: program download and network configuration, between
// masterapi (PCAN-Basic driver) or ferrule-sdo and ferrule-devsim on a
// private virtual bus.
//
// Firmware: a 256 KiB image by firmware::Download into a simulated boot
// loader (flash times 0), as a ratio to a plain block download of the same
// bytes into a DOMAIN of another simulated node in the same run.
//
// Configure: `ferrule-sdo configure` of five simulated nodes, all at once
// against one after the other (--jobs 1), and a second run of an unchanged
// network (every node up to date) against the first.  The nodes answer 2 ms
// late (--delay 2, an SDO round trip on a busy slow bus): on the instant
// virtual bus the start of the worker processes would be all there is to
// measure.
//
//   bench-netcfg [--runs N]   (default 5)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/online/DcfValues.h"
#include "app/online/ProgramDownload.h"
#include "bench/common/bench_util.h"
#include "masterapi/masterapi.h"

namespace {

constexpr const char *kProg = "bench-netcfg";

using bench::median;
using bench::now_us;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "%s: %s failed (error %d, abort %08X)\n", kProg, what,
                 int(CANopenGetLastError()), unsigned(CANopenGetLastAbort()));
    std::exit(1);
}

double run_ms(const std::string &command, int want) {
    const double t0 = now_us();
    const int st = std::system((command + " > /dev/null").c_str());
    const double ms = (now_us() - t0) / 1000.0;
    if (st == -1 || !WIFEXITED(st) || WEXITSTATUS(st) != want) {
        std::fprintf(stderr, "%s: '%s' ended with %d\n", kProg, command.c_str(), st);
        std::exit(1);
    }
    return ms;
}

} // namespace

int main(int argc, char **argv) {
    int runs = 5;
    if (argc == 3 && !std::strcmp(argv[1], "--runs")) runs = std::atoi(argv[2]);
    if (runs < 1 || (argc != 1 && argc != 3)) {
        std::fprintf(stderr, "usage: bench-netcfg [--runs N>=1]\n");
        return 2;
    }
    const std::string bus = "vbus:bench-netcfg-" + std::to_string(getpid());
    const char *tmpdir = std::getenv("TMPDIR");
    const std::string dir = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/bench-netcfg-" +
                            std::to_string(getpid());
    if (std::system(("mkdir -p '" + dir + "'").c_str()) != 0) return 1;
    setenv("FERRULE_CAN_TRANSPORT", bus.c_str(), 1);
    setenv("FERRULE_PCANBASIC_CONF", "", 1);
    const std::string bin = bench::self_dir();
    const std::string samples = FERRULE_SAMPLES;

    firmware::Image image;
    std::mt19937 rng(1);
    image.bytes.resize(256 * 1024);
    for (auto &b : image.bytes) b = uint8_t(rng());
    std::vector<double> flash_ms, block_ms, flash_ratio;
    std::vector<double> par_ms, seq_ms, par_ratio, again_ms, again_ratio;
    for (int run = 0; run < runs; ++run) {
        pid_t sim = bench::start_ready(
            kProg, {bin + "/ferrule-devsim", "--quiet", "--bus", bus, samples + "/demo-device.eds",
                    "--id", "5", "--heartbeat", "0", "--boot-loader", dir + "/program.img",
                    samples + "/domain-device.eds", "--id", "9", "--heartbeat", "0"});
        if (!CANopenInitialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 3))
            fail("CANopenInitialize");
        double t0 = now_us();
        const firmware::Report r = firmware::Download(5, image, firmware::Options{});
        const double f = (now_us() - t0) / 1000.0;
        if (r.result != firmware::Result::Done) fail(("flash: " + r.text).c_str());
        t0 = now_us();
        if (!CANopenWriteSDOBlock(9, 0x2300, 0, uint32_t(image.bytes.size()), image.bytes.data()))
            fail("block download");
        const double b = (now_us() - t0) / 1000.0;
        flash_ms.push_back(f);
        block_ms.push_back(b);
        flash_ratio.push_back(f / b);
        CANopenTerminate();
        bench::stop(sim);

        sim = bench::start_ready(kProg, {bin + "/ferrule-devsim", "--quiet", "--bus", bus,
                                         samples + "/network-device.eds", "--id", "2-6",
                                         "--heartbeat", "0", "--delay", "2"});
        if (!CANopenInitialize(CANOPEN_LIB_PEAKBASIC, 0x10000, nullptr, 3))
            fail("CANopenInitialize");
        std::vector<dcf::ReportLine> report;
        std::string error;
        const std::string dcf = dir + "/node.dcf";
        if (!dcf::SaveValues(2, samples + "/network-device.eds", dcf, report, error))
            fail("save-dcf");
        std::ofstream project(dir + "/net.cpj", std::ios::binary);
        project << "[Topology]\r\nNetName=bench\r\nNodes=5\r\n";
        for (int n = 2; n <= 6; ++n)
            project << "Node" << n << "Present=1\r\nNode" << n << "DCFName=node.dcf\r\n";
        project.close();
        auto unconfigure = [] {
            for (uint8_t n = 2; n <= 6; ++n)
                if (!CANopenWriteUnsigned32(n, 0x1020, 1, 0)) fail("1020h");
        };
        const std::string configure = "'" + bin + "/ferrule-sdo' ";
        unconfigure();
        const double s = run_ms(configure + "--jobs 1 configure '" + dir + "/net.cpj'", 0);
        unconfigure();
        const double p = run_ms(configure + "configure '" + dir + "/net.cpj'", 0);
        const double a = run_ms(configure + "configure '" + dir + "/net.cpj'", 0);
        seq_ms.push_back(s);
        par_ms.push_back(p);
        par_ratio.push_back(p / s);
        again_ms.push_back(a);
        again_ratio.push_back(a / p);
        CANopenTerminate();
        bench::stop(sim);
    }
    if (std::system(("rm -rf '" + dir + "'").c_str()) != 0) return 1;
    std::printf("Runs: %d\n\n| Figure | Median (lowest to highest) |\n|---|---|\n", runs);
    auto row = [](const char *name, const std::vector<double> &v, const char *format,
                  const char *unit) {
        std::printf("| %s | %s%s |\n", name, bench::spread(v, format).c_str(), unit);
    };
    row("Firmware download, 256 KiB", flash_ms, "%.0f", " ms");
    row("Block download, same bytes", block_ms, "%.0f", " ms");
    row("Firmware / block download (goal <= 1.1)", flash_ratio, "%.2f", "");
    row("configure, 5 nodes one after the other", seq_ms, "%.0f", " ms");
    row("configure, 5 nodes at once", par_ms, "%.0f", " ms");
    row("At once / one after the other (goal <= 0.4)", par_ratio, "%.2f", "");
    row("configure again, all up to date", again_ms, "%.0f", " ms");
    row("Again / first (goal <= 0.1)", again_ratio, "%.2f", "");
    return 0;
}
