// Carrying out gateway requests through masterapi.
#ifndef FERRULE_TOOLS_GATEWAY_SERVICE_H
#define FERRULE_TOOLS_GATEWAY_SERVICE_H

#include <string>

#include "tools/gateway/request.h"

namespace gateway {

struct Session {
    int default_node = -1; // set with "set node"; -1: none
};

// Carries out `request` (parsed without error) on the driver that
// masterapi has loaded and returns the reply's body: "OK", the value, or
// "ERROR: n" (an SDO abort as its code in 0x%08X; 102 for any other
// failure, 103 for a time-out).
std::string execute(const Request &request, Session &session);

// Texts of "info copyright" and "info version".
const char *copyright_text();
const char *version_text();

} // namespace gateway

#endif
