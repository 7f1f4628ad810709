/* Command line of ferrule-devsim. */
#ifndef FERRULE_TOOLS_DEVSIM_OPTIONS_H
#define FERRULE_TOOLS_DEVSIM_OPTIONS_H

#include <string>
#include <vector>

#include "tools/devsim/node.h"

namespace devsim {

struct NodeArgs {
    std::string file;
    NodeConfig cfg;
    bool id_given = false;
    int id_last = 0; /* > node_id for a range of identical nodes */
};

struct Options {
    std::string bus;
    bool trace = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::vector<NodeArgs> nodes;
};

/* Parses argv; false with `err` set when the command line is wrong.
 * Node-ids not given are the lowest free ones. */
bool parse_options(int argc, const char *const *argv, Options &opt, std::string &err);
const char *help_text();

} // namespace devsim
#endif
