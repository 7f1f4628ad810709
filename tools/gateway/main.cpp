/* ferrule-gateway: a CiA 309-3 ASCII gateway.  Reads request lines from TCP
 * clients or from standard input and carries each one out through
 * masterapi on the CAN driver chosen on the command line. */
#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "masterapi/masterapi.h"
#include "tools/gateway/server.h"
#include "tools/gateway/service.h"
#include "tools/tool.h"

namespace {

// The defaults named in this text are written out by hand and set again as the initial values in
// main, for example 3 for --baud and 60 for --idle, so a change has to be made in both places.
const char *usage =
    "Usage: ferrule-gateway [OPTIONS]\n"
    "\n"
    "A CiA 309-3 ASCII gateway: each request line (\"[SEQ] NODE read 0x1000 0 u32\",\n"
    "\"[SEQ] NODE start\", \"[SEQ] send 0x181 2 0x12 0x34\" ...) is carried out through\n"
    "masterapi on the chosen CAN driver and answered with \"[SEQ] OK\", \"[SEQ] VALUE\"\n"
    "or \"[SEQ] ERROR: N\".  See docs/gateway.md.\n"
    "\n"
    "Options:\n"
    "  --listen ADDR:PORT  serve TCP clients on this IPv4 address and port (default\n"
    "                      127.0.0.1:60000; port 0: any free port).  The protocol has\n"
    "                      no authentication: an address other than the loopback\n"
    "                      lets everyone who reaches it drive the bus\n"
    "  --stdin             read requests from standard input, write replies to\n"
    "                      standard output, end at the end of the input\n"
    "  --bus TRANSPORT     vbus:NAME or socketcan:IF (default: $FERRULE_CAN_TRANSPORT,\n"
    "                      else vbus:default); wins over the stand-in configuration\n"
    "                      file, which is then not read\n"
    "  --library N         masterapi library number of the CAN driver (default 400)\n"
    "  --board N           board type within the driver (default 0x10000)\n"
    "  --param A,B         the two values of the board parameter record (default: none)\n"
    "  --baud INDEX        CiA baud-rate index 0..8 (default 3, 250 kbit/s)\n"
    "  --timeout MS        SDO time-out per answer (default: the driver's)\n"
    "  --node N            default node for requests without one (default: none);\n"
    "                      each client starts with it and may set its own\n"
    "  --idle SEC          when all 32 places are taken, a client that has been\n"
    "                      idle this long gives its place to a new connection\n"
    "                      (default 60; 0: never)\n"
    "  --octet-hex         octet strings (os) as pairs of hexadecimal digits, as\n"
    "                      earlier versions wrote them (default: Base64)\n"
    "  --trace             write every request and reply to standard error\n"
    "  -h, --help          this text\n"
    "  --version           the program's version\n"
    "\n"
    "Exit status: 0 success, 1 the CAN interface or the address could not be opened,\n"
    "2 wrong command line.\n";

// The default of --board; the help text repeats the number.
const int32_t kBoardPcanUsb = 0x10000;

// Splits at the last colon and accepts an IPv4 address in numbers. address is returned in host
// byte order, the form main's default and its loopback test use. Both results are stored only when
// both halves are valid, so a failure leaves the caller's values alone.
bool parse_listen(const std::string &text, uint32_t &address, uint16_t &port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = text.substr(0, colon);
    // inet_pton resolves no names, so this one is replaced by hand; any other host name is
    // refused.
    if (host == "localhost") host = "127.0.0.1";
    in_addr a{};
    unsigned long long p;
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    if (!tool::parse_unsigned(text.c_str() + colon + 1, 65535, p)) return false;
    address = ntohl(a.s_addr);
    port = uint16_t(p);
    return true;
}

// Prints one complaint and returns the usage status, so that callers can write return bad(...).
// The format is used as a printf format with one string argument and must hold exactly one %s.
int bad(const char *format, const char *what) {
    std::fprintf(stderr, "ferrule-gateway: ");
    std::fprintf(stderr, format, what);
    std::fprintf(stderr, " (see --help)\n");
    return tool::kExitUsage;
}

} // namespace

int main(int argc, char **argv) {
    // These are as wide as parse_unsigned stores them. The limit given at each parse matches the
    // narrower type the value is cast to further down, so those casts lose nothing. A node of 0
    // stands for no default node.
    unsigned long long library = CANOPEN_LIB_PEAKBASIC, board = kBoardPcanUsb, baud = 3,
                       timeout = 0, node = 0, idle = 60;
    bool use_stdin = false, trace = false, octet_hex = false, have_param = false,
         have_timeout = false;
    CANopenBoardParam param{};
    // The loopback address in host byte order.
    uint32_t address = 0x7F000001;
    uint16_t port = 60000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Help and version act as soon as the loop meets them, so arguments after them are not
        // checked, while a wrong one before them has already ended the program.
        if (a == "-h" || a == "--help") {
            std::fputs(usage, stdout);
            return tool::kExitOk;
        }
        if (a == "--version") return tool::print_version("ferrule-gateway");
        if (a == "--stdin") {
            use_stdin = true;
            continue;
        }
        if (a == "--trace") {
            trace = true;
            continue;
        }
        if (a == "--octet-hex") {
            octet_hex = true;
            continue;
        }
        if (a.empty() || a[0] != '-') return bad("unexpected argument '%s'", a.c_str());
        // Options that take a value. A new one has to be added both here and to the chain of
        // comparisons below: missing here it is called unknown, missing there its value is
        // swallowed without effect.
        static const char *const with_value[] = {"--listen",  "--bus",   "--library",
                                                 "--board",   "--param", "--baud",
                                                 "--timeout", "--node",  "--idle"};
        bool known = false;
        for (const char *o : with_value) known = known || a == o;
        if (!known) return bad("unknown option '%s'", a.c_str());
        // Asked after the name check, so an unknown option in last place is called unknown and not
        // short of a value.
        if (i + 1 >= argc) return bad("%s needs a value", a.c_str());
        const char *v = argv[++i];
        unsigned long long first, second;
        if (a == "--listen") {
            if (!parse_listen(v, address, port)) return bad("invalid address '%s'", v);
        } else if (a == "--bus") {
            // Takes effect at once, and so before CANopenInitialize, which runs after the whole
            // command line has been read.
            tool::use_bus(v);
        } else if (a == "--library") {
            // 32767 is the largest int16_t, the type CANopenInitialize gets it as.
            if (!tool::parse_unsigned(v, 32767, library))
                return bad("invalid library number '%s'", v);
        } else if (a == "--board") {
            if (!tool::parse_unsigned(v, 0xFFFFFFFFull, board))
                return bad("invalid board type '%s'", v);
        } else if (a == "--param") {
            const char *comma = std::strchr(v, ',');
            // The first number is copied out because parse_unsigned needs text that ends where the
            // number ends. With 1,2 the copy is 1, and the second number is read in place after
            // the comma.
            const std::string one = comma ? std::string(v, comma) : "";
            // The missing comma is tested first, so comma + 1 is not formed from a null pointer.
            if (!comma || !tool::parse_unsigned(one.c_str(), 0xFFFFFFFFull, first) ||
                !tool::parse_unsigned(comma + 1, 0xFFFFFFFFull, second))
                return bad("invalid board parameters '%s' (A,B)", v);
            param = {uint32_t(first), uint32_t(second)};
            have_param = true;
        } else if (a == "--baud") {
            if (!tool::parse_unsigned(v, 8, baud)) return bad("invalid baud-rate index '%s'", v);
        } else if (a == "--timeout") {
            if (!tool::parse_unsigned(v, 65535, timeout)) return bad("invalid time-out '%s'", v);
            have_timeout = true;
        } else if (a == "--node") {
            // parse_unsigned checks only the upper limit. Refusing 0 here keeps that value free to
            // mean that the option was not given.
            if (!tool::parse_unsigned(v, 127, node) || node < 1)
                return bad("invalid node-id '%s' (1..127)", v);
        } else if (a == "--idle") {
            if (!tool::parse_unsigned(v, 86400, idle)) return bad("invalid idle time '%s'", v);
        }
    }

    // The top byte decides, so the whole 127 block counts as loopback: 0x7F000001 >> 24 is 127. It
    // is a warning only, and reading from standard input skips it because no port is opened.
    if (!use_stdin && (address >> 24) != 127)
        std::fprintf(stderr,
                     "ferrule-gateway: warning: listening beyond the loopback address; the "
                     "protocol has no authentication, anyone who reaches this port can drive "
                     "the bus\n");

    // The board number goes through uint32_t to keep its bit pattern: 0xFFFFFFFF arrives as -1.
    // Without --param a null pointer is passed instead of a record of zeros.
    if (!CANopenInitialize(int16_t(library), int32_t(uint32_t(board)),
                           have_param ? &param : nullptr, uint8_t(baud))) {
        std::fprintf(stderr,
                     "ferrule-gateway: cannot open the CAN interface (library %llu): "
                     "error %d\n",
                     library, int(CANopenGetLastError()));
        // Called after a failed start too, and only after the message, which still needs the last
        // error.
        CANopenTerminate();
        return tool::kExitFailed;
    }
    // Without --timeout the call is left out altogether, so the driver's own value stays in force.
    if (have_timeout) CANopenSetSDOTimeout(uint16_t(timeout), nullptr);
    // Has to follow the line above; earlier it would run before the value from --timeout applies.
    gateway::note_start_timeout();

    gateway::Serving how;
    // Set only when --node was given; otherwise the field keeps the value Serving starts with.
    if (node) how.defaults.default_node = int(node);
    how.defaults.dialect.octet_hex = octet_hex;
    how.trace = trace;
    how.idle_seconds = unsigned(idle);
    // The status is held in a variable so that the CAN interface is closed before main returns,
    // whichever way the requests came in.
    const int status =
        use_stdin ? gateway::serve_stdin(how) : gateway::serve_tcp(address, port, how);
    CANopenTerminate();
    return status;
}
