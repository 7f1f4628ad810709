// `ferrule-bus monitor` (monitor.h).
#include "tools/bus/monitor.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "app/network/node_table.h"
#include "platform/hrtime.h"
#include "platform/syserr.h"
#include "tools/tool.h"

namespace {

// Lost outranks the stored state, so a silent node does not show its last NMT state. A negative
// state means none is known yet and prints as "-".
const char *state_text(const net::NodeRow &r) {
    if (r.lost) return "lost";
    if (r.nmt_state < 0) return "-";
    return net::nmt_state_text(r.nmt_state);
}

// The table; on a terminal each line clears the rest of its old text.
void print_table(const net::NodeTable &t, int64_t now, bool terminal) {
    const char *eol = terminal ? "\033[K\n" : "\n";
    printf("node  state            last heard  EMCY  last emergency%s", eol);
    char emcy[256];
    for (uint8_t id : t.nodes()) {
        const net::NodeRow &r = t.row(id);
        // The age is cut to tenths, not rounded: 2350000 us gives 2 from the first division and
        // 350000 / 100000 = 3 from the second, shown as "2.3 s".
        const int64_t ago = now - r.last_heard_us;
        printf("%4u  %-15s  %8" PRId64 ".%01" PRId64 " s  %4u%s%s%s", unsigned(id),
               state_text(r), ago / 1000000, (ago % 1000000) / 100000, unsigned(r.emcy_count),
               r.has_emcy ? "  " : "", r.has_emcy ? net::emergency_text(r.last_emcy, emcy, sizeof emcy) : "", eol);
    }
}

// What changed in a row, as one plain line.
struct Seen {
    bool present = false, lost = false;
    int16_t state = -1;
    uint32_t emcy = 0;
};

// Compares each row with the copy kept from the previous call, then updates the copy. The node id
// indexes `seen`, so ids must stay below 128. Several changes between two calls collapse into one:
// if three emergencies arrive, only the last is printed.
void print_events(const net::NodeTable &t, Seen (&seen)[128], int64_t since_start) {
    char emcy[256];
    for (uint8_t id : t.nodes()) {
        const net::NodeRow &r = t.row(id);
        Seen &s = seen[id];
        const auto stamp = [&] {
            printf("(%4" PRId64 ".%06" PRId64 ")  node %u: ", since_start / 1000000,
                   since_start % 1000000, unsigned(id));
        };
        // At most one of these three lines prints per node. A node that comes back from lost
        // prints its current state, and state changes are held back while it is lost.
        if (!s.present) stamp(), printf("heard, %s\n", state_text(r));
        else if (r.lost != s.lost) stamp(), printf("%s\n", r.lost ? "lost" : state_text(r));
        else if (!r.lost && r.nmt_state != s.state) stamp(), printf("%s\n", state_text(r));
        // Tested apart from the chain above, so one call can print both a state line and an
        // emergency line for a node.
        if (r.emcy_count != s.emcy) stamp(), printf("EMCY %s\n", net::emergency_text(r.last_emcy, emcy, sizeof emcy));
        s.present = true;
        s.lost = r.lost;
        s.state = r.nmt_state;
        s.emcy = r.emcy_count;
    }
}

} // namespace

int run_monitor(fcan_port *port, const MonitorOptions &opt, volatile sig_atomic_t *stop) {
    net::NodeTable table;
    net::Tracker tracker;
    Seen seen[128];
    const int64_t start = plat_now_us();
    const int64_t end = opt.seconds_us > 0 ? start + opt.seconds_us : INT64_MAX;
    const int64_t refresh_us = int64_t(opt.refresh_ms) * 1000;
    int64_t next_draw = start;
    // Differs from a fresh change counter, so the first pass draws the header even with no nodes.
    uint64_t drawn = ~uint64_t(0);
    if (opt.terminal) printf("\033[H\033[2J");
    int rc = tool::kExitOk;
    while (!*stop) {
        fcan_frame f;
        int r;
        int64_t arrived = 0;
        // Empties the receive queue before anything is shown. The loop leaves its last result in
        // `r`: 0 when drained, negative on failure.
        while ((r = fcan_recv_at(port, &f, &arrived)) == 1) {
            const uint8_t ctx = tracker.observe(f);
            table.feed(f, ctx, arrived);
            if (opt.consumer_ms) {
                net::Decoded d;
                net::decode(f, ctx, nullptr, d);
                // Nodes get the fixed consumer time as they are first heard; the comparison avoids
                // setting it again on every frame.
                if (d.from_node && table.row(d.node).consumer_ms != opt.consumer_ms)
                    table.set_consumer_time(d.node, opt.consumer_ms);
            }
        }
        if (r < 0) {
            char buf[128];
            fprintf(stderr, "ferrule-bus: %s: %s\n", fcan_name(port),
                    r == -EPROTO ? fcan_last_error() : plat_strerror(-r, buf, sizeof buf));
            rc = tool::kExitFailed;
            break;
        }
        const int64_t now = plat_now_us();
        table.tick(now);
        if (opt.terminal) {
            // At a fixed rate, when something changed or the shown ages
            // moved on: a busy bus does not make the terminal redraw after
            // every frame.
            if (now >= next_draw) {
                if (table.changes() != drawn || !table.nodes().empty()) {
                    printf("\033[H");
                    print_table(table, now, true);
                    printf("\033[J");
                    drawn = table.changes();
                }
                next_draw = now + refresh_us;
            }
        } else {
            print_events(table, seen, now - start);
        }
        // An interrupted flush is tolerated here because the next pass flushes again.
        if (fflush(stdout) != 0 && errno != EINTR) {
            rc = tool::kExitFailed;
            break;
        }
        if (now >= end) break;
        // Sleep until a frame comes, the next redraw, or the earliest moment
        // a node can be found lost.
        int64_t wake = std::min(end, opt.terminal ? next_draw : INT64_MAX);
        for (uint8_t id : table.nodes()) {
            const net::NodeRow &row = table.row(id);
            const uint32_t ms = net::NodeTable::consumer_time_ms(row);
            // The extra microsecond wakes just past the deadline: a heartbeat at 5000000 us with
            // 100 ms gives 5100001. Lost nodes are left out, since their past deadline would make
            // every wait zero and the loop spin.
            if (!row.lost && row.has_heartbeat && ms)
                wake = std::min(wake, row.last_heartbeat_us + int64_t(ms) * 1000 + 1);
        }
        // A deadline already past becomes 0, because a negative value would be taken for -1, no
        // time limit.
        const int64_t left = wake == INT64_MAX ? -1 : std::max<int64_t>(0, wake - now);
        r = fcan_wait(port, left);
        // A signal ends the wait with -EINTR, which leads back to the test of `*stop`.
        if (r < 0 && r != -EINTR) {
            char buf[128];
            fprintf(stderr, "ferrule-bus: %s: %s\n", fcan_name(port),
                    r == -EPROTO ? fcan_last_error() : plat_strerror(-r, buf, sizeof buf));
            rc = tool::kExitFailed;
            break;
        }
    }
    if (rc == tool::kExitOk) {
        if (!opt.terminal) printf("\n");
        else printf("\033[H");
        print_table(table, plat_now_us(), opt.terminal);
        if (opt.terminal) printf("\033[J");
        // No later pass can retry this flush, so an interruption is excused only when a stop was
        // requested.
        if (fflush(stdout) != 0 && !(errno == EINTR && *stop)) rc = tool::kExitFailed;
    }
    return rc;
}
