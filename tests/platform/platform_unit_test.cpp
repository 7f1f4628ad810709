// Platform layer in one process: clock, error texts, frame conversion and
// notation, and the virtual bus with several participants in this process.
#include "platform/can_transport.h"
#include "platform/co_proto.h"
#include "platform/text.h"
#include "platform/hrtime.h"
#include "platform/syserr.h"
#include "platform/transport_internal.h"
#include "platform/frame_text.h"

#include <gtest/gtest.h>

#include <linux/can/error.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string vbus_dir() {
    char buf[4096];
    EXPECT_EQ(fcan_vbus_dir(buf, sizeof buf), 0);
    return buf;
}

fcan_frame make(uint32_t id, std::vector<uint8_t> data, uint8_t flags = 0) {
    fcan_frame f{};
    f.id = id;
    f.flags = flags;
    f.len = uint8_t(data.size());
    if (!data.empty()) memcpy(f.data, data.data(), data.size());
    return f;
}

struct Port {
    fcan_port *p;
    explicit Port(const std::string &spec) {
        int err = 0;
        p = fcan_open(spec.c_str(), &err);
        EXPECT_NE(p, nullptr) << fcan_last_error();
    }
    ~Port() { fcan_close(p); }
    operator fcan_port *() const { return p; }
};

std::vector<fcan_frame> drain(fcan_port *p) {
    std::vector<fcan_frame> out;
    fcan_frame f;
    int r;
    while ((r = fcan_recv(p, &f)) == 1) out.push_back(f);
    EXPECT_EQ(r, 0);
    return out;
}

int tx(fcan_port *p, fcan_frame f) { return fcan_send(p, &f); }

uint32_t counter_of(const fcan_frame &f) {
    uint32_t c;
    memcpy(&c, f.data, 4);
    return c;
}

// The header of a bus's ring file, mapped for tests that damage it.
struct Header {
    void *m = MAP_FAILED;
    explicit Header(const char *bus) {
        char path[4200];
        EXPECT_EQ(fcan_vbus_path(bus, path, sizeof path), 0);
        int fd = open(path, O_RDWR);
        EXPECT_GE(fd, 0);
        m = mmap(nullptr, VBUS_HEADER_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        EXPECT_NE(m, MAP_FAILED);
        close(fd);
    }
    ~Header() { munmap(m, VBUS_HEADER_SIZE); }
    template <typename T>
    T *at(size_t off) {
        return reinterpret_cast<T *>(static_cast<char *>(m) + off);
    }
};

} // namespace

extern "C" const char *co_proto_c_abort_text(uint32_t ac);
extern "C" uint32_t co_proto_c_le32(const uint8_t *p);

// The bit-field helpers against command bytes written out by hand, and the
// abort texts as a C caller sees them.
TEST(Vocabulary, BitFieldsPackingAndAbortTexts) {
    struct {
        uint8_t byte;
        int exp_size, seg_size;
    } cases[] = {
        {0x4F, 1, 0}, /* expedited upload answer, 1 byte: nn = 3 */
        {0x43, 4, 6}, /* 4 bytes: nn = 0 */
        {0x0B, 2, 2}, /* segment with 2 bytes, last */
        {0x1D, 1, 1}, /* toggled segment with 1 byte, last */
        {0x00, 4, 7}, /* nothing set: 4 expedited / 7 segment bytes */
    };
    for (auto &c : cases) {
        EXPECT_EQ(CO_SDO_INI_SIZE_EXP_GET(c.byte), c.exp_size) << int(c.byte);
        EXPECT_EQ(CO_SDO_SEG_SIZE_GET(c.byte), c.seg_size) << int(c.byte);
    }
    for (int n = 0; n <= 7; ++n) EXPECT_EQ(CO_SDO_SEG_SIZE_GET(CO_SDO_SEG_SIZE_SET(n)), n);
    // The download of no bytes reaches into bit 4, as servers expect.
    EXPECT_EQ(CO_SDO_CCS_DN_INI_REQ | CO_SDO_INI_SIZE_EXP | CO_SDO_INI_SIZE_IND |
                  CO_SDO_INI_SIZE_EXP_SET(0),
              0x33);
    EXPECT_EQ(CO_SDO_CS_GET(0x9F), CO_SDO_CS_ABORT);

    uint8_t b[4];
    co_put_le32(b, 0x06090011u);
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(b[3], 0x06);
    EXPECT_EQ(co_proto_c_le32(b), 0x06090011u);
    co_put_le16(b, 0xBEEF);
    EXPECT_EQ(co_get_le16(b), 0xBEEF);

    EXPECT_STREQ(co_proto_c_abort_text(CO_SDO_AC_NO_SUB), "sub-index does not exist");
    EXPECT_STREQ(co_proto_c_abort_text(0x12345678u), "unknown abort code");
    // What devices give for an empty error history entry.
    EXPECT_STREQ(co_proto_c_abort_text(0x08000024u), "no data available");
    EXPECT_STREQ(co_proto_c_abort_text(0x08000023u),
                 "object dictionary dynamic generation fails or no object dictionary is present");
}

TEST(Clock, CounterAndSleep) {
    EXPECT_EQ(plat_counter_frequency(), 1000000000);
    int64_t t0 = plat_counter();
    plat_sleep_ms(20);
    int64_t dt = plat_counter() - t0;
    EXPECT_GE(dt, 19000000);
    EXPECT_LT(dt, 1000000000);
    plat_sleep_ms(0);
    EXPECT_GE(plat_counter(), t0 + dt);

    // Deadlines: rounded up to whole milliseconds, 0 once passed.
    const int64_t deadline = plat_counter_after_ms(50);
    const uint32_t left = plat_ms_until(deadline);
    EXPECT_GE(left, 1u);
    EXPECT_LE(left, 50u);
    EXPECT_LE(plat_us_until(deadline), 50000);
    EXPECT_EQ(plat_ms_until(plat_counter() - 1), 0u);
    EXPECT_EQ(plat_us_until(plat_counter() - 1), 0);
    EXPECT_NEAR(double(plat_now_us()), double(plat_now_ns()) / 1000, 100000);
}

// Case folding ignores the locale's letters; extensions come from the last
// path component only.
TEST(Text, CaseHexDigitsAndExtensions) {
    EXPECT_TRUE(plat_ascii_equal("BaudRate_10", "baudrate_10"));
    EXPECT_FALSE(plat_ascii_equal("abc", "abcd"));
    EXPECT_FALSE(plat_ascii_equal("\xc4", "\xe4")); // Latin-1 letters stay apart
    EXPECT_EQ(plat_ascii_upper('z'), 'Z');
    EXPECT_EQ(plat_ascii_lower('['), '[');
    const struct {
        char c;
        int value;
    } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'/', -1}, {':', -1}};
    for (auto &d : digits) EXPECT_EQ(plat_hex_digit(d.c), d.value) << d.c;
    const struct {
        const char *path, *ext;
    } paths[] = {{"dev.EDS", ".EDS"}, {"a.b/dev", ""},   {"/x/y.tar.cop", ".cop"},
                 {"noext", ""},       {"dir.d/f.", "."}, {"", ""}};
    for (auto &p : paths) EXPECT_STREQ(plat_file_extension(p.path), p.ext) << p.path;
}

TEST(ErrorText, UsEnglishWhateverTheLocale) {
    // Build a German locale of our own (LOCPATH) when the tools are there,
    // and prove it is active by the C library's own translated text.
    const std::string locdir = vbus_dir() + "/locale";
    mkdir(vbus_dir().c_str(), 0700);
    mkdir(locdir.c_str(), 0700);
    const std::string cmd =
        "localedef -i de_DE -f UTF-8 " + locdir + "/de_DE.UTF-8 >/dev/null 2>&1";
    const bool built = system(cmd.c_str()) == 0;
    setenv("LOCPATH", locdir.c_str(), 1);
    const bool german = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    if (german) {
        EXPECT_STRNE(strerror(ENOENT), "No such file or directory")
            << "the locale has no translations";
    }
    char buf[128];
    EXPECT_STREQ(plat_strerror(ENOENT, buf, sizeof buf), "No such file or directory");
    EXPECT_STREQ(plat_strerror(ENOSYS, buf, sizeof buf), "Function not implemented");
    EXPECT_STREQ(plat_strerror(EACCES, buf, sizeof buf), "Permission denied");
    EXPECT_STREQ(plat_strerror(0, buf, sizeof buf), "Success");
    EXPECT_STREQ(plat_strerror(123456, buf, sizeof buf), "Unknown error 123456");
    EXPECT_STREQ(plat_strerror(-5, buf, sizeof buf), "Unknown error -5");
    char tiny[4];
    EXPECT_STREQ(plat_strerror(ENOENT, tiny, sizeof tiny), "No ");
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    if (!built || !german)
        GTEST_SKIP() << "no German locale could be built here; checked in the C locale only";
}

// The bus state that error frames tell, one frame after the other, as the
// kernel's can-dev drivers send them.
TEST(FrameConversion, ErrorFramesMakeTheBusState) {
    struct Step {
        uint32_t cls;
        uint8_t ctrl;
        uint8_t state; // after the frame
    };
    const Step steps[] = {
        {CAN_ERR_CRTL, CAN_ERR_CRTL_TX_WARNING, FCAN_STATE_WARNING},
        {CAN_ERR_CRTL, CAN_ERR_CRTL_RX_PASSIVE, FCAN_STATE_PASSIVE | FCAN_STATE_WARNING},
        {CAN_ERR_BUSOFF, 0, FCAN_STATE_BUSOFF},
        {CAN_ERR_RESTARTED, 0, 0},
        {CAN_ERR_CRTL, CAN_ERR_CRTL_RX_OVERFLOW, FCAN_STATE_OVERRUN},
        {CAN_ERR_CRTL, CAN_ERR_CRTL_TX_PASSIVE, FCAN_STATE_OVERRUN | FCAN_STATE_PASSIVE |
                                                    FCAN_STATE_WARNING},
        {CAN_ERR_CRTL, CAN_ERR_CRTL_ACTIVE, FCAN_STATE_OVERRUN},
        {CAN_ERR_PROT, 0, FCAN_STATE_OVERRUN}, // a protocol error alone changes nothing
    };
    uint8_t state = 0;
    for (const Step &s : steps) {
        fcan_frame f{};
        f.id = s.cls;
        f.flags = FCAN_FLAG_ERR;
        f.len = 8;
        f.data[1] = s.ctrl;
        state = fcan_error_state(state, &f);
        EXPECT_EQ(state, s.state) << std::hex << s.cls << "/" << int(s.ctrl);
    }
    fcan_frame data = make(0x40, {});
    EXPECT_EQ(fcan_error_state(0x10, &data), 0x10) << "data frames leave the state";
}

// Error frames on the bus: kept from a port that did not ask for them,
// handed to one that did; both know the state they tell.
TEST(FrameConversion, ErrorFramesOnlyForPortsThatAsk) {
    int err = 0;
    fcan_port *sender = fcan_open(nullptr, &err);
    fcan_port *plain = fcan_open(nullptr, &err);
    fcan_port *asking = fcan_open(nullptr, &err);
    ASSERT_TRUE(sender && plain && asking) << fcan_last_error();
    ASSERT_EQ(fcan_want_errors(asking, 1), 0);
    fcan_frame busoff{};
    busoff.id = CAN_ERR_BUSOFF;
    busoff.flags = FCAN_FLAG_ERR;
    busoff.len = 8;
    ASSERT_EQ(fcan_send(sender, &busoff), 0);
    fcan_frame after = make(0x181, {1});
    ASSERT_EQ(fcan_send(sender, &after), 0);
    fcan_frame f{};
    ASSERT_EQ(fcan_recv(plain, &f), 1);
    EXPECT_EQ(f.id, 0x181u) << "the error frame is not handed out";
    ASSERT_EQ(fcan_recv(asking, &f), 1);
    EXPECT_EQ(f.flags, FCAN_FLAG_ERR);
    for (fcan_port *p : {plain, asking}) {
        uint8_t state = 0;
        ASSERT_EQ(fcan_bus_state(p, &state), 0);
        EXPECT_EQ(state, FCAN_STATE_BUSOFF);
        EXPECT_EQ(fcan_restart(p), 0) << "nothing to restart on the virtual bus";
        ASSERT_EQ(fcan_bus_state(p, &state), 0);
        EXPECT_EQ(state, 0);
    }
    fcan_close(sender);
    fcan_close(plain);
    fcan_close(asking);
}

TEST(FrameConversion, ToAndFromSocketCan) {
    struct Case {
        fcan_frame in;
        int rc;
        canid_t can_id;
    };
    const Case cases[] = {
        {make(0x181, {1, 2}), 0, 0x181},
        {make(0x7FF, {}), 0, 0x7FF},
        {make(0x800, {}), -EINVAL, 0},
        {make(0x1ABCDEF0, {9}, FCAN_FLAG_EFF), 0, 0x1ABCDEF0 | CAN_EFF_FLAG},
        {make(0x20000000, {}, FCAN_FLAG_EFF), -EINVAL, 0},
        {make(0x701, {}, FCAN_FLAG_RTR), 0, 0x701 | CAN_RTR_FLAG},
        {make(0x1F, {}, FCAN_FLAG_RTR | FCAN_FLAG_EFF), 0, 0x1F | CAN_RTR_FLAG | CAN_EFF_FLAG},
    };
    for (const auto &c : cases) {
        struct can_frame cf;
        ASSERT_EQ(fcan_to_can_frame(&c.in, &cf), c.rc) << std::hex << c.in.id;
        if (c.rc != 0) continue;
        EXPECT_EQ(cf.can_id, c.can_id);
        EXPECT_EQ(cf.len, c.in.len);
        fcan_frame back;
        ASSERT_EQ(fcan_from_can_frame(&cf, &back), 0);
        EXPECT_EQ(back.id, c.in.id);
        EXPECT_EQ(back.flags, c.in.flags);
        EXPECT_EQ(back.len, c.in.len);
        EXPECT_EQ(memcmp(back.data, c.in.data, c.in.len), 0);
    }
    // A remote request carries its requested length but no data.
    fcan_frame rtr = make(0x701, {}, FCAN_FLAG_RTR);
    rtr.len = 8;
    memset(rtr.data, 0xAA, 8);
    struct can_frame cf;
    ASSERT_EQ(fcan_to_can_frame(&rtr, &cf), 0);
    EXPECT_EQ(cf.len, 8);
    EXPECT_EQ(cf.data[0], 0);
    // Too long, error frames: refused.
    fcan_frame big = make(1, {});
    big.len = 9;
    EXPECT_EQ(fcan_to_can_frame(&big, &cf), -EINVAL);
    cf = {};
    cf.len = 9;
    fcan_frame out;
    EXPECT_EQ(fcan_from_can_frame(&cf, &out), -EINVAL);
    // Error frames keep their class and detail bytes (they used to be
    // dropped here, so no controller state ever reached a program).
    cf.len = 8;
    cf.can_id = CAN_ERR_FLAG | CAN_ERR_CRTL;
    cf.data[1] = CAN_ERR_CRTL_RX_PASSIVE;
    ASSERT_EQ(fcan_from_can_frame(&cf, &out), 0);
    EXPECT_EQ(out.flags, FCAN_FLAG_ERR);
    EXPECT_EQ(out.id, uint32_t(CAN_ERR_CRTL));
    EXPECT_EQ(out.len, 8);
    EXPECT_EQ(out.data[1], CAN_ERR_CRTL_RX_PASSIVE);
    struct can_frame again;
    ASSERT_EQ(fcan_to_can_frame(&out, &again), 0);
    EXPECT_EQ(again.can_id, CAN_ERR_FLAG | CAN_ERR_CRTL);
    EXPECT_EQ(again.data[1], CAN_ERR_CRTL_RX_PASSIVE);
    cf.data[1] = 0;
    cf.len = 1;
    // A standard identifier beyond 11 bits is no frame a wire carries: not
    // cut to its low bits (0x800 would become an NMT command), dropped.
    cf.can_id = 0x800;
    EXPECT_EQ(fcan_from_can_frame(&cf, &out), -EINVAL);
    // Data bytes in a remote request are not passed on.
    cf.can_id = 0x701 | CAN_RTR_FLAG;
    cf.len = 2;
    cf.data[0] = 0x55;
    ASSERT_EQ(fcan_from_can_frame(&cf, &out), 0);
    EXPECT_EQ(out.data[0], 0);
}

TEST(FrameText, ParseAndFormat) {
    struct Case {
        const char *text;
        bool ok;
        const char *shown; // frame_format of the parsed frame
    };
    const Case cases[] = {
        {"181#1234", true, "181  [2]  12 34"},
        {"7FF#", true, "7FF  [0]"},
        {"0#00.11.22.33.44.55.66.77", true, "000  [8]  00 11 22 33 44 55 66 77"},
        {"701#R", true, "701  [0]  R"},
        {"701#r8", true, "701  [8]  R"},
        {"1ABCDEF0#0102", true, "1ABCDEF0  [2]  01 02"},
        {"0123#", true, "00000123  [0]"},
        {"800#11", false, nullptr},
        {"20000000#", false, nullptr},
        {"123456789#", false, nullptr},
        {"#11", false, nullptr},
        {"181", false, nullptr},
        {"18G#11", false, nullptr},
        {"181#123", false, nullptr},
        {"181#001122334455667788", false, nullptr},
        {"701#R9", false, nullptr},
        {"701#R12", false, nullptr},
    };
    for (const auto &c : cases) {
        fcan_frame f;
        char why[128] = "";
        int rc = frame_parse(c.text, &f, why, sizeof why);
        EXPECT_EQ(rc == 0, c.ok) << c.text;
        if (rc == 0) {
            char buf[96];
            EXPECT_STREQ(frame_format(&f, buf, sizeof buf), c.shown) << c.text;
        } else {
            EXPECT_NE(why[0], '\0') << c.text;
        }
    }
}

TEST(VirtualBus, ThreeParticipantsSeeEachOtherInOneOrderNeverThemselves) {
    Port a("vbus:three"), b("three"), c("vbus:three");
    EXPECT_STREQ(fcan_name(b), "vbus:three");
    ASSERT_EQ(tx(a, make(0x101, {1})), 0);
    ASSERT_EQ(tx(b, make(0x102, {2})), 0);
    ASSERT_EQ(tx(c, make(0x103, {3})), 0);
    ASSERT_EQ(tx(a, make(0x1ABCDEF, {4, 5, 6, 7, 8, 9, 10, 11}, FCAN_FLAG_EFF)), 0);
    fcan_frame rtr = make(0x701, {}, FCAN_FLAG_RTR);
    rtr.len = 1;
    ASSERT_EQ(fcan_send(b, &rtr), 0);

    auto ids = [](const std::vector<fcan_frame> &v) {
        std::vector<uint32_t> out;
        for (auto &f : v) out.push_back(f.id);
        return out;
    };
    auto ra = drain(a), rb = drain(b), rc = drain(c);
    EXPECT_EQ(ids(ra), (std::vector<uint32_t>{0x102, 0x103, 0x701}));
    EXPECT_EQ(ids(rb), (std::vector<uint32_t>{0x101, 0x103, 0x1ABCDEF}));
    EXPECT_EQ(ids(rc), (std::vector<uint32_t>{0x101, 0x102, 0x1ABCDEF, 0x701}));
    EXPECT_EQ(rc[2].flags, FCAN_FLAG_EFF);
    EXPECT_EQ(rc[2].len, 8);
    EXPECT_EQ(rc[2].data[7], 11);
    EXPECT_EQ(rc[3].flags, FCAN_FLAG_RTR);
    EXPECT_EQ(rc[3].len, 1);
    EXPECT_EQ(fcan_overrun(a) + fcan_overrun(b) + fcan_overrun(c), 0u);

    // A newcomer sees only what is sent after it joined.
    Port d("three");
    EXPECT_TRUE(drain(d).empty());
}

// Who hears whom with bit rates: equal rates hear each other, different
// rates do not, a participant without a rate (a listener, or a program from
// before bit rates, which writes 0 into the word) hears and is heard by all.
// Waiting must not wake for frames that are not heard.
TEST(VirtualBus, BitRatesSeparateParticipantsListenersHearAll) {
    Port slow("rates"), slow2("rates"), fast("rates"), listener("rates");
    ASSERT_EQ(fcan_set_bitrate(slow, 125000), 0);
    ASSERT_EQ(fcan_set_bitrate(slow2, 125000), 0);
    ASSERT_EQ(fcan_set_bitrate(fast, 250000), 0);
    EXPECT_EQ(fcan_bitrate(fast), 250000u);
    EXPECT_EQ(fcan_bitrate(listener), 0u);
    EXPECT_EQ(fcan_set_bitrate(nullptr, 1), -EINVAL);

    ASSERT_EQ(tx(slow, make(0x125, {1})), 0);
    ASSERT_EQ(tx(fast, make(0x250, {2})), 0);
    ASSERT_EQ(tx(listener, make(0x000, {3})), 0);
    EXPECT_EQ(fcan_wait(slow, 0), 1); // the listener's frame, not the fast one
    auto ids = [](fcan_port *p) {
        std::vector<uint32_t> out;
        for (auto &f : drain(p)) out.push_back(f.id);
        return out;
    };
    EXPECT_EQ(ids(slow), (std::vector<uint32_t>{0x000}));
    EXPECT_EQ(ids(slow2), (std::vector<uint32_t>{0x125, 0x000}));
    EXPECT_EQ(ids(fast), (std::vector<uint32_t>{0x000}));
    EXPECT_EQ(ids(listener), (std::vector<uint32_t>{0x125, 0x250}));

    // Only a frame at another rate pending: the wait times out.
    ASSERT_EQ(tx(fast, make(0x251, {})), 0);
    EXPECT_EQ(fcan_wait(slow, 20000), 0);
    EXPECT_TRUE(drain(slow).empty());

    // Switching the rate takes effect for the next frames.
    ASSERT_EQ(fcan_set_bitrate(slow, 250000), 0);
    ASSERT_EQ(tx(fast, make(0x252, {})), 0);
    EXPECT_EQ(ids(slow), (std::vector<uint32_t>{0x252}));
    drain(slow2);
    drain(listener);
}

TEST(VirtualBus, RefusesFramesItCannotCarry) {
    Port a("refuse"), b("refuse");
    fcan_frame f = make(0x100, {});
    f.len = 9;
    EXPECT_EQ(fcan_send(a, &f), -EINVAL);
    f = make(0x800, {});
    EXPECT_EQ(fcan_send(a, &f), -EINVAL);
    EXPECT_EQ(fcan_send(nullptr, &f), -EINVAL);
    EXPECT_EQ(fcan_send(a, nullptr), -EINVAL);
    EXPECT_TRUE(drain(b).empty());
}

TEST(VirtualBus, SlowReaderKeepsTheNewestAndCountsTheLoss) {
    struct Case {
        uint32_t sent;
        uint32_t kept;
    };
    // The ring holds 32768 frames; a reader that fell further behind keeps
    // the newest seven eighths of it.
    const Case cases[] = {{20000, 20000}, {32768, 32768}, {50000, VBUS_KEEP(VBUS_SLOT_COUNT)}};
    for (const auto &c : cases) {
        const std::string bus = "slow" + std::to_string(c.sent);
        Port w(bus), r(bus);
        for (uint32_t i = 0; i < c.sent; ++i) {
            fcan_frame f = make(0x200, {0, 0, 0, 0});
            memcpy(f.data, &i, 4);
            ASSERT_EQ(fcan_send(w, &f), 0);
        }
        auto got = drain(r);
        ASSERT_EQ(got.size(), c.kept) << c.sent;
        EXPECT_GE(got.size(), 16384u);
        EXPECT_EQ(fcan_overrun(r), c.sent - c.kept);
        EXPECT_EQ(fcan_overrun(r), 0u) << "the count is reset by reading it";
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(counter_of(got[i]), c.sent - c.kept + i);
    }
}

TEST(VirtualBus, WaitTimesOutAndWakes) {
    Port a("waits"), b("waits");
    int64_t t0 = plat_counter();
    EXPECT_EQ(fcan_wait(a, 100000), 0);
    int64_t dt = plat_counter() - t0;
    EXPECT_GE(dt, 95000000);
    EXPECT_LT(dt, 1000000000);
    EXPECT_EQ(fcan_wait(a, 0), 0);
    // Own frames do not make a port ready.
    ASSERT_EQ(tx(a, make(1, {})), 0);
    EXPECT_EQ(fcan_wait(a, 0), 0);
    EXPECT_EQ(fcan_wait(b, 0), 1);
    EXPECT_EQ(fcan_wait(b, -1), 1);
    fcan_frame f;
    EXPECT_EQ(fcan_recv(b, &f), 1);
    EXPECT_EQ(fcan_wait(b, 1000), 0);
}

TEST(VirtualBus, ALockHolderThatNeverLetsGoMakesSendsFailNotHang) {
    // A stopped (not killed) sender would keep the writer lock: senders give
    // up after about a second instead of hanging with it.
    Port a("held"), b("held");
    char path[4200];
    ASSERT_EQ(fcan_vbus_path("held", path, sizeof path), 0);
    int fd = open(path, O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    int64_t t0 = plat_counter();
    EXPECT_EQ(tx(a, make(1, {})), -EAGAIN);
    int64_t dt = plat_counter() - t0;
    EXPECT_GE(dt, 900000000);
    EXPECT_LT(dt, 10000000000);
    EXPECT_TRUE(drain(b).empty());
    close(fd);
    EXPECT_EQ(tx(a, make(2, {})), 0);
    auto got = drain(b);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 2u);
}

TEST(VirtualBus, BusesAreIsolated) {
    Port a1("iso_a"), a2("iso_a"), b1("iso_b"), b2("iso_b");
    ASSERT_EQ(tx(a1, make(0xA, {})), 0);
    ASSERT_EQ(tx(b1, make(0xB, {})), 0);
    auto ra = drain(a2), rb = drain(b2);
    ASSERT_EQ(ra.size(), 1u);
    ASSERT_EQ(rb.size(), 1u);
    EXPECT_EQ(ra[0].id, 0xAu);
    EXPECT_EQ(rb[0].id, 0xBu);
}

TEST(VirtualBus, DefaultTransportFromTheEnvironment) {
    const char *env = getenv("FERRULE_CAN_TRANSPORT");
    std::string keep = env ? env : "";
    setenv("FERRULE_CAN_TRANSPORT", "vbus:from_env", 1);
    int err;
    fcan_port *p = fcan_open(nullptr, &err);
    ASSERT_NE(p, nullptr) << fcan_last_error();
    EXPECT_STREQ(fcan_name(p), "vbus:from_env");
    fcan_close(p);
    p = fcan_open("", &err);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(fcan_name(p), "vbus:from_env");
    fcan_close(p);
    unsetenv("FERRULE_CAN_TRANSPORT");
    p = fcan_open(nullptr, &err);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(fcan_name(p), "vbus:default");
    fcan_close(p);
    if (env) setenv("FERRULE_CAN_TRANSPORT", keep.c_str(), 1);
}

TEST(VirtualBus, RefusesBadNamesAndTransports) {
    const char *bad[] = {"vbus:",
                         "vbus:a/b",
                         "vbus:..",
                         "vbus:x..y",
                         "../etc",
                         "vbus:/abs",
                         "vbus:tab\tname",
                         "serial:COM1",
                         "vbus:"
                         "0123456789012345678901234567890123456789012345678901234567890123456789"
                         "0123456789012345678901234567890123456789"};
    for (const char *spec : bad) {
        int err = 0;
        fcan_port *p = fcan_open(spec, &err);
        EXPECT_EQ(p, nullptr) << spec;
        fcan_close(p);
        EXPECT_EQ(err, EINVAL) << spec;
        EXPECT_NE(strstr(fcan_last_error(), spec), nullptr) << fcan_last_error();
    }
}

TEST(VirtualBus, RefusesRingFilesItDoesNotKnow) {
    const std::string dir = vbus_dir();
    mkdir(dir.c_str(), 0700);
    const size_t size = VBUS_HEADER_SIZE + size_t(VBUS_SLOT_COUNT) * VBUS_SLOT_SIZE;
    auto write_ring = [&](const std::string &name, size_t bytes, const char *magic,
                          uint32_t version, uint32_t slots) {
        std::vector<unsigned char> img(bytes, 0);
        if (bytes >= 64) {
            memcpy(img.data(), magic, 8);
            memcpy(img.data() + VBUS_OFF_VERSION, &version, 4);
            uint32_t v = VBUS_HEADER_SIZE;
            memcpy(img.data() + VBUS_OFF_HEADER_SIZE, &v, 4);
            v = VBUS_SLOT_SIZE;
            memcpy(img.data() + VBUS_OFF_SLOT_SIZE, &v, 4);
            memcpy(img.data() + VBUS_OFF_SLOT_COUNT, &slots, 4);
        }
        std::string path = dir + "/" + name + ".vbus";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, img.data(), img.size()), ssize_t(img.size()));
        close(fd);
    };
    struct Case {
        const char *name;
        size_t bytes;
        const char *magic;
        uint32_t version, slots;
        const char *says;
    };
    const Case cases[] = {
        {"empty", 0, VBUS_MAGIC, 1, VBUS_SLOT_COUNT, "too short"},
        {"magic", size, "NOTABUS!", 1, VBUS_SLOT_COUNT, "bad magic"},
        {"version", size, VBUS_MAGIC, 3, VBUS_SLOT_COUNT, "unsupported virtual bus version 3"},
        // A wire-time ring (version 2) carries a wire end per slot after the slots.
        {"wireshort", size, VBUS_MAGIC, 2, VBUS_SLOT_COUNT, "wrong size"},
        {"short", size - 32, VBUS_MAGIC, 1, VBUS_SLOT_COUNT, "wrong size"},
        {"slots", size, VBUS_MAGIC, 1, 1000, "damaged"},
        {"tiny", VBUS_HEADER_SIZE + 1024 * VBUS_SLOT_SIZE, VBUS_MAGIC, 1, 1024, "damaged"},
    };
    for (const auto &c : cases) {
        write_ring(c.name, c.bytes, c.magic, c.version, c.slots);
        int err = 0;
        fcan_port *p = fcan_open((std::string("vbus:") + c.name).c_str(), &err);
        EXPECT_EQ(p, nullptr) << c.name;
        fcan_close(p);
        EXPECT_EQ(err, EPROTO) << c.name;
        EXPECT_NE(strstr(fcan_last_error(), c.says), nullptr) << fcan_last_error();
        EXPECT_NE(strstr(fcan_last_error(), (dir + "/" + c.name + ".vbus").c_str()), nullptr)
            << fcan_last_error();
    }
    // A ring file that is a symbolic link is not followed.
    std::string link_path = dir + "/linked.vbus";
    unlink(link_path.c_str());
    ASSERT_EQ(symlink((dir + "/magic.vbus").c_str(), link_path.c_str()), 0);
    int err = 0;
    EXPECT_EQ(fcan_open("vbus:linked", &err), nullptr);
    EXPECT_EQ(err, ELOOP);
}

TEST(VirtualBus, SurvivesADamagedHeaderWithoutHanging) {
    Port a("damaged"), b("damaged");
    ASSERT_EQ(tx(a, make(1, {})), 0);
    Header h("damaged");
    auto *ws = h.at<uint64_t>(VBUS_OFF_WRITE_SEQ);
    fcan_frame f;
    // A sequence far ahead reads as lapped slots: skipped and counted.
    *ws = 5000000;
    int r, rounds = 0;
    while ((r = fcan_recv(b, &f)) == 1 && rounds < 100000) ++rounds;
    EXPECT_EQ(r, 0);
    // One beyond any bus's life is damage: named once, then every receive
    // and wait fails at once, also after the field looks sane again.
    for (uint64_t bogus : {~uint64_t(0), uint64_t(1) << 62}) {
        Port c("damaged");
        *ws = bogus;
        EXPECT_EQ(fcan_recv(c, &f), -EPROTO);
        char path[4200];
        ASSERT_EQ(fcan_vbus_path("damaged", path, sizeof path), 0);
        EXPECT_NE(strstr(fcan_last_error(), path), nullptr) << fcan_last_error();
        EXPECT_NE(strstr(fcan_last_error(), "damaged virtual bus ring file"), nullptr);
        *ws = 7;
        const int64_t t0 = plat_counter();
        EXPECT_EQ(fcan_wait(c, 2000000), -EPROTO);
        EXPECT_EQ(fcan_recv(c, &f), -EPROTO);
        EXPECT_LT(plat_counter() - t0, 1000000000) << "a damaged ring is not waited on";
    }
}

TEST(VirtualBus, AReaderFollowsAWriteSequenceThatMovedBackwards) {
    Port a("backwards"), b("backwards");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(tx(a, make(0x10, {})), 0);
    EXPECT_EQ(drain(b).size(), 3u);
    Header h("backwards");
    *h.at<uint64_t>(VBUS_OFF_WRITE_SEQ) = 1;
    // The frame that reveals the jump cannot be told from the old ones with
    // the same numbers: it counts as lost, and the reader hears the rest.
    ASSERT_EQ(tx(a, make(0x20, {})), 0);
    EXPECT_EQ(fcan_wait(b, 0), 1);
    EXPECT_TRUE(drain(b).empty());
    EXPECT_EQ(fcan_overrun(b), 1u);
    ASSERT_EQ(tx(a, make(0x21, {})), 0);
    auto got = drain(b);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 0x21u);
}

TEST(VirtualBus, ASleeperCountLeftTooLowDelaysNobody) {
    Port a("lowcount"), b("lowcount");
    Header h("lowcount");
    int64_t took = -1;
    std::thread sleeper([&] {
        const int64_t t0 = plat_counter();
        EXPECT_EQ(fcan_wait(b, 5000000), 1);
        took = plat_counter() - t0;
    });
    // Let the sleeper fall asleep, then lose its count as a foreign
    // participant's bad write would.
    plat_sleep_ms(200);
    __atomic_store_n(h.at<uint32_t>(VBUS_OFF_WAITERS), 0u, __ATOMIC_SEQ_CST);
    ASSERT_EQ(tx(a, make(0x30, {})), 0);
    sleeper.join();
    // Without a wake the sleeper would only find the frame at its
    // one-second recheck.
    EXPECT_LT(took, 800000000);
}

TEST(VirtualBus, AnInterruptBeforeTheWaitIsNotSleptThrough) {
    Port a("interrupt");
    fcan_interrupt(a);
    const int64_t t0 = plat_counter();
    EXPECT_EQ(fcan_wait(a, 5000000), -EINTR);
    EXPECT_LT(plat_counter() - t0, 1000000000);
    EXPECT_EQ(fcan_wait(a, 1000), 0) << "one interrupt ends one wait";
    fcan_interrupt(nullptr);
}

TEST(VirtualBus, DefaultDirectoryMustBePrivate) {
    const char *keep_dir = getenv("FERRULE_VBUS_DIR");
    const char *keep_xdg = getenv("XDG_RUNTIME_DIR");
    std::string saved_dir = keep_dir ? keep_dir : "", saved_xdg = keep_xdg ? keep_xdg : "";
    std::string xdg = vbus_dir() + "/xdg";
    mkdir(vbus_dir().c_str(), 0700);
    mkdir(xdg.c_str(), 0700);
    std::string dir = xdg + "/ferrule-vbus";
    mkdir(dir.c_str(), 0755);
    chmod(dir.c_str(), 0755);
    unsetenv("FERRULE_VBUS_DIR");
    setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    int err = 0;
    fcan_port *p = fcan_open("vbus:private", &err);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(err, EPERM);
    EXPECT_NE(strstr(fcan_last_error(), "private"), nullptr) << fcan_last_error();
    fcan_close(p);
    chmod(dir.c_str(), 0700);
    p = fcan_open("vbus:private", &err);
    EXPECT_NE(p, nullptr) << fcan_last_error();
    fcan_close(p);
    struct stat st;
    ASSERT_EQ(stat((dir + "/private.vbus").c_str(), &st), 0);
    if (keep_dir) setenv("FERRULE_VBUS_DIR", saved_dir.c_str(), 1);
    if (keep_xdg) setenv("XDG_RUNTIME_DIR", saved_xdg.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
}

TEST(SocketCan, OpenFailsWithAClearReason) {
    int err = 0;
    fcan_port *p = fcan_open("socketcan:can0", &err);
    if (p != nullptr) {
        // A kernel with SocketCAN and a can0: nothing to check here.
        fcan_close(p);
        GTEST_SKIP() << "can0 exists";
    }
    EXPECT_NE(err, 0);
    std::string text = fcan_last_error();
    EXPECT_NE(text.find("socketcan:can0"), std::string::npos) << text;
    EXPECT_NE(text.find("can0"), std::string::npos) << text;
    if (err == EAFNOSUPPORT) {
        EXPECT_NE(text.find("no SocketCAN"), std::string::npos) << text;
    }
    EXPECT_EQ(fcan_open("socketcan:", &err), nullptr);
    EXPECT_EQ(err, EINVAL);
    EXPECT_EQ(fcan_open("socketcan:a_very_long_interface_name", &err), nullptr);
    EXPECT_EQ(err, EINVAL);
    // An interface that is there but not CAN is named as such (it used to
    // say "No such device"), whether or not the kernel has SocketCAN.
    EXPECT_EQ(fcan_open("socketcan:lo", &err), nullptr);
    EXPECT_EQ(err, EMEDIUMTYPE);
    text = fcan_last_error();
    EXPECT_NE(text.find("lo is not a CAN interface"), std::string::npos) << text;
    EXPECT_EQ(fcan_open("socketcan:nosuchcan9", &err), nullptr);
    EXPECT_EQ(err, ENODEV);
    text = fcan_last_error();
    EXPECT_NE(text.find("no network interface nosuchcan9"), std::string::npos) << text;
}
