// The serving side of ferrule-gateway: request lines from TCP clients (one
// poll loop, clients served in turn, one request at a time) or from
// standard input, replies back to where the request came from.
#ifndef FERRULE_TOOLS_GATEWAY_SERVER_H
#define FERRULE_TOOLS_GATEWAY_SERVER_H

#include <stdint.h>

#include <string>

#include "tools/gateway/lines.h"
#include "tools/gateway/service.h"

namespace gateway {

// The reply (with its line end) to one request line: an empty line for a
// line with nothing but blanks and a comment on it, so that every request
// line gets exactly one reply (several lines for "help").  `trace` writes
// the request and the reply to standard error.
std::string answer(const LineSplitter::Line &line, Session &session, bool trace);

// How the gateway serves: `defaults` is the session every client starts
// with.  A client that has taken no reply and completed no request for
// `idle_seconds` (0: never) gives its place to a new connection when all
// places are taken.
struct Serving {
    Session defaults;
    bool trace = false;
    unsigned idle_seconds = 60;
};

// Serves standard input until its end.  Returns the exit status.
int serve_stdin(const Serving &how);

// Listens on `address`:`port` (host byte order) and serves clients until
// SIGINT or SIGTERM.  Prints "listening on ADDR:PORT" on standard output
// once it accepts connections (with the port actually bound, for port 0).
// Returns the exit status.
int serve_tcp(uint32_t address, uint16_t port, const Serving &how);

} // namespace gateway

#endif
