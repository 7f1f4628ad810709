/*
 * Turns the command line into a list with one fully numbered configuration per simulated node, and
 * holds the help text. A single pass from left to right writes node options into a set of defaults
 * until the first FILE, and from then on into the node of the latest FILE. Afterwards node-id
 * ranges are expanded, explicitly given ids are checked for duplicates, and the remaining nodes
 * get the lowest free ids. That order matters, since free ids can be told only once every explicit
 * id is known. The first error ends the work with a message in err.
 */
#include "tools/devsim/options.h"

#include "tools/tool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

namespace devsim {

// Defaults and ranges are written out by hand here, while parse_options enforces its limits
// separately, so a changed limit has to be changed in both places.
const char *help_text() {
    return "Usage: ferrule-devsim [--bus TRANSPORT] [OPTIONS] FILE [NODE-OPTIONS] [FILE "
           "[NODE-OPTIONS]]...\n"
           "\n"
           "Simulates CANopen slave devices on a CAN transport.  Each FILE (EDS, DCF,\n"
           "object list, CiA 311 XDD/XDC or XML device description) starts one node;\n"
           "the node options after a FILE apply to that node, node options before the\n"
           "first FILE apply to every node.  The simulator runs until it is interrupted\n"
           "(SIGINT/SIGTERM).\n"
           "\n"
           "Program options:\n"
           "  --bus TRANSPORT        vbus:NAME or socketcan:IF (default: $FERRULE_CAN_TRANSPORT,\n"
           "                         else vbus:default)\n"
           "  --trace                write every frame sent and received to standard error\n"
           "  --quiet                print nothing but errors\n"
           "  -n, --node FILE        same as FILE\n"
           "  -h, --help             this text\n"
           "  --version              the program's version\n"
           "\n"
           "Node options:\n"
           "  --id N                 node-id 1..127 (default: the lowest free one)\n"
           "  --id A-B               nodes A to B from the same FILE; the LSS serial number\n"
           "                         grows by one from node to node\n"
           "  --unconfigured         start without a node-id: the node answers only LSS and\n"
           "                         LMT until it is given one, then boots\n"
           "  --baud INDEX           baud-rate index 0..8 the node starts with (default 3);\n"
           "                         on the virtual bus it hears only that rate, and an\n"
           "                         activated LSS/LMT bit timing moves it to another\n"
           "  --vendor N, --product N, --revision N, --serial N\n"
           "                         LSS address (default: object 1018h of FILE); also\n"
           "                         shown in 1018h\n"
           "  --lmt-manufacturer NAME, --lmt-product NAME\n"
           "                         LMT names, 7 characters, padded with spaces (default:\n"
           "                         LMT_ManufacturerName/LMT_ProductName of FILE, else the\n"
           "                         vendor and product names)\n"
           "  --lmt-serial DIGITS    LMT serial number, up to 14 decimal digits (default: the\n"
           "                         LSS serial number)\n"
           "  --heartbeat MS         heartbeat producer time (default: 1017h of FILE)\n"
           "  --operational          enter OPERATIONAL by itself after the boot-up\n"
           "  --no-store             LSS/LMT store configuration answers \"not supported\"\n"
           "  --sdo-timeout MS       abort a stalled segmented or block transfer after MS\n"
           "                         (default 1000)\n"
           "  --block-size N         segments per sub-block the node asks for in block\n"
           "                         downloads, 1..127 (default 127)\n"
           "\n"
           "Boot loader (node options; program download into 1F50h, see docs/firmware.md):\n"
           "  --boot-loader FILE     add 1F50h, 1F51h, 1F56h and 1F57h for program 1 and keep\n"
           "                         the image in FILE (FILE.valid marks it complete); the\n"
           "                         node runs its program when FILE holds a complete image,\n"
           "                         else it stays in its boot loader.  With a range of\n"
           "                         node-ids each node uses FILE.ID\n"
           "  --erase-time MS        clearing the flash takes MS (default 0)\n"
           "  --write-time MS        writing takes MS per KiB of image (default 0)\n"
           "  --flash-size BYTES     largest image taken (default 1048576)\n"
           "  --no-block             refuse block downloads of 1F50h (segmented only)\n"
           "  --refuse-clear         fault: \"clear\" is refused (abort 08000020h)\n"
           "  --flash-error          fault: writing ends with flash status \"write error\"\n"
           "  --power-loss-at BYTES  fault: the simulator dies (SIGKILL) once a download\n"
           "                         has brought BYTES, leaving the part in FILE\n"
           "\n"
           "Fault injection (node options):\n"
           "  --delay MS             send every SDO, LSS and LMT answer MS late\n"
           "  --no-answer            never answer SDO requests\n"
           "  --drop-every N         leave every N-th SDO answer out\n"
           "  --wrong-toggle         answer segments with the wrong toggle bit\n"
           "  --wrong-command        answer SDO requests with a wrong command specifier\n"
           "  --spurious-period MS   send a stray frame on 580h+node-id every MS\n"
           "  --spurious-before N    send N stray frames on 580h+node-id (another index)\n"
           "                         before each answer to an initiate request\n"
           "  --silent-after MS      send nothing at all from MS after the start on\n"
           "  --emergency MS:CODE    send an emergency with error CODE (e.g. 0x4210) MS\n"
           "                         after the start (later when the node is STOPPED)\n"
           "  --block-lose-segment SEQ\n"
           "                         in every block transfer, segment SEQ of the first\n"
           "                         sub-block is lost once (not taken, or not sent)\n"
           "  --block-bad-crc        block transfers: the CRC never matches (downloads are\n"
           "                         aborted with 05040004h, uploads end with a wrong CRC)\n"
           "\n"
           "When all nodes are running the program prints \"ready\" on standard output.\n"
           "Numbers may be decimal, octal (0...) or hexadecimal (0x...).\n"
           "\n"
           "Exit status: 0 after an interrupt, 1 a file or the transport failed, 2 wrong\n"
           "command line.\n";
}

namespace {

// Takes an upper bound only; where 0 is not allowed, the caller tests for it after the call.
bool number(const char *s, unsigned long long max, unsigned long long &v) {
    return tool::parse_unsigned(s, max, v);
}

} // namespace

// Returns false with err set on the first bad argument, and opt may then be partly filled. Nodes
// are appended to opt.nodes, so the caller should pass it empty. Options are handled in order, so
// an unknown option still fails after --help.
bool parse_options(int argc, const char *const *argv, Options &opt, std::string &err) {
    // Copied into each node when its FILE is met. Once a FILE has been seen, cfg() no longer
    // returns this object, so it stays as it was before the first FILE.
    NodeConfig defaults;
    // Points into opt.nodes, whose elements may move when it grows; it is therefore set anew after
    // each push_back. cfg() looks at it on every call and so follows the change.
    NodeArgs *cur = nullptr;
    auto cfg = [&]() -> NodeConfig & { return cur ? cur->cfg : defaults; };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument whatever it looks like: "--lmt-product --trace" makes "--trace"
        // the name. Advancing i here keeps the main loop from reading the argument a second time
        // as an option.
        auto value = [&](const char *what) -> const char * {
            if (i + 1 >= argc) {
                err = a + ": " + what + " missing";
                return nullptr;
            }
            return argv[++i];
        };
        // Sets err itself both for a missing and for an invalid number, so most callers just
        // return false.
        auto num = [&](unsigned long long max, unsigned long long &v) -> bool {
            const char *s = value("number");
            if (!s) return false;
            if (!number(s, max, v)) {
                err = a + ": invalid number '" + s + "'";
                return false;
            }
            return true;
        };
        unsigned long long v = 0;
        if (a == "-h" || a == "--help") opt.help = true;
        else if (a == "--version") opt.version = true;
        else if (a == "--trace") opt.trace = true;
        else if (a == "--quiet") opt.quiet = true;
        else if (a == "--bus") {
            const char *s = value("transport");
            if (!s) return false;
            opt.bus = s;
        } else if (a == "-n" || a == "--node" || (a.size() && a[0] != '-')) {
            // A bare argument is the file name itself, while -n and --node fetch the next one.
            // That form also takes a file whose name begins with a dash, which would otherwise be
            // read as an option.
            const char *file = a[0] == '-' ? value("file") : argv[i];
            if (!file) return false;
            // The node starts without an id; false and 0 make the last pass below pick one unless
            // --id or --unconfigured follows.
            opt.nodes.push_back(NodeArgs{file, defaults, false, 0});
            cur = &opt.nodes.back();
        } else if (a == "--id") {
            const char *s = value("node-id");
            if (!s) return false;
            std::string t = s;
            // The search starts at the second character, so a leading minus is not taken for the
            // range separator. "5-9" splits at position 1 into 5 and 9, while "-5" goes to the
            // number parser whole.
            size_t dash = t.find('-', 1);
            unsigned long long lo, hi;
            // For a single id the comma expression copies lo to hi and yields false, so a
            // successful parse does not count as an error. Both ends are set whenever the checks
            // below are reached.
            if (dash == std::string::npos ? !number(s, 127, lo) || (hi = lo, false)
                                          : !number(t.substr(0, dash).c_str(), 127, lo) ||
                                                !number(t.substr(dash + 1).c_str(), 127, hi)) {
                err = "--id: invalid node-id '" + t + "'";
                return false;
            }
            // The parser has already refused values above 127; what is left to catch here is 0 and
            // a reversed range such as "9-5".
            if (lo < 1 || hi < lo) {
                err = "--id: node-ids must lie in 1..127 ('" + t + "')";
                return false;
            }
            // Not accepted as a default, because every node would then start from the same id.
            if (!cur) {
                err = "--id must follow a FILE";
                return false;
            }
            cur->cfg.node_id = uint8_t(lo);
            cur->id_given = true;
            // For a single id this equals node_id, and the expansion below leaves such a node
            // alone.
            cur->id_last = int(hi);
        } else if (a == "--unconfigured") {
            if (!cur) {
                err = "--unconfigured must follow a FILE";
                return false;
            }
            // id_given is set although there is no id, which keeps the last pass from assigning a
            // free one. This branch and --id set the same three fields, so the later of the two
            // options wins.
            cur->cfg.node_id = NO_NODE_ID;
            cur->id_given = true;
            cur->id_last = 0;
        } else if (a == "--baud") {
            if (!num(8, v)) return false;
            cfg().bit_timing = uint8_t(v);
        } else if (a == "--vendor") {
            if (!num(0xFFFFFFFFull, v)) return false;
            // The flag is what tells a given 0 from an option that was not used; the three
            // identity options below work the same way.
            cfg().vendor = uint32_t(v), cfg().has_vendor = true;
        } else if (a == "--product") {
            if (!num(0xFFFFFFFFull, v)) return false;
            cfg().product = uint32_t(v), cfg().has_product = true;
        } else if (a == "--revision") {
            if (!num(0xFFFFFFFFull, v)) return false;
            cfg().revision = uint32_t(v), cfg().has_revision = true;
        } else if (a == "--serial") {
            if (!num(0xFFFFFFFFull, v)) return false;
            cfg().serial = uint32_t(v), cfg().has_serial = true;
        } else if (a == "--lmt-manufacturer" || a == "--lmt-product") {
            const char *s = value("name");
            if (!s) return false;
            // Only the upper length is checked. A shorter name is stored as typed, without
            // padding.
            if (std::strlen(s) > 7) {
                err = a + ": at most 7 characters";
                return false;
            }
            (a == "--lmt-product" ? cfg().lmt_product : cfg().lmt_manufacturer) = s;
        } else if (a == "--lmt-serial") {
            const char *s = value("serial number");
            if (!s) return false;
            size_t n = std::strlen(s);
            // strspn counts the leading digits, so any other character makes the count differ from
            // n; hexadecimal is refused here, unlike in the numeric options. The number stays
            // text, which keeps leading zeros and leaves room for 14 digits, more than 32 bits
            // hold.
            if (n == 0 || n > 14 || std::strspn(s, "0123456789") != n) {
                err = "--lmt-serial: 1 to 14 decimal digits";
                return false;
            }
            cfg().lmt_serial = s;
        } else if (a == "--heartbeat") {
            if (!num(0xFFFF, v)) return false;
            cfg().heartbeat_ms = int32_t(v);
        } else if (a == "--operational") cfg().auto_start = true;
        else if (a == "--no-store") cfg().store_supported = false;
        else if (a == "--sdo-timeout") {
            if (!num(3600000, v)) return false;
            cfg().sdo_timeout_ms = uint32_t(v);
        } else if (a == "--delay") {
            if (!num(3600000, v)) return false;
            cfg().faults.answer_delay_ms = uint32_t(v);
        } else if (a == "--no-answer") cfg().faults.no_answer = true;
        else if (a == "--drop-every") {
            if (!num(0xFFFFFFFFull, v)) return false;
            cfg().faults.drop_every = uint32_t(v);
        } else if (a == "--wrong-toggle") cfg().faults.wrong_toggle = true;
        else if (a == "--wrong-command") cfg().faults.wrong_command = true;
        else if (a == "--spurious-period") {
            if (!num(3600000, v)) return false;
            cfg().faults.spurious_period_ms = uint32_t(v);
        } else if (a == "--spurious-before") {
            if (!num(1000, v)) return false;
            cfg().faults.spurious_before = uint32_t(v);
        } else if (a == "--emergency") {
            const char *s = value("MS:CODE");
            if (!s) return false;
            const char *colon = std::strchr(s, ':');
            unsigned long long after = 0, code = 0;
            // The part before the colon is copied to get a terminated string; the part after it
            // already ends with the argument. "300:0x4210" gives after = 300 and code = 0x4210.
            // The null test must come first, since both later operands use colon.
            if (colon == nullptr || !number(std::string(s, colon).c_str(), 0x7FFFFFFF, after) ||
                !number(colon + 1, 0xFFFF, code)) {
                err = "--emergency: MS:CODE, e.g. 300:0x4210";
                return false;
            }
            cfg().faults.emergency_after_ms = int64_t(after);
            cfg().faults.emergency_code = uint16_t(code);
        } else if (a == "--block-size") {
            // 0 passes num and is refused by the second test. The message replaces the one num may
            // have set, so a missing value is reported with this text too.
            if (!num(CO_SDO_BLK_SIZE_MAX, v) || v < 1) {
                err = "--block-size: 1 to 127";
                return false;
            }
            cfg().block_size = uint8_t(v);
        } else if (a == "--block-lose-segment") {
            if (!num(CO_SDO_BLK_SIZE_MAX, v) || v < 1) {
                err = "--block-lose-segment: a seqno 1 to 127";
                return false;
            }
            cfg().faults.block_lose_segment = uint8_t(v);
        } else if (a == "--block-bad-crc") cfg().faults.block_bad_crc = true;
        else if (a == "--boot-loader") {
            const char *s = value("file");
            if (!s) return false;
            // An empty image_file stands for no boot loader in the range expansion below, so an
            // empty name must not get through.
            if (!*s) {
                err = "--boot-loader: empty file name";
                return false;
            }
            cfg().boot.image_file = s;
        } else if (a == "--erase-time") {
            if (!num(3600000, v)) return false;
            cfg().boot.erase_ms = uint32_t(v);
        } else if (a == "--write-time") {
            if (!num(3600000, v)) return false;
            cfg().boot.write_ms_per_kib = uint32_t(v);
        } else if (a == "--flash-size") {
            // Bounded by the longest DOMAIN value the dictionary takes, 16 << 20 = 16777216 bytes,
            // as an image is downloaded into such an entry.
            if (!num(Dictionary::max_domain, v)) return false;
            cfg().boot.flash_size = size_t(v);
        } else if (a == "--no-block") cfg().boot.no_block = true;
        else if (a == "--refuse-clear") cfg().boot.refuse_clear = true;
        else if (a == "--flash-error") cfg().boot.flash_error = true;
        else if (a == "--power-loss-at") {
            if (!num(Dictionary::max_domain, v)) return false;
            cfg().boot.power_loss_at = int64_t(v);
        }
        else if (a == "--silent-after") {
            if (!num(0x7FFFFFFF, v)) return false;
            cfg().faults.silent_after_ms = int64_t(v);
        } else {
            // An empty argument ends here as well, because the FILE branch asks for at least one
            // character.
            err = "unknown option '" + a + "' (see --help)";
            return false;
        }
    }
    // Leaves before the check for a FILE, so --help works alone. Any nodes collected so far stay
    // unexpanded and may lack an id.
    if (opt.help || opt.version) return true;
    if (opt.nodes.empty()) {
        err = "no device description FILE given (see --help)";
        return false;
    }
    /* Expand ranges, then give the nodes without a node-id the free ones. */
    std::vector<NodeArgs> out;
    for (auto &n : opt.nodes) {
        // Just real ranges pass: a node without an id, an unconfigured one and a single id are
        // copied unchanged in the else branch.
        if (n.id_given && n.cfg.node_id != NO_NODE_ID && n.id_last > n.cfg.node_id) {
            for (int id = n.cfg.node_id; id <= n.id_last; ++id) {
                NodeArgs c = n;
                c.cfg.node_id = uint8_t(id);
                c.id_last = 0;
                // The distance from the first id of the range. With "--id 5-7" and the image file
                // "img", the nodes 5, 6 and 7 get offsets 0, 1 and 2 and the files img.5, img.6
                // and img.7, so that no two of them share an image.
                c.cfg.serial_offset = uint32_t(id - n.cfg.node_id);
                if (!c.cfg.boot.image_file.empty())
                    c.cfg.boot.image_file += "." + std::to_string(id);
                out.push_back(c);
            }
        } else {
            out.push_back(n);
        }
    }
    // Filled with all explicit ids before any free one is handed out. For "a.eds b.eds --id 1" the
    // second node keeps 1 and the first gets 2; a single pass would give 1 to the first and then
    // report a clash.
    std::set<int> used;
    for (auto &n : out)
        if (n.id_given && n.cfg.node_id != NO_NODE_ID) {
            // insert reports false when the id was already there, which also finds overlaps
            // between ranges, such as 3-6 and 5. Unconfigured nodes are left out, so there may be
            // several.
            if (!used.insert(n.cfg.node_id).second) {
                err = "node-id " + std::to_string(n.cfg.node_id) + " given twice";
                return false;
            }
        }
    for (auto &n : out)
        if (!n.id_given) {
            // The search starts from 1 for each node and so fills gaps: with 1 and 3 taken, the
            // next nodes get 2 and 4.
            int id = 1;
            while (used.count(id)) ++id;
            // Reached when 1 to 127 are all taken. Unconfigured nodes hold no id and do not count
            // towards this.
            if (id > 127) {
                err = "more than 127 nodes";
                return false;
            }
            used.insert(id);
            n.cfg.node_id = uint8_t(id);
            n.id_given = true;
        }
    // Replaces the list with one element per node, in command-line order with ranges spread out in
    // place. cur is no longer valid after this.
    opt.nodes = std::move(out);
    return true;
}

} // namespace devsim
