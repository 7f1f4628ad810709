/* `ferrule-bus load`: the bus load in percent over the last second, from
 * the frames' wire times, refreshed in place on a terminal or one line a
 * second otherwise. */
#ifndef FERRULE_TOOLS_BUS_LOAD_H
#define FERRULE_TOOLS_BUS_LOAD_H

#include <signal.h>

#include <cstdint>

#include "platform/can_transport.h"

struct LoadOptions {
    int64_t seconds_us = 0; /* stop after this long; 0: on a signal only */
    uint32_t bitrate = 0;   /* bit/s; 0: the bus's wire-time rate */
    bool terminal = false;  /* refresh in place */
};

/* Runs until `stop` is set or the time is over; the exit status. */
int run_load(fcan_port *port, const LoadOptions &opt, volatile sig_atomic_t *stop);

#endif
