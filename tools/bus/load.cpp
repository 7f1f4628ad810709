// `ferrule-bus load` (load.h).
#include "tools/bus/load.h"

#include <cinttypes>
#include <cstdio>

#include "app/network/bus_load.h"
#include "platform/hrtime.h"
#include "platform/syserr.h"
#include "tools/tool.h"

// Alternates between sleeping and draining: fcan_wait sleeps until a frame comes or the next print
// is due, then every queued frame goes into the meter.
int run_load(fcan_port *port, const LoadOptions &opt, volatile sig_atomic_t *stop) {
    const uint32_t wire = fcan_wire_bitrate(port);
    const uint32_t rate = opt.bitrate != 0 ? opt.bitrate : wire;
    if (rate == 0) {
        fprintf(stderr,
                "ferrule-bus: %s keeps no wire time: give the bus's bit rate with --bitrate BITS\n",
                fcan_name(port));
        return tool::kExitUsage;
    }
    net::BusLoad meter(rate);
    const int64_t start = plat_now_ns();
    int64_t next_print = start + 1000000000;
    // The option is in microseconds, the clock in nanoseconds; without a limit the end lies out of
    // reach.
    const int64_t stop_at = opt.seconds_us > 0 ? start + opt.seconds_us * 1000 : INT64_MAX;
    double peak = 0.0;
    for (;;) {
        if (*stop) break;
        int64_t now = plat_now_ns();
        // The end of the run prints too, so even a run shorter than a second shows one result.
        if (now >= next_print || now >= stop_at) {
            const double load = meter.load(now) * 100.0;
            if (load > peak) peak = load;
            const double fps = meter.frames_per_second(now);
            if (opt.terminal)
                printf("\r%6.1f %%  %7.0f frames/s  (peak %5.1f %%, %u bit/s)\033[K", load, fps, peak,
                       rate);
            else
                printf("%6" PRId64 " s  %6.1f %%  %7.0f frames/s\n", (now - start) / 1000000000, load,
                       fps);
            fflush(stdout);
            // Counted on from the planned time, not from now, so that delays do not add up.
            next_print += 1000000000;
            if (now >= stop_at) break;
        }
        const int64_t until = (next_print < stop_at ? next_print : stop_at) - now;
        // Rounded up, so that the wait does not end just before the print is due: 1500 ns become 2
        // µs.
        const int r = fcan_wait(port, until > 0 ? until / 1000 + 1 : 0);
        if (r == -EINTR) break;
        // A lost interface is no reason to end; the loop keeps measuring.
        if (r < 0 && !fcan_interface_lost(r)) {
            char buf[128];
            fprintf(stderr, "ferrule-bus: %s: %s\n", fcan_name(port),
                    r == -EPROTO ? fcan_last_error() : plat_strerror(-r, buf, sizeof buf));
            return tool::kExitFailed;
        }
        fcan_frame f;
        int got;
        int64_t at_us = 0; // the frame's wire time on a bus that keeps it, else its arrival
        while ((got = fcan_recv_at(port, &f, &at_us)) == 1) meter.add(f, at_us * 1000);
        if (got < 0 && !fcan_interface_lost(got)) {
            char buf[128];
            fprintf(stderr, "ferrule-bus: %s: %s\n", fcan_name(port),
                    got == -EPROTO ? fcan_last_error() : plat_strerror(-got, buf, sizeof buf));
            return tool::kExitFailed;
        }
    }
    if (opt.terminal) printf("\n");
    // The exit status also tells whether the last output could be written.
    return fflush(stdout) == 0 ? tool::kExitOk : tool::kExitFailed;
}
