// ferrule-bus serve: a bus of this machine offered in socketcand's ASCII
// protocol (raw mode) over TCP, announced by socketcand's UDP beacon.
#ifndef FERRULE_TOOLS_BUS_SERVE_H
#define FERRULE_TOOLS_BUS_SERVE_H

#include <signal.h>

// Serves `bus` (a transport text) with the options in argv until SIGINT,
// SIGTERM or SIGHUP.  Returns the exit status.
int cmd_serve(const char *bus, int argc, char **argv);

#endif
