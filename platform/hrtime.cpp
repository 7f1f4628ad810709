// High-resolution counter and millisecond sleep on CLOCK_MONOTONIC.
#include "platform/hrtime.h"

#include <cerrno>
#include <ctime>

// Keeps time as one 64-bit count of CLOCK_MONOTONIC nanoseconds, unaffected by changes to the wall
// clock. Deadlines are plain values of that count, made by adding to it and later compared with
// it.
extern "C" int64_t plat_counter(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

extern "C" int64_t plat_counter_frequency(void) { return 1000000000; }

extern "C" int64_t plat_now_ns(void) { return plat_counter(); }

extern "C" int64_t plat_now_us(void) { return plat_counter() / 1000; }

extern "C" int64_t plat_counter_after_ms(uint32_t ms) {
    return plat_counter() + int64_t(ms) * (plat_counter_frequency() / 1000);
}

extern "C" uint32_t plat_ms_until(int64_t deadline) {
    const int64_t left = deadline - plat_counter();
    if (left <= 0) return 0;
    const int64_t per_ms = plat_counter_frequency() / 1000;
    // Rounds up, so 1 ns left gives 1 ms and a caller waiting that long does not wake before its
    // deadline.
    const int64_t ms = (left + per_ms - 1) / per_ms;
    return ms > UINT32_MAX ? UINT32_MAX : uint32_t(ms);
}

extern "C" int64_t plat_us_until(int64_t deadline) {
    const int64_t left = deadline - plat_counter();
    return left <= 0 ? 0 : left / (plat_counter_frequency() / 1000000);
}

extern "C" void plat_sleep_ms(uint32_t ms) {
    // An absolute deadline keeps the total right when a signal interrupts.
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += long(ms % 1000) * 1000000;
    // One carry is enough: both parts are below a second, so their sum is below two.
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}
