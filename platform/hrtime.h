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

#ifdef __cplusplus
}
#endif
#endif
