/* ferrule-sdo: reads and writes object dictionary entries of CANopen nodes
 * and sends NMT commands through masterapi (PCAN-Basic driver, library 400),
 * one command per run.  Meant for scripts and quick checks. */
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/online/ConciseDcf.h"
#include "app/online/DcfValues.h"
#include "app/online/ProgramDownload.h"
#include "master/cop_api.h"
#include "masterapi/masterapi.h"
#include "platform/can_transport.h"
#include "platform/co_proto.h"
#include "platform/fileio.h"
#include "platform/save_file.h"
#include "platform/text.h"
#include "tools/sdo/configure.h"
#include "tools/tool.h"

namespace {

const char *usage =
    "Usage: ferrule-sdo [OPTIONS] COMMAND ARGUMENTS\n"
    "\n"
    "Commands:\n"
    "  read NODE INDEX SUB [TYPE]        read an entry and print its value\n"
    "  write NODE INDEX SUB TYPE VALUE   write an entry\n"
    "  upload NODE INDEX SUB FILE        read an entry (a domain, say) into FILE\n"
    "  download NODE INDEX SUB FILE      write the bytes of FILE into an entry\n"
    "  identity NODE                     print device type (1000h), device name\n"
    "                                    (1008h) and identity (1018h)\n"
    "  nmt start|stop|preop|reset|resetcomm NODE\n"
    "                                    send an NMT command (NODE 0: all nodes)\n"
    "  write-dcf NODE FILE               write every ParameterValue of the DCF FILE\n"
    "                                    (or actualValue of an XDC), in object order (read-only, constant, command\n"
    "                                    and status entries skipped; PDOs switched off\n"
    "                                    while they change), and print a report; a\n"
    "                                    value that does not fit its entry refuses the\n"
    "                                    file before anything is written\n"
    "  save-dcf NODE EDSFILE OUT         read every readable entry that EDSFILE lists\n"
    "                                    and write them as a DCF to OUT (never over a\n"
    "                                    file with values it could not read now; an\n"
    "                                    XDC when OUT ends in .xdc)\n"
    "  write-concise NODE FILE           write the entries of a concise DCF FILE (as\n"
    "                                    ferrule-file convert --to concise makes it)\n"
    "                                    by write-dcf's rules, and print a report\n"
    "  configure PROJECT                 bring every node of a network project (.cpj,\n"
    "                                    [Topology]) to its DCF's state, the nodes in\n"
    "                                    parallel: check 1000h and 1018h against the\n"
    "                                    DCF, skip a node whose 1020h equals the DCF's\n"
    "                                    date and time, else write the DCF and 1020h;\n"
    "                                    one line per node\n"
    "  flash NODE IMAGE                  download a program image (raw binary, or Intel\n"
    "                                    HEX for .hex/.ihex/.ihx) into the node's boot\n"
    "                                    loader (1F50h..1F57h): stop, clear, download,\n"
    "                                    start, and report the old and new software\n"
    "                                    identification (1F56h)\n"
    "\n"
    "upload, download and flash show a progress bar when standard error is a\n"
    "terminal; flash prints plain progress lines otherwise.\n"
    "\n"
    "TYPE: u8 u16 u32 i8 i16 i32 (numbers), str (visible string), hex (bytes);\n"
    "read without TYPE prints up to 4 bytes as a hexadecimal number, longer\n"
    "values as text when printable, else as bytes.  Hex bytes are written as\n"
    "\"01 02 AB\" or \"0102AB\".  Numbers may be decimal, octal (0...) or\n"
    "hexadecimal (0x...).\n"
    "\n"
    "Options:\n"
    "  --bus TRANSPORT   vbus:NAME or socketcan:IF (default: $FERRULE_CAN_TRANSPORT,\n"
    "                    else vbus:default); wins over the stand-in configuration\n"
    "                    file, which is then not read\n"
    "  --baud INDEX      CiA baud-rate index 0..8 (default 3, 250 kbit/s)\n"
    "  --timeout MS      SDO time-out per answer (default 500)\n"
    "  --segmented       upload/download by expedited or segmented transfer (at most\n"
    "                    32766 bytes up, downloads of any size) instead of block\n"
    "                    transfer; a driver without block transfer falls back to it\n"
    "                    by itself\n"
    "  --max-size BYTES  largest value upload accepts and largest image flash takes\n"
    "                    (default 16777216)\n"
    "  --defaults        write-dcf: entries without ParameterValue take their\n"
    "                    DefaultValue\n"
    "  --store           write-dcf, write-concise, configure: store the values\n"
    "                    afterwards\n"
    "                    (1010h sub 1 \"save\")\n"
    "  --reset           write-dcf, write-concise: reset the node at the end\n"
    "  --start           configure: start the nodes configured or up to date\n"
    "  --jobs N          configure: at most N nodes at once (default: all)\n"
    "  --program N       flash: program number, the sub-index of 1F50h.. (default 1)\n"
    "  --dry-run         flash: check the image and show the steps; the node is not\n"
    "                    touched\n"
    "  --format raw|hex  flash: the image's format (default: by its name)\n"
    "  --fill BYTE       flash: the byte that fills the gaps of a HEX image\n"
    "                    (default 0xFF)\n"
    "  --flash-timeout MS  flash: longest wait for clearing and for writing\n"
    "                    (default 60000)\n"
    "  --boot-timeout MS flash: longest wait for the boot-up after the start\n"
    "                    (default 10000)\n"
    "  -h, --help        this text\n"
    "  --version         the program's version\n"
    "\n"
    "Exit status: 0 success, 1 the service failed (write-dcf: an entry was refused or\n"
    "a value does not fit, or the store or reset failed; save-dcf: no file written),\n"
    "2 wrong command line; flash also: 3 the image was refused (the node was not\n"
    "touched), 4 the node refused a step or the image's size, 5 the flash status\n"
    "reported an error, 6 no answer (time-out, no boot-up), 7 cancelled (SIGINT);\n"
    "configure: 1 a node was not configured or up to date, 3 the project or a DCF\n"
    "was refused (no node touched).\n";

const int32_t kBoardPcanUsb = 0x10000;

using tool::kExitFailed;
using tool::kExitOk;
using tool::kExitUsage;

// Checks the upper limit only; callers for which 0 is invalid test for that themselves.
bool number(const char *s, unsigned long long max, unsigned long long &v) {
    return tool::parse_unsigned(s, max, v);
}

// Parses a number for a signed type whose range is lo..hi. Base 0 lets strtoll take decimal, octal
// and hexadecimal. The caller must still cast v to the target type, since the second attempt below
// can leave a value above hi.
bool signed_number(const char *s, long long lo, long long hi, long long &v) {
    if (!s || !*s) return false;
    char *end = nullptr;
    // strtoll reports overflow only through errno, so an older error must be cleared first.
    errno = 0;
    v = std::strtoll(s, &end, 0);
    if (errno == 0 && *end == '\0' && v >= lo && v <= hi) return true;
    /* Hexadecimal bit patterns such as 0xFF for an i8 are welcome too. */
    unsigned long long u;
    // The limit is the largest unsigned value of the same width: for an i8, 127 * 2 + 1 = 255.
    // "0xFF" therefore gives v = 255, which the caller's cast to int8_t turns into -1.
    if (number(s, (unsigned long long)hi * 2 + 1, u)) {
        v = (long long)u;
        return true;
    }
    return false;
}

// Texts for the errors that are not SDO aborts; failed prints those with their abort code instead.
// Codes without a case of their own are split at CANOPEN_ERR_SYSTEM_BASE: that value and the ones
// below it are reported as a loading problem.
const char *error_text(int32_t e) {
    switch (e) {
        case COP_ERR_STOPPED: return "controller not started";
        case COP_ERR_TX_BUSY: return "transmitter busy";
        case COP_ERR_TIMEOUT: return "no answer (time-out)";
        case COP_ERR_LENGTH: return "answer of wrong length";
        case COP_ERR_FORMAT: return "answer with wrong command specifier or toggle bit";
        case COP_ERR_NODE: return "illegal node-id";
        case COP_ERR_BAUDRATE: return "illegal baud rate";
        case COP_ERR_NOT_OPEN: return "controller not initialised";
        case COP_ERR_NO_DATA: return "missing data";
        case CANOPEN_ERR_NO_DRIVER: return "no CAN driver library loaded";
        default:
            return e <= CANOPEN_ERR_SYSTEM_BASE ? "the driver library could not be loaded"
                                                : "driver error";
    }
}

/* Prints why the last service failed; returns kExitFailed. */
int failed(const char *what) {
    // Read at once, because the error belongs to the last service: callers come here straight
    // after the call that failed, without another masterapi service in between.
    int32_t e = CANopenGetLastError();
    if (e == CANOPEN_ERR_SDO_ABORT) {
        uint32_t a = CANopenGetLastAbort();
        std::fprintf(stderr, "ferrule-sdo: %s: SDO abort %08Xh: %s\n", what, unsigned(a),
                     co_sdo_ac_str(a));
    } else {
        std::fprintf(stderr, "ferrule-sdo: %s: error %d: %s\n", what, int(e), error_text(e));
    }
    return kExitFailed;
}

// Collects the digits first and pairs them afterwards, so separators do not mark byte borders:
// "0x01, 0x2A" becomes "012A" and gives 01 2A, while "1 2" becomes "12" and gives the single byte
// 12. An odd number of digits is refused; an empty string gives no bytes and succeeds. Bytes are
// appended to out.
bool parse_hex_bytes(const char *s, std::vector<uint8_t> &out) {
    std::string digits;
    for (const char *p = s; *p; ++p) {
        if (std::isspace((unsigned char)*p) || *p == ',' || *p == ':') continue;
        // A "0x" is dropped wherever it stands; the extra step moves past the x, which would
        // otherwise be refused as a digit.
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            ++p;
            continue;
        }
        if (plat_hex_digit(*p) < 0) return false;
        digits += *p;
    }
    if (digits.size() % 2) return false;
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(uint8_t(plat_hex_digit(digits[i]) << 4 | plat_hex_digit(digits[i + 1])));
    return true;
}

// Chooses the output form from the type and, when that is empty, from the length and content. The
// order of the tests matters: text of more than 4 bytes comes first, then short values as a
// number, and what is left, "hex" included, is printed as bytes. An empty value ends as an empty
// line.
void print_value(const std::vector<uint8_t> &v, const std::string &type) {
    if (type == "str") {
        // Written by length and not as a C string, so zero bytes inside the value come out as
        // well.
        std::fwrite(v.data(), 1, v.size(), stdout);
        std::fputc('\n', stdout);
        return;
    }
    bool printable = !v.empty();
    // One zero byte is accepted in last place, as the terminator of a string; anywhere else it
    // makes the value unprintable.
    for (size_t i = 0; i < v.size(); ++i)
        if (!std::isprint(v[i]) && !(v[i] == 0 && i + 1 == v.size())) printable = false;
    if (type.empty() && v.size() > 4 && printable) {
        std::printf("%.*s\n", int(v.size()), reinterpret_cast<const char *>(v.data()));
        return;
    }
    if (type.empty() && !v.empty() && v.size() <= 4) {
        uint32_t n = 0;
        // CANopen sends the lowest byte first: the bytes 34 12 give 0x1234. The field width of two
        // digits per byte keeps leading zeros, so 01 00 is shown as 0x0001.
        for (size_t i = 0; i < v.size(); ++i) n |= uint32_t(v[i]) << (8 * i);
        std::printf("0x%0*X\n", int(v.size() * 2), unsigned(n));
        return;
    }
    for (size_t i = 0; i < v.size(); ++i) std::printf("%s%02X", i ? " " : "", v[i]);
    std::fputc('\n', stdout);
}

// The object dictionary entry that read, write, upload and download work on, already checked by
// parse_target.
struct Target {
    uint8_t node;
    uint16_t index;
    uint8_t sub;
};

// Expects NODE, INDEX and SUB in argv[0..2]; main has checked the argument count before. Reports
// the first invalid one, and t changes only when all three are valid.
bool parse_target(char **argv, Target &t) {
    unsigned long long n, i, s;
    // Node 0 is refused here because in CANopen it addresses all nodes, which an SDO cannot do.
    if (!number(argv[0], 127, n) || n < 1) {
        std::fprintf(stderr, "ferrule-sdo: invalid node-id '%s' (1..127)\n", argv[0]);
        return false;
    }
    if (!number(argv[1], 0xFFFF, i)) {
        std::fprintf(stderr, "ferrule-sdo: invalid index '%s'\n", argv[1]);
        return false;
    }
    if (!number(argv[2], 0xFF, s)) {
        std::fprintf(stderr, "ferrule-sdo: invalid subindex '%s'\n", argv[2]);
        return false;
    }
    // The limits above make these casts lossless.
    t = Target{uint8_t(n), uint16_t(i), uint8_t(s)};
    return true;
}

// Reads with the service that matches the type's width, or as raw bytes for no type, "str" and
// "hex". Signed types use the unsigned service of the same width and change only the way the value
// is printed.
int cmd_read(const Target &t, const std::string &type) {
    char what[64];
    std::snprintf(what, sizeof what, "read %u %04Xh sub %u", unsigned(t.node), unsigned(t.index),
                  unsigned(t.sub));
    if (type == "u8" || type == "i8") {
        uint8_t v;
        if (!CANopenReadUnsigned8(t.node, t.index, t.sub, &v)) return failed(what);
        // The same byte FFh is printed as 255 for u8 and as -1 for i8, through the cast to int8_t.
        type == "u8" ? std::printf("%u\n", unsigned(v)) : std::printf("%d\n", int(int8_t(v)));
    } else if (type == "u16" || type == "i16") {
        uint16_t v;
        if (!CANopenReadUnsigned16(t.node, t.index, t.sub, &v)) return failed(what);
        type == "u16" ? std::printf("%u\n", unsigned(v)) : std::printf("%d\n", int(int16_t(v)));
    } else if (type == "u32" || type == "i32") {
        uint32_t v;
        if (!CANopenReadUnsigned32(t.node, t.index, t.sub, &v)) return failed(what);
        type == "u32" ? std::printf("%u\n", unsigned(v)) : std::printf("%d\n", int(int32_t(v)));
    } else if (type.empty() || type == "str" || type == "hex") {
        // The service takes its length as int16_t, so 32767 bytes is the largest buffer that can
        // be named to it.
        std::vector<uint8_t> buf(32767);
        int16_t len = 0;
        if (!CANopenReadSDO(t.node, t.index, t.sub, &len, buf.data(), int16_t(buf.size())))
            return failed(what);
        // Cut to the length received, since print_value goes by the vector's size.
        buf.resize(size_t(len));
        print_value(buf, type);
    } else {
        std::fprintf(stderr, "ferrule-sdo: unknown type '%s'\n", type.c_str());
        return kExitUsage;
    }
    return kExitOk;
}

// Checks the value completely before the service is called, so a value that does not fit its type
// is a usage error and nothing is sent to the node.
int cmd_write(const Target &t, const std::string &type, const char *value) {
    char what[64];
    std::snprintf(what, sizeof what, "write %u %04Xh sub %u", unsigned(t.node), unsigned(t.index),
                  unsigned(t.sub));
    unsigned long long u = 0;
    long long s = 0;
    int32_t ok;
    if (type == "u8" || type == "u16" || type == "u32") {
        // The type's largest value; anything above it is refused instead of being cut off by the
        // casts below.
        unsigned long long max = type == "u8" ? 0xFF : type == "u16" ? 0xFFFF : 0xFFFFFFFFull;
        if (!number(value, max, u)) {
            std::fprintf(stderr, "ferrule-sdo: '%s' is not a valid %s\n", value, type.c_str());
            return kExitUsage;
        }
        ok = type == "u8"    ? CANopenWriteUnsigned8(t.node, t.index, t.sub, uint8_t(u))
             : type == "u16" ? CANopenWriteUnsigned16(t.node, t.index, t.sub, uint16_t(u))
                             : CANopenWriteUnsigned32(t.node, t.index, t.sub, uint32_t(u));
    } else if (type == "i8" || type == "i16" || type == "i32") {
        long long hi = type == "i8" ? 127 : type == "i16" ? 32767 : 2147483647LL;
        // The lower limit follows from the upper one: for i8, -127 - 1 = -128.
        if (!signed_number(value, -hi - 1, hi, s)) {
            std::fprintf(stderr, "ferrule-sdo: '%s' is not a valid %s\n", value, type.c_str());
            return kExitUsage;
        }
        // The casts also bring bit patterns back into range: "0xFFFE" for an i16 arrives as 65534
        // and is sent as -2.
        ok = type == "i8"    ? CANopenWriteInteger8(t.node, t.index, t.sub, int8_t(s))
             : type == "i16" ? CANopenWriteInteger16(t.node, t.index, t.sub, int16_t(s))
                             : CANopenWriteInteger32(t.node, t.index, t.sub, int32_t(s));
    } else if (type == "str" || type == "hex") {
        std::vector<uint8_t> bytes;
        // The terminating zero is not part of the value sent.
        if (type == "str") bytes.assign(value, value + std::strlen(value));
        else if (!parse_hex_bytes(value, bytes)) {
            std::fprintf(stderr, "ferrule-sdo: '%s' is not a list of hex bytes\n", value);
            return kExitUsage;
        }
        // The length goes to the service as int16_t; a larger size would not survive the cast.
        if (bytes.size() > 32767) {
            std::fprintf(stderr, "ferrule-sdo: value longer than 32767 bytes\n");
            return kExitUsage;
        }
        ok = CANopenWriteSDO(t.node, t.index, t.sub, int16_t(bytes.size()), bytes.data());
    } else {
        std::fprintf(stderr, "ferrule-sdo: unknown type '%s'\n", type.c_str());
        return kExitUsage;
    }
    return ok ? kExitOk : failed(what);
}

/* Progress of a block transfer: a bar on a terminal, nothing otherwise. */
int32_t show_progress(uint32_t done, uint32_t total, void *) {
    // With a total of 0 there is no ratio to show, and the divisions below would divide by zero,
    // so only the byte count is printed.
    if (total == 0) {
        std::fprintf(stderr, "\r%10u bytes", unsigned(done));
    } else {
        const int width = 40;
        // The 64-bit product is needed because done * 40 leaves 32 bits from about 107 million
        // bytes on. For 50 of 200 bytes, filled is 10 and the percentage 25.
        const int filled = int(uint64_t(done) * width / total);
        // The carriage return draws the line over the previous one. The precision cuts the string
        // of 40 signs to the filled part and the padded empty string fills up the rest, so the
        // bracket stays in place. No newline is written: the caller ends the line.
        std::fprintf(stderr, "\r[%.*s%*s] %3u%% %u/%u bytes", filled,
                     "########################################", width - filled, "",
                     unsigned(uint64_t(done) * 100 / total), unsigned(done), unsigned(total));
    }
    std::fflush(stderr);
    return 0;
}

/* A block service answered "not supported": the driver has no block
 * transfer, so the normal one is used. */
bool block_unsupported(int32_t ok) {
    // Looks at the last error, so it must follow directly on the service whose result is passed
    // in.
    return !ok && CANopenGetLastError() == CANOPEN_ERR_NOT_SUPPORTED;
}

// The largest length an int16_t can hold, which is how CANopenReadSDO and CANopenWriteSDO take it.
constexpr size_t kSegmentedMax = 32767;

/* A block transfer the node refused or did not answer: says so and
 * whether the normal transfer is tried (true) instead. */
bool block_refused(int32_t ok, const char *what, size_t size) {
    // Called after block_unsupported, which covers the silent fallback; this one explains itself
    // on standard error. cmd_upload passes 0 as the size because the value's length is not known
    // yet, so the size test does not stop its second attempt.
    if (ok) return false;
    const int32_t e = CANopenGetLastError();
    const uint32_t a = CANopenGetLastAbort();
    // Any other failure is left to the caller, which reports it through failed.
    if (!CANopenBlockRefused(e, a)) return false;
    char why[160];
    if (e == CANOPEN_ERR_SDO_ABORT)
        std::snprintf(why, sizeof why, "refused (SDO abort %08Xh: %s)", unsigned(a),
                      co_sdo_ac_str(a));
    else std::snprintf(why, sizeof why, "not answered (error %d: %s)", int(e), error_text(e));
    if (size > kSegmentedMax) {
        std::fprintf(stderr, "ferrule-sdo: %s: block transfer %s\n", what, why);
        return false;
    }
    std::fprintf(stderr, "ferrule-sdo: %s: block transfer %s; trying a segmented transfer\n", what,
                 why);
    return true;
}

// Reads the entry into memory and touches the file only after the transfer has succeeded. The
// block transfer is tried first unless segmented is set; when the driver lacks it, or the node
// refuses it or does not answer, the same entry is read again by a normal transfer.
int cmd_upload(const Target &t, const char *file, bool segmented, size_t max_size) {
    char what[64];
    std::snprintf(what, sizeof what, "upload %u %04Xh sub %u", unsigned(t.node), unsigned(t.index),
                  unsigned(t.sub));
    // Progress goes to standard error, so that stream decides about the bar and standard output
    // may be redirected.
    const bool bar = isatty(STDERR_FILENO);
    std::vector<uint8_t> buf;
    size_t got = 0;
    int32_t ok = 0;
    if (!segmented) {
        // The whole of max_size is allocated up front, since the service writes straight into the
        // buffer.
        buf.resize(max_size);
        uint32_t len = 0;
        ok =
            CANopenReadSDOBlockProgress(t.node, t.index, t.sub, &len, buf.data(),
                                        uint32_t(max_size), bar ? show_progress : nullptr, nullptr);
        // show_progress leaves the cursor on its line; without this the next message would be
        // appended to the bar.
        if (bar) std::fputc('\n', stderr);
        got = len;
        if (block_unsupported(ok) || block_refused(ok, what, 0)) segmented = true;
    }
    if (segmented) {
        // Replaces the large block buffer and whatever a broken-off block transfer left in it.
        buf.assign(kSegmentedMax, 0);
        int16_t len = 0;
        ok = CANopenReadSDO(t.node, t.index, t.sub, &len, buf.data(), int16_t(kSegmentedMax));
        got = size_t(len);
        /* The transfer stops storing at the buffer's end without saying
         * so: a full buffer may hold the start of a longer value. */
        if (ok && got == kSegmentedMax) {
            std::fprintf(stderr,
                         "ferrule-sdo: %s: the value fills the 32767 bytes a segmented "
                         "transfer carries and may be longer; nothing written\n",
                         what);
            return kExitFailed;
        }
    }
    // Tests whichever transfer ran last: a fallback has overwritten ok and got.
    if (!ok) return failed(what);
    /* Into a temporary file beside the target, renamed over it only when
     * every byte is on disk: a failed write leaves the old file. */
    plat::SaveFile save(file);
    if (!save.file()) {
        std::fprintf(stderr, "ferrule-sdo: cannot create '%s': %s\n", file, std::strerror(errno));
        return kExitFailed;
    }
    // A short write skips Commit, so the rename does not take place. An entry with no bytes passes
    // the comparison and gives an empty file.
    if (std::fwrite(buf.data(), 1, got, save.file()) != got || !save.Commit()) {
        std::fprintf(stderr, "ferrule-sdo: cannot write '%s': %s (the file is unchanged)\n", file,
                     std::strerror(errno));
        return kExitFailed;
    }
    std::printf("%zu bytes read into %s\n", got, file);
    return kExitOk;
}

// Loads the whole file before the first service call, because the transfer names its total size at
// the start and a fallback has to send the same bytes again. Up to three services are tried in
// turn: block, segmented of any size, and the normal one with its 32767 bytes.
int cmd_download(const Target &t, const char *file, bool segmented) {
    char what[64];
    std::snprintf(what, sizeof what, "download %u %04Xh sub %u", unsigned(t.node),
                  unsigned(t.index), unsigned(t.sub));
    int err = 0;
    // The reason for a failure comes back in err, not in errno.
    const int fd = plat_open_regular(file, &err);
    if (fd < 0) {
        std::fprintf(stderr, "ferrule-sdo: cannot open '%s': %s\n", file, std::strerror(err));
        return kExitFailed;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal has transferred nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        // The services take the size as uint32_t, hence the limit. A negative n is tested first,
        // so it does not reach the cast to size_t.
        if (n < 0 || bytes.size() + size_t(n) > 0xFFFFFFFFu) {
            std::fprintf(stderr, "ferrule-sdo: cannot read '%s': %s\n", file,
                         n < 0 ? std::strerror(errno) : "larger than 4 GiB");
            close(fd);
            return kExitFailed;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    close(fd);
    const bool bar = isatty(STDERR_FILENO);
    int32_t ok = 0;
    if (!segmented) {
        ok = CANopenWriteSDOBlockProgress(t.node, t.index, t.sub, uint32_t(bytes.size()),
                                          bytes.data(), bar ? show_progress : nullptr, nullptr);
        if (bar) std::fputc('\n', stderr);
        // Order matters: a driver without block transfer is recognised first and falls back
        // without a message.
        if (block_unsupported(ok) || block_refused(ok, what, bytes.size())) segmented = true;
    }
    if (segmented) {
        /* Any size through the core's segmented service; a driver without
         * it carries one normal transfer of at most 32767 bytes. */
        ok = CANopenWriteSDOSegmentedProgress(t.node, t.index, t.sub, uint32_t(bytes.size()),
                                              bytes.data(), bar ? show_progress : nullptr,
                                              nullptr);
        if (bar) std::fputc('\n', stderr);
        // Here the question is whether the driver has the segmented service; only then does the
        // size limit of the normal transfer apply.
        if (block_unsupported(ok)) {
            if (bytes.size() > kSegmentedMax) {
                std::fprintf(stderr,
                             "ferrule-sdo: %s: %zu bytes, more than one segmented transfer of "
                             "this driver carries (32767)\n",
                             what, bytes.size());
                return kExitFailed;
            }
            // The size check above guarantees that the cast to int16_t keeps the value.
            ok = CANopenWriteSDO(t.node, t.index, t.sub, int16_t(bytes.size()), bytes.data());
        }
    }
    if (!ok) return failed(what);
    std::printf("%zu bytes written from %s\n", bytes.size(), file);
    return kExitOk;
}

// Device type and identity must be readable, or the command fails; lines printed before the
// failure stay on standard output.
int cmd_identity(uint8_t node) {
    uint32_t v;
    if (!CANopenReadUnsigned32(node, CO_IDX_DEVICE_TYPE, 0, &v))
        return failed("read device type (1000h)");
    std::printf("device type:    0x%08X\n", unsigned(v));
    std::vector<uint8_t> name(256);
    int16_t len = 0;
    // The name is the one optional part: a node that does not answer this entry just gets no name
    // line. One byte of the buffer is kept back, so at most 255 are read.
    if (CANopenReadSDO(node, CO_IDX_DEVICE_NAME, 0, &len, name.data(), int16_t(name.size() - 1))) {
        name.resize(size_t(len));
        std::printf("device name:    %.*s\n", int(name.size()),
                    reinterpret_cast<const char *>(name.data()));
    }
    static const char *labels[] = {
        "vendor-id:     ", "product code:  ", "revision:      ", "serial number: "};
    uint8_t count = 0;
    // Sub-index 0 holds the number of sub-entries. A node that implements only the vendor-id
    // reports 1, and asking it for more would end in an abort.
    if (!CANopenReadUnsigned8(node, CO_IDX_IDENTITY, 0, &count))
        return failed("read identity (1018h)");
    // Bounded by 4 as well, because labels has four texts; sub - 1 is the position in it.
    for (uint8_t sub = 1; sub <= 4 && sub <= count; ++sub) {
        if (!CANopenReadUnsigned32(node, CO_IDX_IDENTITY, sub, &v))
            return failed("read identity (1018h)");
        std::printf("%s 0x%08X\n", labels[sub - 1], unsigned(v));
    }
    return kExitOk;
}

// Runs the three DCF commands, which share the report and the way errors are shown. args[0] is the
// node's text, already parsed into node; args[1] is the file, and args[2] exists for save-dcf
// alone, as main's argument count ensures.
int cmd_dcf(const std::string &cmd, uint8_t node, char **args, const dcf::WriteOptions &options) {
    std::vector<dcf::ReportLine> report;
    std::string error;
    // Used by write-concise only, as the directory for temporary files; unset or empty means /tmp.
    const char *tmp = std::getenv("TMPDIR");
    bool ok = cmd == "write-dcf" ? dcf::WriteValues(node, args[1], options, report, error)
              : cmd == "write-concise"
                  ? concise::Apply(node, args[1], options, tmp && *tmp ? tmp : "/tmp", report, error)
                  : dcf::SaveValues(node, args[1], args[2], report, error);
    // Printed before the result is looked at, so a failed run still shows how far it came.
    std::fputs(dcf::ReportText(report).c_str(), stdout);
    if (!ok) {
        std::fprintf(stderr, "ferrule-sdo: %s\n", error.c_str());
        return kExitFailed;
    }
    // A write that ran to its end still fails when the node refused a single entry. For save-dcf,
    // ok alone decides.
    if (cmd != "save-dcf" && dcf::CountOf(report, dcf::Outcome::Refused) > 0) return kExitFailed;
    return kExitOk;
}

// The one thing the signal handler touches: sig_atomic_t can be written in one step from a
// handler, and volatile makes the listener read it anew each time. Nothing resets it, which suits
// one command per run.
volatile sig_atomic_t g_cancel = 0;

void on_interrupt(int) { g_cancel = 1; }

/* Steps as lines, progress as a bar on a terminal, else as a line every
 * tenth. */
class FlashListener : public firmware::Listener {
public:
    // The choice between bar and lines is made once, from whether standard error is a terminal.
    explicit FlashListener(bool bar) : bar_(bar) {}
    void OnStep(firmware::Step step) override {
        // An unfinished bar line must be ended first, since the step's name would otherwise be
        // printed behind it on the same terminal.
        if (bar_ && drawn_) std::fputc('\n', stderr);
        drawn_ = false;
        std::printf("%s\n", firmware::StepName(step));
        // Flushed because standard output is buffered when it goes to a file or a pipe, and the
        // steps should appear while the flash runs.
        std::fflush(stdout);
    }
    bool OnProgress(uint32_t done, uint32_t total) override {
        if (bar_) {
            show_progress(done, total, nullptr);
            drawn_ = true;
        } else if (total != 0) {
            // One line per tenth reached: 350 of 1000 bytes gives 3 and prints "download 30%";
            // further calls up to 399 bytes print nothing.
            const unsigned tenth = unsigned(uint64_t(done) * 10 / total);
            if (tenth != last_tenth_) {
                last_tenth_ = tenth;
                std::printf("download %u%% (%u/%u bytes)\n", tenth * 10, unsigned(done),
                            unsigned(total));
                std::fflush(stdout);
            }
        }
        // Asks for a stop once a signal has come in. The handler only sets the flag, so the
        // download ends at its next call of this method or of KeepGoing.
        return !g_cancel;
    }
    bool KeepGoing() override { return !g_cancel; }
    // To be called after the download and before the report, so that the report starts on a line
    // of its own.
    void Finish() {
        if (bar_ && drawn_) std::fputc('\n', stderr);
    }

private:
    bool bar_;
    // True while a bar stands on the current line without a newline.
    bool drawn_ = false;
    // Starts at a value that no tenth can have, so the line for 0% is printed too.
    unsigned last_tenth_ = ~0u;
};

// The flash command's own exit statuses, next to the common ones of tool; scripts rely on them as
// the help text lists them.
constexpr int kExitImage = 3, kExitRefused = 4, kExitFlash = 5, kExitNoAnswer = 6,
              kExitCancelled = 7;

// Options gathered while main parses the command line: image controls how the file is read, run
// how the node is flashed, and dry_run makes main stop between the two.
struct FlashArgs {
    firmware::ImageOptions image;
    firmware::Options run;
    bool dry_run = false;
};

/* Reads the image before the interface is opened: bad input never
 * reaches the node. */
bool read_image(const char *file, const FlashArgs &a, firmware::Image &image) {
    std::string error;
    if (firmware::ReadImage(file, a.image, image, error)) return true;
    std::fprintf(stderr, "ferrule-sdo: image refused: %s\n", error.c_str());
    return false;
}

// Expects an image that read_image has accepted and an open interface. Turns the report's result
// into the exit status, after the report itself has been printed.
int cmd_flash(uint8_t node, const firmware::Image &image, const FlashArgs &a) {
    struct sigaction sa;
    // Clears sa_flags too: without SA_RESTART a blocking system call returns when the signal
    // arrives instead of going on waiting.
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    // Installed before the download starts: the default action would end the process in the middle
    // of it, without a report and without CANopenTerminate.
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    FlashListener listener(isatty(STDERR_FILENO));
    const firmware::Report report = firmware::Download(node, image, a.run, &listener);
    listener.Finish();
    std::fputs(firmware::ReportText(node, image, report).c_str(), stdout);
    switch (report.result) {
        case firmware::Result::Done: return kExitOk;
        // An image too large for the node has the same exit status as a refused step.
        case firmware::Result::TooLarge:
        case firmware::Result::Refused: return kExitRefused;
        case firmware::Result::FlashError: return kExitFlash;
        case firmware::Result::NoAnswer: return kExitNoAnswer;
        case firmware::Result::Cancelled: return kExitCancelled;
        // Leaves the switch for the general failure status. There is no default label, so a
        // compiler can warn about a result added later.
        case firmware::Result::Failed: break;
    }
    return kExitFailed;
}

// Node 0 is passed through and addresses all nodes. NMT commands are unconfirmed in CANopen, so
// success does not prove that a node has changed its state.
int cmd_nmt(const char *what, uint8_t node) {
    std::string w = what;
    int32_t ok;
    if (w == "start") ok = CANopenStartRemoteNode(node);
    else if (w == "stop") ok = CANopenStopRemoteNode(node);
    else if (w == "preop") ok = CANopenEnterPreOperationalState(node);
    else if (w == "reset") ok = CANopenResetNode(node);
    else if (w == "resetcomm") ok = CANopenResetCommunication(node);
    else {
        std::fprintf(stderr, "ferrule-sdo: unknown NMT command '%s'\n", what);
        return kExitUsage;
    }
    return ok ? kExitOk : failed("NMT");
}

} // namespace

// Works in a fixed order: options, argument count, node and entry numbers, then for flash the
// image, and the interface last. A wrong command line or a bad image therefore ends the run before
// the bus is opened. From CANopenInitialize on there is one way out, through CANopenTerminate.
int main(int argc, char **argv) {
    // Wide types because number stores unsigned long long; the limits given to it below make the
    // later narrowing casts lossless. 16u << 20 is 16777216 bytes.
    unsigned long long baud = 3, timeout = 500, max_size = 16u << 20;
    bool segmented = false;
    dcf::WriteOptions dcf_options;
    FlashArgs flash;
    ConfigureArgs configure;
    int i = 1;
    // Options end at the first argument without a dash, and what follows belongs to the command.
    // That is why a negative value works in "write 5 0x2000 0 i8 -3".
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(usage, stdout);
            return kExitOk;
        }
        if (a == "--segmented") {
            segmented = true;
            continue;
        }
        // One assignment through a reference chosen by name. The store flag serves configure as
        // well, which copies it further down.
        if (a == "--defaults" || a == "--store" || a == "--reset") {
            (a == "--defaults" ? dcf_options.defaults
             : a == "--store"  ? dcf_options.store
                               : dcf_options.reset) = true;
            continue;
        }
        if (a == "--start") {
            configure.start = true;
            continue;
        }
        if (a == "--dry-run") {
            flash.dry_run = true;
            continue;
        }
        if (a == "--version") return tool::print_version("ferrule-sdo");
        // Options without a value have been handled above and have left this round; the code from
        // here on may take the next argument.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "ferrule-sdo: %s needs a value\n", a.c_str());
            return kExitUsage;
        }
        const char *v = argv[++i];
        if (a == "--bus") {
            // Takes effect because the interface is opened only after all options have been read.
            tool::use_bus(v);
        } else if (a == "--baud") {
            if (!number(v, 8, baud)) {
                std::fprintf(stderr, "ferrule-sdo: invalid baud-rate index '%s'\n", v);
                return kExitUsage;
            }
        } else if (a == "--max-size") {
            // Limited to 32 bits because cmd_upload hands the size to the block service as
            // uint32_t.
            if (!number(v, 0xFFFFFFFFull, max_size)) {
                std::fprintf(stderr, "ferrule-sdo: invalid size '%s'\n", v);
                return kExitUsage;
            }
        } else if (a == "--jobs") {
            unsigned long long n;
            // 0 is refused here although ConfigureArgs uses it for "all": leaving the option out
            // is the way to get that.
            if (!number(v, 127, n) || n < 1) {
                std::fprintf(stderr, "ferrule-sdo: invalid job count '%s' (1..127)\n", v);
                return kExitUsage;
            }
            configure.jobs = unsigned(n);
        } else if (a == "--program") {
            unsigned long long n;
            if (!number(v, 254, n) || n < 1) {
                std::fprintf(stderr, "ferrule-sdo: invalid program number '%s' (1..254)\n", v);
                return kExitUsage;
            }
            flash.run.program = uint8_t(n);
        } else if (a == "--fill") {
            unsigned long long n;
            if (!number(v, 0xFF, n)) {
                std::fprintf(stderr, "ferrule-sdo: invalid fill byte '%s'\n", v);
                return kExitUsage;
            }
            flash.image.fill = uint8_t(n);
        } else if (a == "--format") {
            const std::string f = v;
            if (f != "raw" && f != "hex") {
                std::fprintf(stderr, "ferrule-sdo: invalid image format '%s' (raw, hex)\n", v);
                return kExitUsage;
            }
            flash.image.format = f == "raw" ? firmware::ImageFormat::Raw : firmware::ImageFormat::Hex;
        } else if (a == "--flash-timeout" || a == "--boot-timeout") {
            unsigned long long n;
            // At least 1 ms and at most 3600000 ms, which is one hour.
            if (!number(v, 3600000, n) || n < 1) {
                std::fprintf(stderr, "ferrule-sdo: invalid time-out '%s'\n", v);
                return kExitUsage;
            }
            (a == "--flash-timeout" ? flash.run.flashTimeoutMs : flash.run.bootTimeoutMs) =
                uint32_t(n);
        } else if (a == "--timeout") {
            // CANopenSetSDOTimeout takes a uint16_t, hence the limit of 65535.
            if (!number(v, 65535, timeout)) {
                std::fprintf(stderr, "ferrule-sdo: invalid time-out '%s'\n", v);
                return kExitUsage;
            }
        } else {
            std::fprintf(stderr, "ferrule-sdo: unknown option '%s' (see --help)\n", a.c_str());
            return kExitUsage;
        }
    }
    int rest = argc - i;
    if (rest < 1) {
        std::fputs(usage, stderr);
        return kExitUsage;
    }
    // From here args[0] is the first argument after the command, and nargs counts these arguments.
    std::string cmd = argv[i];
    char **args = argv + i + 1;
    int nargs = rest - 1;
    Target t{};
    unsigned long long node = 0;
    // Must come before any use of args: the code below indexes it by command without checking the
    // count again.
    bool ok_args = (cmd == "read" && (nargs == 3 || nargs == 4)) ||
                   (cmd == "write" && nargs == 5) || (cmd == "identity" && nargs == 1) ||
                   ((cmd == "upload" || cmd == "download") && nargs == 4) ||
                   (cmd == "nmt" && nargs == 2) || ((cmd == "write-dcf" || cmd == "write-concise") && nargs == 2) ||
                   (cmd == "save-dcf" && nargs == 3) || (cmd == "flash" && nargs == 2) ||
                   (cmd == "configure" && nargs == 1);
    if (!ok_args) {
        std::fprintf(stderr, "ferrule-sdo: wrong command or arguments (see --help)\n");
        return kExitUsage;
    }
    if ((cmd == "read" || cmd == "write" || cmd == "upload" || cmd == "download") &&
        !parse_target(args, t))
        return kExitUsage;
    // These commands have the node as their first argument and work on a single one, so 0 is
    // refused.
    if ((cmd == "identity" || cmd == "write-dcf" || cmd == "write-concise" || cmd == "save-dcf" ||
         cmd == "flash") &&
        (!number(args[0], 127, node) || node < 1)) {
        std::fprintf(stderr, "ferrule-sdo: invalid node-id '%s' (1..127)\n", args[0]);
        return kExitUsage;
    }
    // The nmt command has its node in second place, behind the action, and accepts 0.
    if (cmd == "nmt" && !number(args[1], 127, node)) {
        std::fprintf(stderr, "ferrule-sdo: invalid node-id '%s' (0..127)\n", args[1]);
        return kExitUsage;
    }
    // Leaves before CANopenInitialize: each worker process opens a master of its own, and this
    // process should not hold one when it forks them.
    if (cmd == "configure") {
        configure.project = args[0];
        configure.baud = uint8_t(baud);
        configure.timeout_ms = uint16_t(timeout);
        configure.store = dcf_options.store;
        return run_configure(configure);
    }
    firmware::Image image;
    if (cmd == "flash") {
        flash.image.maxSize = size_t(max_size);
        // The image has its own exit status, 3, which tells a script that the node was not
        // touched.
        if (!read_image(args[1], flash, image)) return kExitImage;
        // The plan needs only the image and the options, so a dry run works without an interface.
        if (flash.dry_run) {
            std::fputs(firmware::PlanText(uint8_t(node), image, flash.run).c_str(), stdout);
            return kExitOk;
        }
    }
    if (!CANopenInitialize(CANOPEN_LIB_PEAKBASIC, kBoardPcanUsb, nullptr, uint8_t(baud))) {
        // Called for its message only. It has to come before the probe, since it prints the error
        // of the initialisation that just failed.
        failed("cannot open the CAN interface");
        // The vendor library keeps the transport's reason to itself: the
        // transport says it (a missing interface, a refused name).
        int err = 0;
        // When the probe does open, there is no reason to print, and the port is closed again at
        // once.
        if (fcan_port *probe = fcan_open(nullptr, &err)) fcan_close(probe);
        else std::fprintf(stderr, "ferrule-sdo: %s\n", fcan_last_error());
        return kExitFailed;
    }
    // Set after the initialisation and before the first service, so it holds for every SDO of the
    // command.
    CANopenSetSDOTimeout(uint16_t(timeout), nullptr);
    int r;
    // The type is optional for read: with three arguments an empty one is passed, which lets
    // print_value choose the form.
    if (cmd == "read") r = cmd_read(t, nargs == 4 ? args[3] : "");
    else if (cmd == "write") r = cmd_write(t, args[3], args[4]);
    else if (cmd == "upload") r = cmd_upload(t, args[3], segmented, size_t(max_size));
    else if (cmd == "download") r = cmd_download(t, args[3], segmented);
    else if (cmd == "identity") r = cmd_identity(uint8_t(node));
    else if (cmd == "write-dcf" || cmd == "save-dcf" || cmd == "write-concise")
        r = cmd_dcf(cmd, uint8_t(node), args, dcf_options);
    else if (cmd == "flash") r = cmd_flash(uint8_t(node), image, flash);
    else r = cmd_nmt(args[0], uint8_t(node));
    // The commands hand back a status instead of exiting, so the interface is closed after
    // failures too.
    CANopenTerminate();
    return r;
}
