/* High-resolution counter (CLOCK_MONOTONIC) and sleeps. */
#ifndef FERRULE_PLATFORM_HRTIME_H
#define FERRULE_PLATFORM_HRTIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Counter ticks since an arbitrary start; never goes backwards. */
int64_t plat_counter(void);
/* Ticks per second of plat_counter(). */
int64_t plat_counter_frequency(void);
/* Sleeps at least `ms` milliseconds (restarted after signals). */
void plat_sleep_ms(uint32_t ms);

/* The same monotonic clock in nanoseconds and in microseconds. */
int64_t plat_now_ns(void);
int64_t plat_now_us(void);
/* The counter value `ms` milliseconds from now (a deadline). */
int64_t plat_counter_after_ms(uint32_t ms);
/* Time from now until the counter reaches `deadline`: whole milliseconds
 * rounded up, or whole microseconds rounded down; 0 once it has passed. */
uint32_t plat_ms_until(int64_t deadline);
int64_t plat_us_until(int64_t deadline);

#ifdef __cplusplus
}
#endif
#endif
