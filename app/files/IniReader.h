// Forward-only reader of INI-style text files (EDS and DCF are built on it).
//
// Hands out the entries of one file in file order as (section, key, value)
// triples and says whether an entry is the first one after a section header.
// Names (sections and keys) consist of ASCII letters, digits and "_"; values
// are byte strings taken as they stand.  The reader keeps only the current
// line in memory and compares nothing: all name matching is the caller's.
#ifndef FERRULE_APP_FILES_INIREADER_H
#define FERRULE_APP_FILES_INIREADER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/CObject.h"

class CIniReader : public CObject {
    FERRULE_DECLARE_CLASS(CIniReader)

public:
    // Identification line of this module, shown in generated pages.
    static const char *Ident();

    // Results of GetNextEntry.
    enum {
        EndOfFile = -1,
        SyntaxError = 0,
        FirstInSection = 1,
        SameSection = 2
    };

    CIniReader(); // no file: reports end of file
    explicit CIniReader(const std::string &path);
    ~CIniReader() override;
    CIniReader(const CIniReader &) = delete;
    CIniReader &operator=(const CIniReader &) = delete;

    // -1 end of file (also when the file is not open), 0 syntax error in the
    // line just read, 1 entry that is the first after a section header,
    // 2 entry in the same section as the previous one.
    int GetNextEntry();

    std::string GetSection() const { return m_section; }
    std::string GetKey() const { return m_key; }
    std::string GetValue() const { return m_value; }

    // Non-copying views of the same texts, valid until the next call.
    const std::string &Section() const { return m_section; }
    const std::string &Key() const { return m_key; }
    const std::string &Value() const { return m_value; }

    bool IsOpen() const { return m_open; }
    // System error number of a failed open (0 when open or never tried).
    int OpenError() const { return m_openError; }

    // Diagnostics beyond the result code: the 1-based number of the line
    // read last and, after a result of 0, a short text naming the rule that
    // line breaks.
    std::size_t LineNumber() const { return m_line; }
    const char *ErrorText() const { return m_error; }

    // Tolerant reading, for checking files as other tools write them: a
    // line that begins with '#' and a section whose header holds other
    // characters than the name rule allows (such as "[enum:Mode]"), with
    // every line of it, are skipped instead of refused; each skipped line is
    // noted in Warnings() with its number.  Off by default: the program's
    // readers keep the strict grammar.
    void SetTolerant(bool on) { m_tolerant = on; }
    struct Warning {
        std::size_t line;
        std::string text;
    };
    const std::vector<Warning> &Warnings() const { return m_warnings; }

private:
    bool ReadLine(std::string_view &line);
    int Fail(const char *rule);
    void Close();

    int m_fd = -1;
    bool m_open = false;
    int m_openError = 0;
    bool m_eof = false;
    bool m_newSection = false;
    bool m_tolerant = false;
    bool m_skipping = false; // tolerant: inside a skipped section
    std::vector<Warning> m_warnings;
    std::size_t m_line = 0;
    const char *m_error = "";
    std::string m_section, m_key, m_value;

    std::vector<char> m_buf; // read buffer; [m_pos, m_end) not yet consumed
    std::size_t m_pos = 0, m_end = 0;
};

#endif
