// What the benchmarks share: the clock, the median, this process's CPU time,
// joining the virtual bus, the bus's own round trip as the reference, and
// starting a helper program that says "ready".  Every helper that can fail
// prints "PROG: why" to standard error and ends the process with status 1,
// PROG being the benchmark's name as its caller passes it.
#ifndef FERRULE_BENCH_COMMON_BENCH_UTIL_H
#define FERRULE_BENCH_COMMON_BENCH_UTIL_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/can_transport.h"

namespace bench {

// Microseconds on the monotonic clock (platform/hrtime.h), from an arbitrary
// start.
double now_us();

// User plus system CPU time of this process so far, in microseconds.
double cpu_us();

// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> v);

// The smallest and the largest value (0 for none): the spread of the runs.
double lowest(const std::vector<double> &v);
double highest(const std::vector<double> &v);
// "median (lowest to highest)" with each value in the printf `format`
// ("%.1f"), as the tables in docs/benchmarks.md give the runs.
std::string spread(const std::vector<double> &v, const char *format);

// How often the process `pid` (every thread of it) went to sleep so far:
// the sum of the voluntary context switches of its threads, each one a
// later wake-up.  0 when the process cannot be read.
uint64_t sleeps(pid_t pid);

// This program's file, and the folder it is in (where the build puts the
// other programs too).
std::string self_path();
std::string self_dir();

// Joins the bus `bus`, or ends the process.
fcan_port *open_or_die(const char *prog, const std::string &bus);

// Sends `f`, again for as long as the port's queue is full.
void send_all(fcan_port *p, const fcan_frame &f);

// Waits for a frame and receives it; false after `timeout_us` of silence or
// when the port fails.
bool next_frame(fcan_port *p, fcan_frame *f, int64_t timeout_us);

// Forks an echo process that joins the bus `bus`, answers every frame by
// the same frame with identifier `pong_id`, and ends at a frame with
// identifier 0 or after `silence_us` without one; returns once it has
// joined.  end_echo(port, pid) sends the frame 0 on `port` and waits for it.
pid_t start_echo(const char *prog, const std::string &bus, uint32_t pong_id, int64_t silence_us);
void end_echo(fcan_port *port, pid_t pid);

// Round trips, in microseconds, of `exchanges` numbered frames `ping_id`
// sent on `port` (again while its queue is full) to a peer that answers
// with `pong_id`, after 100 not counted; other frames are passed over, and
// 5 s without any frame, or a failing port, ends the process ("PROG: no
// pong").
std::vector<double> ping_times_us(const char *prog, fcan_port *port, int exchanges,
                                  uint32_t ping_id, uint32_t pong_id);

// Median round trip, in microseconds, of one frame `ping_id` to an echo
// process that answers with `pong_id`, over `exchanges` exchanges after 100
// not counted (ping_times_us).  The echo process joins the bus before the
// first ping and leaves at a frame with identifier 0.
double ping_pong_us(const char *prog, const std::string &bus, int exchanges, uint32_t ping_id,
                    uint32_t pong_id);

// Starts `args[0]` with the arguments after it and its standard output on a
// pipe, and waits up to 5 s for each piece of that output until the line
// "ready" has come; returns the process's id, and with `first_line` the
// first line it printed.
pid_t start_ready(const char *prog, const std::vector<std::string> &args,
                  std::string *first_line = nullptr);

// Sends SIGTERM to `pid` and waits for its end.
void stop(pid_t pid);

} // namespace bench

#endif
