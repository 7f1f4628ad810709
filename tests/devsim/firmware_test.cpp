// Program download end to end: ferrule-sdo flash into ferrule-devsim's boot
// loader on the test's private bus; the image compared byte for byte with
// the simulator's file, the identification read back, the faults and the
// refused inputs.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/can_transport.h"
#include "platform/crc32.h"
#include "tests/devsim/sim_process.h"

namespace {

std::vector<uint8_t> pattern(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = uint8_t(rng());
    return v;
}

std::vector<uint8_t> slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void save(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string crc_text(const std::vector<uint8_t> &v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08Xh", unsigned(plat_crc32(0, v.data(), v.size())));
    return buf;
}

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

class Firmware : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FERRULE_PCANBASIC_CONF", "", 1);
        std::remove(store.c_str());
        std::remove((store + ".valid").c_str());
    }
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {FERRULE_SAMPLES "/demo-device.eds", "--id", "5",
                                         "--heartbeat", "0", "--boot-loader", store};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim.start(args)) << "ferrule-devsim did not start";
    }
    int sdo(const std::string &args, std::string *text = nullptr) {
        std::string out;
        const int r = run_shell("'" + bin + "/ferrule-sdo' --timeout 300 " + args, &out);
        if (text) *text = out;
        return r;
    }
    std::string image(const std::vector<uint8_t> &bytes, const char *name = "image.bin") {
        const std::string path = dir + "/" + name;
        save(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    /* A complete download of `bytes` (the second run after a fault). */
    void flash_completes(const std::vector<uint8_t> &bytes) {
        std::string text;
        ASSERT_EQ(sdo("flash 5 '" + image(bytes) + "'", &text), 0) << text;
        EXPECT_EQ(slurp(store), bytes);
        EXPECT_TRUE(has(text, "new identification: " + crc_text(bytes))) << text;
    }

    SimProcess sim;
    const std::string dir = std::getenv("FERRULE_VBUS_DIR");
    const std::string bin = std::getenv("FERRULE_BIN");
    const std::string store = dir + "/program.img";
};

/* 256 KiB by block transfer, by block with a segment lost once, and into a
 * boot loader that refuses block transfer (segmented, far beyond the 32767
 * bytes of one segmented service call): the simulator's file holds every
 * byte, the new identification is read back, the program runs. */
TEST_F(Firmware, ImageArrivesWholeByEveryTransfer) {
    struct Case {
        std::vector<std::string> sim;
        const char *transfer;
    } cases[] = {{{}, "transfer: block"},
                 {{"--block-lose-segment", "3"}, "transfer: block"},
                 {{"--no-block"}, "transfer: segmented"}};
    unsigned seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.transfer + std::string(c.sim.empty() ? "" : " " + c.sim[0]));
        start(c.sim);
        const auto bytes = pattern(256 * 1024, seed++);
        std::string text;
        ASSERT_EQ(sdo("flash 5 '" + image(bytes) + "'", &text), 0) << text;
        EXPECT_EQ(slurp(store), bytes);
        EXPECT_TRUE(has(text, "new identification: " + crc_text(bytes))) << text;
        EXPECT_TRUE(has(text, c.transfer)) << text;
        ASSERT_EQ(sdo("read 5 0x1F51 1", &text), 0);
        EXPECT_EQ(text, "0x01\n"); // running
        sim.stop();
    }
    /* The restarted simulator runs the last complete image. */
    start();
    std::string text;
    ASSERT_EQ(sdo("read 5 0x1F56 1", &text), 0);
    EXPECT_EQ("0x" + text.substr(2, 8), "0x" + crc_text(slurp(store)).substr(0, 8));
}

/* An Intel HEX file with a gap between its records: the gap holds the fill
 * byte asked for, the image starts at the first record. */
TEST_F(Firmware, HexImageGapsAreFilled) {
    start();
    const std::string hex = dir + "/app.hex";
    save(hex,
         ":020000040800F2\n"          // linear address 0800xxxxh
         ":0400000001020304F2\n"      // 08000000: 01 02 03 04
         ":02000A00AABB8F\n"          // 0800000A: AA BB
         ":00000001FF\n");
    std::string text;
    ASSERT_EQ(sdo("--fill 0x5A flash 5 '" + hex + "'", &text), 0) << text;
    const std::vector<uint8_t> want = {1, 2, 3, 4, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0xAA, 0xBB};
    EXPECT_EQ(slurp(store), want);
    EXPECT_TRUE(has(text, "Intel HEX from 08000000h, 6 gap bytes filled")) << text;
}

/* Each fault gives its own result and names its step; nothing is started,
 * and a second run without the fault completes. */
TEST_F(Firmware, EachFaultHasItsResultAndASecondRunCompletes) {
    const auto old = pattern(4000, 7);
    start();
    flash_completes(old);
    sim.stop();
    struct Case {
        std::vector<std::string> sim;
        int status;
        const char *says;
    } cases[] = {
        {{"--refuse-clear"}, 4, "refused at step \"clear\": clear the program (1F51h = 3): SDO abort 08000020h"},
        {{"--flash-error"}, 5, "flash error at step \"flash\": write: flash status 0000000Ah (flash write error)"},
        {{"--flash-size", "1000"}, 4, "size refused at step \"size check\""},
    };
    unsigned seed = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sim[0]);
        start(c.sim);
        const auto bytes = pattern(3000, seed++);
        std::string text;
        EXPECT_EQ(sdo("flash 5 '" + image(bytes) + "'", &text), c.status) << text;
        EXPECT_TRUE(has(text, c.says)) << text;
        if (c.sim[0] != "--flash-error") {
            EXPECT_EQ(slurp(store), old); // nothing erased
        }
        ASSERT_EQ(sdo("read 5 0x1F51 1", &text), 0);
        EXPECT_EQ(text, "0x00\n"); // in the boot loader
        sim.stop();
        start();
        flash_completes(bytes);
        sim.stop();
        start();
        flash_completes(old);
        sim.stop();
    }
}

/* Power lost mid-download: the simulator dies, its file holds the part,
 * and restarted it stays in its boot loader without starting the half
 * image or the old one; a second run completes. */
TEST_F(Firmware, PowerLossLeavesTheBootLoaderAndNoValidImage) {
    start();
    flash_completes(pattern(5000, 3));
    sim.stop();
    start({"--power-loss-at", "20000"});
    const auto bytes = pattern(64 * 1024, 4);
    std::string text;
    EXPECT_EQ(sdo("flash 5 '" + image(bytes) + "'", &text), 6) << text;
    EXPECT_TRUE(has(text, "no answer at step \"download\"")) << text;
    EXPECT_EQ(sim.wait_exit(5000), -1); // killed
    EXPECT_LT(slurp(store).size(), bytes.size());
    start();
    ASSERT_EQ(sdo("read 5 0x1F51 1", &text), 0);
    EXPECT_EQ(text, "0x00\n");
    ASSERT_EQ(sdo("read 5 0x1F56 1", &text), 0);
    EXPECT_EQ(text, "0x00000000\n");
    EXPECT_EQ(sdo("write 5 0x1F51 1 u8 1", &text), 1) << text; // nothing to start
    flash_completes(bytes);
}

/* Interrupted while the flash is being written: cancelled, not started;
 * the next run completes. */
TEST_F(Firmware, CancelLeavesTheBootLoader) {
    start({"--write-time", "40"});
    const auto bytes = pattern(40 * 1024, 9);
    ChildProcess flash;
    ASSERT_TRUE(flash.launch({bin + "/ferrule-sdo", "flash", "5", image(bytes)}, 10000,
                             [](const std::string &seen) { return has(seen, "flash\n"); }));
    kill(flash.pid(), SIGINT);
    EXPECT_EQ(flash.wait_exit(10000), 7);
    std::string text;
    ASSERT_EQ(sdo("read 5 0x1F51 1", &text), 0);
    EXPECT_EQ(text, "0x00\n");
    flash_completes(bytes);
}

/* Bad input is refused before the interface is opened: not one frame on
 * the bus. */
TEST_F(Firmware, BadInputNeverReachesTheNode) {
    start();
    fcan_port *bus = fcan_open("", nullptr);
    ASSERT_NE(bus, nullptr);
    save(dir + "/cut.hex", ":0400000001020304F2\n");
    save(dir + "/sum.hex", ":0400000001020304F2\n:0400040001020304F3\n:00000001FF\n");
    save(dir + "/empty.bin", "");
    image(pattern(2000, 5), "big.bin");
    const struct {
        std::string args;
        const char *says;
    } cases[] = {
        {"flash 5 '" + dir + "/cut.hex'", "cut.hex:1: truncated: no end-of-file record"},
        {"flash 5 '" + dir + "/sum.hex'", "sum.hex:2: bad checksum"},
        {"flash 5 '" + dir + "/empty.bin'", "empty.bin: empty image"},
        {"--max-size 1000 flash 5 '" + dir + "/big.bin'", "big.bin: larger than 1000 bytes"},
        {"flash 5 '" + dir + "/missing.bin'", "missing.bin: No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        std::string text;
        EXPECT_EQ(sdo(c.args, &text), 3) << text;
        EXPECT_TRUE(has(text, c.says)) << text;
    }
    fcan_frame f;
    int frames = 0;
    while (fcan_recv(bus, &f) > 0) ++frames;
    EXPECT_EQ(frames, 0);
    fcan_close(bus);
    std::string text;
    EXPECT_EQ(sdo("--dry-run flash 5 '" + dir + "/big.bin'", &text), 0);
    EXPECT_TRUE(has(text, "5. download: 2000 bytes into 1F50h sub 1")) << text;
}

} // namespace
