// What every command-line program of ferrule shares: the exit statuses, the
// --version line and the number syntax of the options.  Each program's help
// text starts with the same header, "Usage: PROGRAM ...", ends with the
// exit statuses, and goes to standard output for --help (exit status 0) and
// to standard error after a wrong command line (exit status 2).
#ifndef FERRULE_TOOLS_TOOL_H
#define FERRULE_TOOLS_TOOL_H

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tool {

// Exit statuses of every program.
enum ExitStatus : int {
    kExitOk = 0,     // success
    kExitFailed = 1, // the work failed (a service, a file, the transport)
    kExitUsage = 2   // wrong command line
};

// Prints "PROGRAM VERSION" for --version.
inline int print_version(const char *program) {
    std::printf("%s %s\n", program, FERRULE_VERSION);
    return kExitOk;
}

// An unsigned number in decimal, octal (0...) or hexadecimal (0x...) up to
// `max`; no sign, nothing after the digits.
inline bool parse_unsigned(const char *s, unsigned long long max, unsigned long long &v) {
    if (!s || !*s || *s == '-') return false;
    char *end = nullptr;
    errno = 0;
    v = std::strtoull(s, &end, 0);
    return errno == 0 && *end == '\0' && v <= max;
}

// --bus TRANSPORT of the programs that open a CAN driver through
// masterapi: the transport the stand-in vendor libraries use.  An explicit
// option wins over every setting that names another transport, so no
// stand-in configuration file is read.
inline void use_bus(const char *transport) {
    setenv("FERRULE_CAN_TRANSPORT", transport, 1);
    setenv("FERRULE_STANDIN_CONF", "", 1);
    setenv("FERRULE_PCANBASIC_CONF", "", 1);
}

} // namespace tool

#endif
