/* `ferrule-bus monitor`: the node table of a bus, refreshed in place on a
 * terminal, or as plain lines (one per event, the table at the end) when
 * the output is a file or a pipe. */
#ifndef FERRULE_TOOLS_BUS_MONITOR_H
#define FERRULE_TOOLS_BUS_MONITOR_H

#include <signal.h>

#include <cstdint>

#include "platform/can_transport.h"

struct MonitorOptions {
    int64_t seconds_us = 0;      /* stop after this long; 0: on a signal only */
    uint32_t consumer_ms = 0;    /* heartbeat consumer time of every node; 0: observed */
    bool terminal = false;       /* refresh in place with ANSI codes */
    uint32_t refresh_ms = 250;   /* terminal refresh period */
};

/* Runs until `stop` is set or the time is over.  Returns the exit status;
 * a transport failure is reported on standard error. */
int run_monitor(fcan_port *port, const MonitorOptions &opt, volatile sig_atomic_t *stop);

#endif
