// The configuration date and time a DCF gives by its modification date and
// time, as 1020h holds them.
#include <gtest/gtest.h>

#include "app/online/NetworkConfig.h"

namespace {

TEST(NetworkConfig, ModificationDateAndTimeAsDaysAndMilliseconds) {
    const struct {
        const char *date, *time;
        bool ok;
        // Days count from 1 January 1984 and ms from midnight: 02-29-2000 is 16 years with 4 leap
        // days (5844) plus 59 days, so 5903, and 12:30PM is 12.5 hours, 45000000 ms.
        uint32_t days, ms;
    } cases[] = {
        {"01-01-1984", "12:00AM", true, 0, 0},
        {"02-29-2000", "12:30PM", true, 5903, 45000000},
        {"12-18-2026", "09:55AM", true, 15692, 35700000},
        {"12-18-2026", "21:55", true, 15692, 78900000},
        {"12-31-1983", "09:00AM", false, 0, 0},
        {"13-01-2026", "09:00AM", false, 0, 0},
        {"12-18-2026", "13:00PM", false, 0, 0},
        {"2026-12-18", "09:00", false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        uint32_t days = 0, ms = 0;
        EXPECT_EQ(netcfg::DateTimeOf(c.date, c.time, days, ms), c.ok);
        // The zeros in the rejected rows are only fillers: what a failed call leaves in days and
        // ms is not checked.
        if (c.ok) {
            EXPECT_EQ(days, c.days);
            EXPECT_EQ(ms, c.ms);
        }
    }
}

} // namespace
