/* ferrule-sdo configure: every node of a network project brought to its
 * DCF's state, the nodes in parallel (one process per node, each with its
 * own master on the same bus, so that each node has one SDO transfer at a
 * time and all of them run at once). */
#ifndef FERRULE_TOOLS_SDO_CONFIGURE_H
#define FERRULE_TOOLS_SDO_CONFIGURE_H

#include <cstdint>

struct ConfigureArgs {
    const char *project = nullptr;
    uint8_t baud = 3;
    uint16_t timeout_ms = 500;
    bool store = false;
    bool start = false;
    unsigned jobs = 0; /* nodes at once; 0: all */
};

/* Exit status: 0 every node configured or up to date, 1 any other outcome,
 * 3 the project or a DCF refused (no node touched). */
int run_configure(const ConfigureArgs &args);

#endif
