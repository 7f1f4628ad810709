// The real libvectordrv.so and libixxatdrv.so over doubles of the vendors'
// libraries that lay out every record by the published byte offsets
// (published_vxlapi.cpp, published_vci.cpp), found through LD_LIBRARY_PATH
// ahead of ferrule's stand-ins: the glues must read and write exactly those
// bytes, so that they are right against the real libraries too.
#include "tests/common/driver_lib.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdio.h>

#include <string>

namespace {

// A driver with the vendor double it loaded.
struct Driver : DriverLib {
    explicit Driver(const char *file) : DriverLib(file) { EXPECT_EQ(error, "") << file; }
    ~Driver() {
        if (lib) cop_exit();
    }
    // An entry of the vendor double the driver loaded.
    template <class F>
    static F control(const char *library, const char *name) {
        void *h = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(h, nullptr) << library << " is not the double";
        F f = h ? reinterpret_cast<F>(dlsym(h, name)) : nullptr;
        if (h) dlclose(h);
        return f;
    }
    // Calls the double's entry `name` that queues received frames.
    void queue(const char *library, const char *name) {
        const auto fill = control<void (*)(void)>(library, name);
        ASSERT_NE(reinterpret_cast<void *>(fill), nullptr) << name;
        fill();
    }
    // The next frame of the received-message queue, as "id: bytes".
    std::string next_frame() {
        int32_t id = 0;
        int16_t len = 0;
        uint8_t data[8] = {};
        const int32_t r = cop_queue_read(&id, &len, data);
        if (r != 0) return "none (" + std::to_string(r) + ")";
        char text[64];
        int n = snprintf(text, sizeof text, "%X:", static_cast<unsigned>(id));
        for (int i = 0; i < len && i < 8; ++i)
            n += snprintf(text + n, sizeof text - n, " %02X", data[i]);
        return text;
    }
};

constexpr uint8_t kBo = 0x40, kWl = 0x20, kBe = 0x10;

TEST(PublishedLayouts, VectorGlue) {
    Driver drv("libvectordrv.so");
    ASSERT_NE(drv.lib, nullptr);
    ASSERT_EQ(drv.cop_init(15, nullptr, 3), 0);
    // Channel 40 of the configuration lies past where a 120-byte channel
    // record would put it: the texts come from its 227-byte record.
    EXPECT_STREQ(drv.cop_hardware(), "CANcardXL Channel 1 (published piggy), S/N=004711");
    EXPECT_STREQ(drv.cop_software(), "XL API, DLL=5.2.243, DRV=7.1.10");

    const uint8_t bytes[2] = {0x42, 0x43};
    ASSERT_EQ(drv.cop_transmit(0x321, 2, bytes), 0);
    const auto last_tx =
        Driver::control<const uint8_t *(*)(void)>("libvxlapi.so", "fake_xl_last_tx");
    ASSERT_NE(reinterpret_cast<void *>(last_tx), nullptr);
    const uint8_t *ev = last_tx();
    EXPECT_EQ(ev[0], 10) << "transmit tag";
    EXPECT_EQ(ev[16] | ev[17] << 8, 0x321) << "identifier at 16";
    EXPECT_EQ(ev[22], 2) << "length at 22";
    EXPECT_EQ(ev[32], 0x42) << "data at 32";
    EXPECT_EQ(ev[33], 0x43);

    drv.queue("libvxlapi.so", "fake_xl_queue_events");
    EXPECT_EQ(drv.next_frame(), "181: A1 B2 C3") << "data at 32";
    EXPECT_EQ(drv.next_frame().rfind("none", 0), 0u)
        << "frames flagged OVERRUN (2) or ERROR_FRAME (1) are not data";
    uint8_t status = 0, load = 0;
    drv.cop_status(&status, &load);
    EXPECT_EQ(status & (kBo | kWl | kBe), kBe) << "chip state at 16: error passive";
}

TEST(PublishedLayouts, IxxatGlue) {
    Driver drv("libixxatdrv.so");
    ASSERT_NE(drv.lib, nullptr);
    ASSERT_EQ(drv.cop_init(15, nullptr, 3), 0);
    EXPECT_STREQ(drv.cop_hardware(), "USB-to-CAN compact, S/N=HW998877, HW=2.05");
    EXPECT_STREQ(drv.cop_software(), "VCI V2, FW=3.16, DD=4.01, SW=5.02");

    drv.queue("libvci11un6.so", "fake_vci_queue_objects");
    EXPECT_EQ(drv.next_frame(), "181: A1 B2 C3") << "length at 8, data at 9";
    EXPECT_EQ(drv.next_frame(), "182: D4");
}

} // namespace
