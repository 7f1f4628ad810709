// Reads a device description file into a CCANopen root: EDS and DCF files
// (INI style), ".cop" object lists, and XML device descriptions (handed to
// the XML reader).
#ifndef FERRULE_APP_FILES_CANOPENREADER_H
#define FERRULE_APP_FILES_CANOPENREADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/CObject.h"

class CCANopen;
class CCANopenObjectEntry;

// An entry of a description with the name lists show for it: the
// object's name, and " / " and the parameter name for a sub-entry.
struct NamedEntry {
    const CCANopenObjectEntry *entry;
    std::string name;
};
// Every entry of `root` once, in index and sub-index order.
std::vector<NamedEntry> EntriesInIndexOrder(const CCANopen &root);

// A DCF section that names an entry: "1018" (sub-index 0) or "1018sub2"
// ("sub" in any case, one or two hex digits); false for any other name.
bool EntrySectionName(std::string_view section, uint16_t &index, uint8_t &sub);

class CCANopenReader : public CObject {
    FERRULE_DECLARE_CLASS(CCANopenReader)

public:
    // Identification line of this module, shown in generated pages.
    static const char *Ident();

    // File kinds; the same numbers as the root's Format.
    enum {
        KindXml = 0,
        KindEds = 1,
        KindDcf = 2,
        KindObjectList = 3,
        KindXdd = 4, // CiA 311 XML device description (".xdd", ".xpd")
        KindXdc = 5  // CiA 311 XML device configuration (".xdc")
    };

    CCANopenReader() = default; // without a root: Read fails
    CCANopenReader(CCANopen *root, int kind) : m_root(root), m_kind(kind) {}

    // The kind for a file name by its extension, compared ignoring case:
    // ".eds" 1, ".dcf" 2, ".cop" 3, ".xdd" and ".xpd" 4, ".xdc" 5, anything
    // else (no extension too) 0.
    static int KindFromPath(const std::string &path);

    // Sets the root's FilePath and Format, then reads the file with the
    // procedure of the kind.  True on success.  On failure the objects read
    // so far stay in the root.
    bool Read(const std::string &path);

    // After a failed Read: the 1-based line at which reading failed (0 when
    // no line is to blame) and a short text naming the rule it breaks.
    std::size_t ErrorLine() const { return m_errorLine; }
    const std::string &ErrorText() const { return m_errorText; }

    // EDS and DCF only: read as other tools write them ('#' comment lines
    // and sections such as "[enum:...]" skipped, see CIniReader); each
    // tolerated line is listed in Warnings() after Read.
    void SetTolerant(bool on) { m_tolerant = on; }
    struct Warning {
        std::size_t line;
        std::string text;
    };
    const std::vector<Warning> &Warnings() const { return m_warnings; }

private:
    bool ReadEds(const std::string &path);
    bool ReadObjectList(const std::string &path);
    bool Fail(std::size_t line, std::string text);

    CCANopen *m_root = nullptr;
    int m_kind = KindXml;
    std::size_t m_errorLine = 0;
    std::string m_errorText;
    bool m_tolerant = false;
    std::vector<Warning> m_warnings;
};

// One-call entry point for programs: reads the file at `path` into `root`
// with the kind chosen by its extension.  Unlike CCANopenReader::Read, a
// file that cannot be opened is a failure here ("cannot open ...", line 0).
// On failure, *line and *rule (when given) say where and why.  With
// `tolerated` given, EDS and DCF files are read tolerantly (see SetTolerant)
// and the lines skipped are listed there.
bool ReadDescriptionFile(const std::string &path, CCANopen &root, std::size_t *line = nullptr,
                         std::string *rule = nullptr,
                         std::vector<CCANopenReader::Warning> *tolerated = nullptr);

// How a failed read is told to a person: "FILE:LINE: RULE", or "FILE: RULE"
// when no line is to blame (line 0).
std::string ReadFailureText(const std::string &path, std::size_t line, const std::string &rule);

// ReadDescriptionFile with the failure told in `error` (ReadFailureText).
bool ReadDescriptionFile(const std::string &path, CCANopen &root, std::string &error);

#endif
