// The virtual bus that keeps wire time: frame lengths in bits, frames one
// after another at their wire time, priority among frames that waited
// together, and the rules for creating and joining such a bus.
#include "platform/can_transport.h"
#include "platform/hrtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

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

struct Heard {
    fcan_frame f;
    int64_t end; // when its last bit passed (whole microseconds, in ns)
};

// Receives `n` frames (or gives up after `limit_ms`), each with its wire time.
std::vector<Heard> take(fcan_port *p, size_t n, int limit_ms = 20000) {
    std::vector<Heard> out;
    const int64_t stop = plat_now_ns() + int64_t(limit_ms) * 1000000;
    while (out.size() < n && plat_now_ns() < stop) {
        if (fcan_wait(p, 100000) <= 0) continue;
        fcan_frame f;
        int64_t at = 0;
        while (out.size() < n && fcan_recv_at(p, &f, &at) == 1) out.push_back({f, at * 1000});
    }
    return out;
}

int64_t wire_ns(const fcan_frame &f, uint32_t rate) {
    return int64_t(fcan_frame_bits(&f)) * 1000000000 / rate;
}

} // namespace

// Bits from start of frame to the end of the intermission, stuff bits
// counted from the frame's actual bits.
TEST(WireTime, FrameBits) {
    // Identifier 0, no data: 34 dominant bits up to the end of the (zero)
    // CRC take a stuff bit after every fifth: 34 + 6 + 13.
    EXPECT_EQ(fcan_frame_bits(nullptr), 0u);
    fcan_frame zero = make(0, {});
    EXPECT_EQ(fcan_frame_bits(&zero), 53u);
    // Eight data bytes: at least the 111 bits of a frame without stuffing,
    // at most one stuff bit per four bits of the stuffed part (98 bits).
    for (uint32_t id : {0x000u, 0x123u, 0x555u, 0x7FFu}) {
        for (uint8_t byte : {0x00, 0x55, 0xAA, 0xFF, 0x0F}) {
            fcan_frame f = make(id, std::vector<uint8_t>(8, byte));
            const unsigned bits = fcan_frame_bits(&f);
            EXPECT_GE(bits, 111u) << std::hex << id << " " << int(byte);
            EXPECT_LE(bits, 111u + 97u / 4u) << std::hex << id << " " << int(byte);
        }
    }
    // Extended frames carry 20 bits more (SRR, IDE, 18 identifier bits)
    // plus r1; a remote request carries no data.
    fcan_frame ext = make(0x15555555, std::vector<uint8_t>(8, 0x55), FCAN_FLAG_EFF);
    EXPECT_GE(fcan_frame_bits(&ext), 131u);
    fcan_frame rtr = make(0x555, {}, FCAN_FLAG_RTR);
    rtr.len = 8;
    EXPECT_LT(fcan_frame_bits(&rtr), 111u - 64u + 20u);
}

// One sender, 1000 frames of 8 bytes at 125 kbit/s: each frame starts when
// the one before it ended, so the receiver's wire times step by exactly
// each frame's length, and nothing arrives before its last bit passed.
TEST(WireTime, FramesLeaveBackToBackAtTheirWireTime) {
    const uint32_t rate = 125000;
    Port tx("vbus:wire1000,wire=125000"), rx("vbus:wire1000");
    ASSERT_TRUE(tx.p && rx.p);
    EXPECT_EQ(fcan_wire_bitrate(tx), rate);
    EXPECT_EQ(fcan_wire_bitrate(rx), rate);
    ASSERT_EQ(fcan_set_bitrate(tx, rate), 0);

    const int n = 1000;
    std::vector<fcan_frame> sent;
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        fcan_frame f = make(0x181, {uint8_t(i), uint8_t(i >> 8), 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
        sent.push_back(f);
        total += wire_ns(f, rate);
    }
    const int64_t t0 = plat_now_ns();
    std::thread sender([&] {
        for (auto &f : sent) ASSERT_EQ(fcan_send(tx, &f), 0);
    });
    auto got = take(rx, n);
    const int64_t t1 = plat_now_ns();
    sender.join();
    ASSERT_EQ(got.size(), size_t(n));
    int64_t gaps = 0;
    int back_to_back = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(got[i].f.data[0], uint8_t(i));
        if (i > 0) {
            const int64_t step = got[i].end - got[i - 1].end;
            // Never overlapping (times come in whole microseconds).
            EXPECT_GT(step, wire_ns(sent[i], rate) - 1000) << i;
            gaps += step - wire_ns(sent[i], rate);
            if (step < wire_ns(sent[i], rate) + 1000) ++back_to_back;
        }
    }
    // The last frame cannot arrive before the whole train passed the wire.
    EXPECT_GE(t1 - t0, total - wire_ns(sent[0], rate));
    // A sender that keeps its transmit queue filled leaves no gaps: each
    // frame starts exactly when the one before it ended.  A machine too
    // busy to run the sender for the length of its queue leaves a few (the
    // wall-clock figure against the wire limit is bench-wire's).
    EXPECT_GE(back_to_back, n * 9 / 10) << "gaps " << gaps << " ns of " << total;
}

// Two senders at once: the wire carries one frame at a time.
TEST(WireTime, TwoSendersNeverOverlap) {
    const uint32_t rate = 250000;
    Port a("vbus:wire2,wire=250000"), b("vbus:wire2"), rx("vbus:wire2");
    ASSERT_TRUE(a.p && b.p && rx.p);
    const int n = 300;
    auto run = [&](fcan_port *p, uint32_t id) {
        for (int i = 0; i < n; ++i) {
            fcan_frame f = make(id, {uint8_t(i), 1, 2, 3});
            ASSERT_EQ(fcan_send(p, &f), 0);
        }
    };
    std::thread ta(run, a.p, 0x201), tb(run, b.p, 0x202);
    auto got = take(rx, 2 * n);
    ta.join();
    tb.join();
    ASSERT_EQ(got.size(), size_t(2 * n));
    int from_a = 0, from_b = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        (got[i].f.id == 0x201 ? from_a : from_b)++;
        if (i > 0) {
            EXPECT_GT(got[i].end - got[i - 1].end, wire_ns(got[i].f, rate) - 1000) << i;
        }
    }
    EXPECT_EQ(from_a, n);
    EXPECT_EQ(from_b, n);
}

// Frames that wait together for a busy wire go in CAN's priority order:
// lower identifier first, a standard data frame before a remote frame and
// before an extended frame of the same base identifier.  At 1 kbit/s the
// first frame holds the wire for over 100 ms, long enough for the others to
// line up behind it whatever the machine's load.
TEST(WireTime, LowerIdentifierFirstAmongFramesWaitingTogether) {
    const uint32_t rate = 1000;
    Port first("vbus:wireprio,wire=1000"), rx("vbus:wireprio");
    ASSERT_TRUE(first.p && rx.p);
    fcan_frame head = make(0x700, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(fcan_send(first, &head), 0); // an idle wire: on it at once

    struct Waiting {
        uint32_t id;
        uint8_t flags;
    };
    const std::vector<Waiting> order = {{0x300, 0}, {0x0C0, FCAN_FLAG_EFF << 0}, {0x100, 0},
                                        {0x100, FCAN_FLAG_RTR}, {0x040, 0}};
    std::vector<Port *> ports;
    for (size_t i = 0; i < order.size(); ++i) ports.push_back(new Port("vbus:wireprio"));
    std::vector<std::thread> senders;
    for (size_t i = 0; i < order.size(); ++i) {
        senders.emplace_back([&, i] {
            fcan_frame f = make(order[i].id << ((order[i].flags & FCAN_FLAG_EFF) ? 18 : 0), {},
                                order[i].flags);
            ASSERT_EQ(fcan_send(*ports[i], &f), 0);
        });
        plat_sleep_ms(2); // they arrive one after another, all while the wire is busy
    }
    auto got = take(rx, order.size() + 1, 30000);
    for (auto &t : senders) t.join();
    for (auto *p : ports) delete p;
    ASSERT_EQ(got.size(), order.size() + 1);
    std::vector<std::string> seen;
    for (auto &h : got) {
        char buf[32];
        snprintf(buf, sizeof buf, "%X%s", (h.f.flags & FCAN_FLAG_EFF) ? h.f.id >> 18 : h.f.id,
                 (h.f.flags & FCAN_FLAG_EFF) ? "x" : (h.f.flags & FCAN_FLAG_RTR) ? "r" : "");
        seen.push_back(buf);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"700", "40", "C0x", "100", "100r", "300"}));
    (void)rate;
}

// Wire time is a property of the bus, fixed when it is made: a plain name
// joins whatever the bus is; asking for wire time on a bus without it, or
// at another rate, is refused; a participant at another bit rate still
// hears nothing.
TEST(WireTime, CreatingJoiningAndBitRates) {
    int err = 0;
    {
        Port plain("vbus:plainbus");
        EXPECT_EQ(fcan_wire_bitrate(plain), 0u);
        EXPECT_EQ(fcan_open("vbus:plainbus,wire", &err), nullptr);
        EXPECT_NE(std::string(fcan_last_error()).find("without wire time"), std::string::npos)
            << fcan_last_error();
    }
    Port w("vbus:wb,wire");
    EXPECT_EQ(fcan_wire_bitrate(w), 1000000u);
    EXPECT_EQ(fcan_open("vbus:wb,wire=500000", &err), nullptr);
    EXPECT_NE(std::string(fcan_last_error()).find("1000000"), std::string::npos)
        << fcan_last_error();
    for (const char *bad : {"vbus:wb2,wire=", "vbus:wb2,wire=12", "vbus:wb2,wire=fast",
                            "vbus:wb2,wire=-5"}) {
        EXPECT_EQ(fcan_open(bad, &err), nullptr) << bad;
        EXPECT_EQ(err, EINVAL) << bad;
    }

    Port other("vbus:wb"), same("vbus:wb");
    ASSERT_EQ(fcan_set_bitrate(w, 1000000), 0);
    ASSERT_EQ(fcan_set_bitrate(other, 125000), 0);
    ASSERT_EQ(fcan_set_bitrate(same, 1000000), 0);
    fcan_frame f = make(0x123, {1, 2});
    ASSERT_EQ(fcan_send(w, &f), 0);
    auto got = take(same, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_GT(got[0].end, 0);
    EXPECT_EQ(fcan_wait(other, 50000), 0);
}
