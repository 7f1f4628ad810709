// Reading and writing EDS files of 1 000 and 10 000 generated objects with
// about ten entries each.
//
//   bench-files [runs] [dir]
//   bench-files --write N|corpus dir (dir/bench-xdd.xdd and .eds of N objects
//                                     or of the largest corpus XDD)
//   bench-files --read-any FILE OUT  (reads one file; its peak memory to OUT)
//
// For each size: the file size, the median read and write CPU times of `runs`
// runs with MB/s, the same file read raw (read() and a line count: the
// floor any line reader pays) as the reference, the per-object times and
// the ratio of the per-object time at 10 000 objects to that at 1 000, and
// the peak resident memory of a fresh process that only reads the file
// (minus that of a fresh idle process).  Then an XDD (the largest of the
// test corpus, and the generated 1 000 objects) read against the EDS of the
// same objects, with the peak memory per XDD byte.
#include <algorithm>
#include <ctime>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/files/CANopenReader.h"
#include "app/files/XddDescription.h"
#include "bench/common/bench_util.h"
#include "app/model/CANopen.h"

extern char **environ;

static const char *const kLargestXdd =
    FERRULE_SOURCE_DIR "/tests/corpus/xdd/CANopenNode__CANopenSocket__canopend_objDict_CANopenSocket.xdd";

namespace {

// CPU time of this process (user and system): on a shared, loaded machine
// it is far steadier than wall time, and page faults still count.
struct Clock {
    static double now() {
        timespec ts;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
};

double Seconds(double a, double b) { return b - a; }

using bench::median;

// A description of `count` objects: every fifth a VAR, the others RECORDs
// or ARRAYs with ten entries, with names, limits and defaults of typical
// length.
void Generate(CCANopen &root, int count) {
    CCANopenDeviceInfo *d = root.SetDeviceInfo(std::make_unique<CCANopenDeviceInfo>());
    d->SetVendorName("Bench vendor");
    d->SetProductName("Generated device");
    for (int i = 0; i < 9; ++i) d->SetBaudRate(i, true);
    for (int n = 0; n < count; ++n) {
        uint16_t index = static_cast<uint16_t>((n < 4000 ? 0x2000 : 0x6000 - 4000) + n);
        if (n >= 4000 + 0x4000)
            index = static_cast<uint16_t>(0x1000 + (n - 4000 - 0x4000) % 0x1000);
        CCANopenObject *o = root.AddObject(index);
        o->SetObjectName("Generated object number " + std::to_string(n));
        if (n % 5 == 0) {
            o->SetObjectCode(7);
            CCANopenObjectEntry *e = o->AddEntry(0);
            e->SetDataType(7);
            e->SetAccess(3);
            e->SetDefaultValue("0x00000000");
            continue;
        }
        o->SetObjectCode(n % 2 ? 9 : 8);
        for (int s = 0; s < 10; ++s) {
            CCANopenObjectEntry *e = o->AddEntry(static_cast<uint8_t>(s));
            e->SetParameterName(s == 0 ? "Highest sub-index supported"
                                       : "Parameter " + std::to_string(s));
            e->SetDataType(s == 0 ? 5 : 6);
            e->SetAccess(s == 0 ? 1 : 3);
            e->SetPdoMapping(s > 4);
            if (s > 0) {
                e->SetLowLimit("0");
                e->SetHighLimit("0xFFFF");
            }
            e->SetDefaultValue(s == 0 ? "9" : "0x" + std::to_string(1000 + s));
        }
    }
}

// Reads the file raw and counts its lines.
std::size_t RawRead(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buf(1 << 16);
    std::size_t lines = 0;
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0)
        for (const char *p = buf.data(), *e = p + n;
             (p = static_cast<const char *>(std::memchr(p, '\n', e - p))); ++p)
            ++lines;
    close(fd);
    return lines;
}

// This process's peak resident memory (kB), from /proc/self/status.
long PeakKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Peak resident memory (kB) of a fresh process of this program with `args`;
// the child writes it to a file (its rusage would inherit our own peak).
long ChildPeakKb(std::vector<std::string> args, const std::string &dir) {
    const std::string report = dir + "/bench-files-peak";
    args.push_back(report);
    std::vector<char *> argv;
    std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    long kb = -1;
    std::ifstream(report) >> kb;
    std::filesystem::remove(report);
    return kb;
}

struct Figures {
    int objects;
    double mbytes, read, write, raw;
    long peakKb;
};

Figures Measure(int objects, int runs, const std::string &dir) {
    Figures f{};
    f.objects = objects;
    const std::string path = dir + "/bench-" + std::to_string(objects) + ".eds";
    CCANopen model;
    Generate(model, objects);
    std::vector<double> w, r, raw;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        if (!model.WriteEds(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        auto t1 = Clock::now();
        w.push_back(Seconds(t0, t1));
    }
    for (int i = 0; i < runs; ++i) {
        CCANopen root;
        auto t0 = Clock::now();
        CCANopenReader reader(&root, 1);
        if (!reader.Read(path) || root.ObjectCount() != objects) {
            std::fprintf(stderr, "reading %s failed\n", path.c_str());
            std::exit(1);
        }
        auto t1 = Clock::now();
        r.push_back(Seconds(t0, t1));
        auto t2 = Clock::now();
        volatile std::size_t lines = RawRead(path);
        (void)lines;
        raw.push_back(Seconds(t2, Clock::now()));
    }
    f.mbytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    f.read = median(r);
    f.write = median(w);
    f.raw = median(raw);
    long idle = ChildPeakKb({"--idle"}, dir);
    long reading = ChildPeakKb({"--read", path}, dir);
    f.peakKb = (idle < 0 || reading < 0) ? -1 : reading - idle;
    std::filesystem::remove(path);
    return f;
}

// Reading an XDD against reading the EDS of the same objects: the median
// read time of each and their ratio, and the peak memory of a reading
// process per byte of the XDD.
struct XddFigures {
    std::string what;
    int objects;
    double xddMb, edsMb, xdd, eds;
    long peakKb;
};

double MedianRead(const std::string &path, int runs, int objects) {
    std::vector<double> r;
    for (int i = 0; i < runs; ++i) {
        CCANopen root;
        auto t0 = Clock::now();
        if (!ReadDescriptionFile(path, root) || root.ObjectCount() != objects) {
            std::fprintf(stderr, "reading %s failed\n", path.c_str());
            std::exit(1);
        }
        r.push_back(Seconds(t0, Clock::now()));
    }
    return median(r);
}

XddFigures MeasureXdd(const std::string &what, CCANopen &model, int runs, const std::string &dir) {
    XddFigures f{what, model.ObjectCount(), 0, 0, 0, 0, -1};
    const std::string xdd = dir + "/bench-xdd.xdd", eds = dir + "/bench-xdd.eds";
    if (!WriteXdd(model, xdd) || !model.WriteEds(eds)) {
        std::fprintf(stderr, "cannot write %s\n", xdd.c_str());
        std::exit(1);
    }
    /* Both files are read back once first: their own model counts. */
    CCANopen back;
    ReadDescriptionFile(eds, back);
    f.objects = back.ObjectCount();
    f.xdd = MedianRead(xdd, runs, f.objects);
    f.eds = MedianRead(eds, runs, f.objects);
    f.xddMb = static_cast<double>(std::filesystem::file_size(xdd)) / 1e6;
    f.edsMb = static_cast<double>(std::filesystem::file_size(eds)) / 1e6;
    long idle = ChildPeakKb({"--idle"}, dir);
    long reading = ChildPeakKb({"--read-any", xdd}, dir);
    f.peakKb = (idle < 0 || reading < 0) ? -1 : reading - idle;
    std::filesystem::remove(xdd);
    std::filesystem::remove(eds);
    return f;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--idle") == 0) {
        std::ofstream(argv[2]) << PeakKb();
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--read") == 0) {
        CCANopen root;
        CCANopenReader reader(&root, 1);
        if (!reader.Read(argv[2])) return 1;
        std::ofstream(argv[3]) << PeakKb();
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--read-any") == 0) {
        CCANopen root;
        if (!ReadDescriptionFile(argv[2], root)) return 1;
        std::ofstream(argv[3]) << PeakKb();
        return 0;
    }
    // The XDD and EDS of N generated objects, kept (for profiling one read,
    // e.g. under callgrind with --read-any).
    // "corpus" for N: the largest corpus XDD as the benchmark writes it.
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
        CCANopen model;
        if (std::strcmp(argv[2], "corpus") == 0) {
            if (!ReadDescriptionFile(kLargestXdd, model)) return 1;
        } else {
            Generate(model, std::max(1, std::atoi(argv[2])));
        }
        const std::string base = std::string(argv[3]) + "/bench-xdd";
        return WriteXdd(model, base + ".xdd") && model.WriteEds(base + ".eds") ? 0 : 1;
    }
    int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string dir = argc >= 3 ? argv[2] : std::filesystem::temp_directory_path().string();

    Figures small = Measure(1000, runs, dir);
    Figures large = Measure(10000, runs, dir);
    std::printf(
        "| objects | file MB | read ms | read MB/s | write ms | write MB/s | raw read+line count "
        "ms | read / raw | "
        "read us/object | write us/object | peak RSS of a reading process |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Figures &f : {small, large})
        std::printf(
            "| %d | %.2f | %.1f | %.0f | %.1f | %.0f | %.2f | %.0f | %.2f | %.2f | %ld kB |\n",
            f.objects, f.mbytes, f.read * 1e3, f.mbytes / f.read, f.write * 1e3, f.mbytes / f.write,
            f.raw * 1e3, f.read / f.raw, f.read / f.objects * 1e6, f.write / f.objects * 1e6,
            f.peakKb);
    std::printf("\nper-object time, 10 000 / 1 000 objects: read %.2f, write %.2f (goal <= 1.5)\n",
                (large.read / large.objects) / (small.read / small.objects),
                (large.write / large.objects) / (small.write / small.objects));

    // XDD against EDS: the largest XDD of the corpus (as written again by
    // ferrule, so both files hold exactly the same objects) and the
    // generated 1 000 objects.
    std::vector<XddFigures> xdd;
    CCANopen corpus;
    if (ReadDescriptionFile(kLargestXdd, corpus)) xdd.push_back(MeasureXdd("largest corpus XDD", corpus, runs, dir));
    CCANopen generated;
    Generate(generated, 1000);
    xdd.push_back(MeasureXdd("generated", generated, runs, dir));
    std::printf("\n| XDD | objects | XDD MB | EDS MB | XDD read ms | EDS read ms | XDD / EDS (goal <= 3) | "
                "peak RSS per XDD byte |\n|---|---|---|---|---|---|---|---|\n");
    for (const XddFigures &f : xdd)
        std::printf("| %s | %d | %.2f | %.2f | %.1f | %.1f | %.2f | %.1f |\n", f.what.c_str(), f.objects,
                    f.xddMb, f.edsMb, f.xdd * 1e3, f.eds * 1e3, f.xdd / f.eds,
                    f.peakKb < 0 ? -1.0 : f.peakKb * 1024.0 / (f.xddMb * 1e6));
    return 0;
}
