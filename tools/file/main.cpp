// ferrule-file: checks, prints and converts CANopen device description files
// (EDS, DCF, ".cop" object lists, XML device descriptions, CiA 311 XDD/XDC)
// from the command line.
//
//   ferrule-file check [--tolerant] FILE...  exit 0 when every file reads
//   ferrule-file dump [--json] FILE    the whole model as text or JSON
//   ferrule-file convert [--to F] IN OUT  writes OUT in format F or its extension's
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/files/CANopenReader.h"
#include "app/online/ConciseDcf.h"
#include "platform/save_file.h"
#include "app/files/XddDescription.h"
#include "app/model/CANopen.h"
#include "app/model/TextCompare.h"
#include "tools/file/ModelDump.h"
#include "tools/tool.h"

namespace {

using tool::kExitFailed;
using tool::kExitOk;
using tool::kExitUsage;

// Help goes to the stream the caller picks: main passes stdout when help was asked for, and the
// wrong-command-line paths pass stderr, which keeps the text out of redirected output.
void Usage(std::FILE *f) {
    std::fputs(
        "Usage: ferrule-file check [--tolerant] FILE...\n"
        "       ferrule-file dump [--json] FILE\n"
        "       ferrule-file convert [--to eds|xml|xdd|xdc|html] IN OUT\n"
        "       ferrule-file convert --to concise [--node N] [--defaults] IN.dcf OUT\n"
        "\n"
        "Reads CANopen device descriptions: .eds, .dcf, .cop (object list), .xdd,\n"
        "  .xpd and .xdc (CiA 311 XML); any other extension is read as ferrule's own\n"
        "  XML device description.\n"
        "  check    reads each FILE; prints FILE:LINE: RULE for the first line that\n"
        "           breaks the format, exit status 1 if any file fails; --tolerant\n"
        "           also reads EDS/DCF files as other tools write them ('#' comment\n"
        "           lines and sections such as [enum:...] are skipped) and prints\n"
        "           FILE:LINE: warning: ... for each line skipped\n"
        "  dump     prints every field of the description, one per line, or as JSON\n"
        "  convert  writes IN to OUT; --to or else OUT's extension chooses the format:\n"
        "           .eds, .xml (XML device description), .xdd, .xdc (CiA 311, the XDC\n"
        "           with the configured values) or .htm/.html (web page); a concise\n"
        "           DCF (IN named .cdcf) becomes a DCF\n"
        "           --to concise: the DCF's values as a concise DCF (1F22h), $NODEID\n"
        "           as N (default: the DCF's [DeviceComissioning] NodeID); --defaults\n"
        "           takes DefaultValue where there is no ParameterValue\n"
        "  dump of a .cdcf file lists its entries\n"
        "\n"
        "Options:\n"
        "  -h, --help   this text\n"
        "  --version    the program's version\n"
        "\n"
        "Exit status: 0 success, 1 a file failed, 2 wrong command line.\n",
        f);
}

// Reads a description; on failure prints "FILE:LINE: RULE" (or "FILE: RULE"
// when no line is to blame) to stderr.
bool Load(const std::string &path, CCANopen &root, bool tolerant = false) {
    std::size_t line = 0;
    std::string rule;
    std::vector<CCANopenReader::Warning> tolerated;
    // The warnings pointer doubles as the switch: null asks for the strict reading, a real vector
    // for the tolerant one with the skipped lines collected in it.
    const bool ok = ReadDescriptionFile(path, root, &line, &rule, tolerant ? &tolerated : nullptr);
    // Warnings come out before the result is looked at, so a file that still fails also shows
    // which lines were skipped. After a strict reading the vector is empty and nothing is printed.
    for (const CCANopenReader::Warning &w : tolerated)
        std::fprintf(stderr, "%s:%zu: warning: %s\n", path.c_str(), w.line, w.text.c_str());
    if (ok) return true;
    std::fprintf(stderr, "%s\n", ReadFailureText(path, line, rule).c_str());
    return false;
}

// False, with a message, when the standard output could not take
// everything (a full disk, a closed pipe).
bool OutputWritten() {
    // stdout is buffered, so a failed write may first show at the flush, while ferror remembers a
    // failure from an earlier write. This has to run after a command's last output.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "ferrule-file: writing the output failed: %s\n", std::strerror(errno));
    return false;
}

// Each file gets a fresh model, and a failing one does not end the loop, so one run reports on all
// of them. The status moves only from ok to failed: with a good file after a bad one the result is
// still 1.
int Check(int argc, char **argv) {
    // The option counts only as the first argument; further along the same word is taken as a file
    // name.
    const bool tolerant = argc > 0 && std::strcmp(argv[0], "--tolerant") == 0;
    if (tolerant) --argc, ++argv;
    if (argc < 1) {
        Usage(stderr);
        return kExitUsage;
    }
    int status = kExitOk;
    for (int i = 0; i < argc; ++i) {
        CCANopen root;
        if (!Load(argv[i], root, tolerant)) {
            status = kExitFailed;
            continue;
        }
        int entries = 0;
        for (const CCANopenObject &o : root.Objects()) entries += o.EntryCount();
        std::printf("%s: ok, %d objects, %d entries\n", argv[i], root.ObjectCount(), entries);
    }
    // Output that was lost turns even a run of good files into a failure, because the caller did
    // not get the full report.
    return OutputWritten() ? status : kExitFailed;
}

// Lower-casing the extension first makes a name ending in .CDCF match as well.
bool IsConcise(const std::string &path) { return LowerAscii(FileExtension(path)) == ".cdcf"; }

// Writes `bytes` to `path` through a temporary file; a message on failure.
bool Save(const std::string &path, const std::string &bytes) {
    plat::SaveFile save(path);
    // The order of the tests matters: nothing is written without an open file, and Commit is
    // reached only when fwrite took every byte, so a short write is not committed. Empty content
    // passes, as 0 equals 0.
    if (save.file() != nullptr &&
        std::fwrite(bytes.data(), 1, bytes.size(), save.file()) == bytes.size() && save.Commit())
        return true;
    std::fprintf(stderr, "ferrule-file: cannot write '%s': %s\n", path.c_str(),
                 errno == EINVAL ? "not a regular file" : std::strerror(errno));
    return false;
}

// Text dump of a concise DCF. It lists the entries directly and builds no CCANopen model, so
// neither Load nor the model walk is involved.
int DumpConcise(const std::string &file) {
    std::vector<concise::Entry> entries;
    std::string error;
    if (!concise::ReadFile(file, entries, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitFailed;
    }
    std::fputs(concise::ListText(entries).c_str(), stdout);
    return OutputWritten() ? kExitOk : kExitFailed;
}

// DCF -> concise DCF, and back.
int ConvertConcise(bool toConcise, unsigned node, bool defaults, const std::string &in,
                   const std::string &out) {
    std::vector<concise::Entry> entries;
    std::string error;
    if (toConcise) {
        std::vector<dcf::ReportLine> skipped;
        // Convert lets through at most 127, so the cast to uint8_t loses nothing. A node of 0
        // means that no --node was given.
        if (!concise::FromDcf(in, uint8_t(node), defaults, entries, skipped, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return kExitFailed;
        }
        // Entries left out are reported one by one on stderr but do not fail the conversion; from
        // here on the exit status depends on the save alone.
        for (const dcf::ReportLine &l : skipped)
            std::fprintf(stderr, "%s: %04Xsub%X %s: left out (%s)\n", in.c_str(), l.index, l.sub,
                         l.name.c_str(), l.text.c_str());
        // The encoded form is binary. Copying it by iterator range keeps zero bytes, and Save
        // writes by size, not up to a terminator.
        const std::vector<uint8_t> bytes = concise::Encode(entries);
        return Save(out, std::string(bytes.begin(), bytes.end())) ? kExitOk : kExitFailed;
    }
    if (!concise::ReadFile(in, entries, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitFailed;
    }
    // Only the file name of OUT is passed on: out/x.dcf gives x.dcf. Without a slash find_last_of
    // returns npos, and npos + 1 wraps to 0, so the whole name is kept.
    return Save(out, concise::ToDcfText(entries, out.substr(out.find_last_of('/') + 1))) ? kExitOk : kExitFailed;
}

int Dump(int argc, char **argv) {
    bool json = false;
    const char *file = nullptr;
    // A second file name clears file and sets argc to -1, which ends the loop at its next test and
    // makes the check below print the usage.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) json = true;
        else if (!file) file = argv[i];
        else file = nullptr, argc = -1;
    }
    if (!file || argc < 0) {
        Usage(stderr);
        return kExitUsage;
    }
    if (!json && IsConcise(file)) return DumpConcise(file);
    CCANopen root;
    if (!Load(file, root)) return kExitFailed;
    if (json) DumpModelJson(root, stdout);
    else DumpModelText(root, stdout);
    return OutputWritten() ? kExitOk : kExitFailed;
}

int Convert(int argc, char **argv) {
    bool toConcise = false, defaults = false;
    unsigned long long node = 0;
    std::string to;
    std::vector<std::string> files;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // An option whose value is missing does not match here and falls through to the bad-option
        // branch, since it starts with a dash.
        if (a == "--to" && i + 1 < argc) {
            to = LowerAscii(argv[++i]);
            if (to == "concise") {
                // concise is a mode and not an output extension, so it is kept in its own flag and
                // the format name is emptied.
                toConcise = true;
                to.clear();
            }
        } else if (a == "--node" && i + 1 < argc && tool::parse_unsigned(argv[i + 1], 127, node) &&
                   node >= 1) {
            // Reached only with a value of 1 to 127, which is skipped here. With --node 0 or
            // --node 200 the condition fails and --node itself is reported as a bad option.
            ++i;
        } else if (a == "--defaults") {
            defaults = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "ferrule-file: convert: bad option '%s'\n", a.c_str());
            return kExitUsage;
        } else {
            // A lone dash also lands here as a file name, because the option test asks for more
            // than one character.
            files.push_back(a);
        }
    }
    if (files.size() != 2) {
        Usage(stderr);
        return kExitUsage;
    }
    const std::string in = files[0], out = files[1];
    // Decided before the output format: a .cdcf input takes this route whatever extension OUT has.
    if (toConcise || IsConcise(in)) return ConvertConcise(toConcise, unsigned(node), defaults, in, out);
    // --to wins over the name of OUT. The added dot brings both sources to one form: --to xdd and
    // an OUT named A.XDD both give .xdd.
    const std::string ext = to.empty() ? LowerAscii(FileExtension(out)) : "." + to;
    CCANopen root;
    bool written;
    // Cleared so that a value left by some earlier call is not printed as the reason for a failed
    // write.
    errno = 0;
    if (ext == ".eds") {
        // Each branch loads IN only once its format is recognised, so an unknown format is
        // reported without reading the input.
        if (!Load(in, root)) return kExitFailed;
        written = root.WriteEds(out);
    } else if (ext == ".xdd" || ext == ".xdc") {
        if (!Load(in, root)) return kExitFailed;
        written = WriteXdd(root, out, ext == ".xdc");
    } else if (ext == ".xml" || ext == ".htm" || ext == ".html") {
        // ---- XML device description and HTML output: the XML writers ----
        if (!Load(in, root)) return kExitFailed;
        written = ext == ".xml" ? root.WriteXml(out) : root.WriteHtml(out);
    } else {
        std::fprintf(stderr,
                     "ferrule-file: unknown output format '%s' (use .eds, .xml, .xdd, .xdc or .html)\n",
                     ext.empty() ? out.c_str() : ext.c_str());
        return kExitUsage;
    }
    if (!written) {
        // The writers save through a temporary file: the previous OUT, if
        // any, is still there.
        std::fprintf(stderr, "ferrule-file: cannot write '%s': %s\n", out.c_str(),
                     errno == EINVAL ? "not a regular file" : std::strerror(errno));
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        Usage(stderr);
        return kExitUsage;
    }
    std::string_view cmd = argv[1];
    // The handlers get their own arguments from index 0 on; the program name and the command word
    // are cut off.
    if (cmd == "check") return Check(argc - 2, argv + 2);
    if (cmd == "dump") return Dump(argc - 2, argv + 2);
    if (cmd == "convert") return Convert(argc - 2, argv + 2);
    if (cmd == "-h" || cmd == "--help" || cmd == "help") {
        Usage(stdout);
        return kExitOk;
    }
    if (cmd == "--version") return tool::print_version("ferrule-file");
    std::fprintf(stderr, "ferrule-file: unknown command '%s'\n", argv[1]);
    Usage(stderr);
    return kExitUsage;
}
