// Carrying out gateway requests through masterapi.
#ifndef FERRULE_TOOLS_GATEWAY_SERVICE_H
#define FERRULE_TOOLS_GATEWAY_SERVICE_H

#include <string>

#include "tools/gateway/request.h"

namespace gateway {

// The defaults of one client: every connection (and standard input) has
// its own, so that one client's "set" never changes another's requests.
struct Session {
    int default_node = -1;  // set with "set node" (or --node); -1: none
    int sdo_timeout = -1;   // set with "set sdo_timeout" in ms; -1: the gateway's
    bool sdo_block = false; // set with "set sdo_block": block transfer for values
    Dialect dialect;        // how values are written (the gateway's option)
};

// Notes the driver's SDO time-out as the one of sessions that set none.
// Called once after CANopenInitialize (and --timeout).
void note_start_timeout();

// Carries out `request` (parsed without error) on the driver that
// masterapi has loaded and returns the reply's body: "OK", the value, or
// "ERROR: n" (an SDO abort, an SDO time-out included, as its code in
// 0x%08X with its text as a comment; 102 for any other failure, 103 for
// another time-out, 105 without a node, 502-504 for an LSS service the
// device refused).  SDO requests run with the session's time-out.
std::string execute(const Request &request, Session &session);

// The reply body of "help": the request forms, one per line (separated by
// LF alone).
std::string help_text(HelpTopic topic = HelpTopic::General);

// Texts of "info copyright" and "info version".
const char *copyright_text();
const char *version_text();

} // namespace gateway

#endif
