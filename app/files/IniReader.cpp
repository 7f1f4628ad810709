// Forward-only INI reader: see IniReader.h for the grammar it accepts.
#include "app/files/IniReader.h"
#include "platform/fileio.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Compares ASCII ranges directly, so the result does not depend on the locale. Bytes from 0x80
// upwards are no name characters; the unsigned parameter keeps them from turning negative.
inline bool IsNameChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// Wider than IsBlank() because it trims values: a last line that ends in CR without LF still has
// that CR when it comes from ReadLine().
inline bool IsTrimSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// True when `s` is blanks, optionally followed by a ";" comment.
bool BlankOrComment(std::string_view s) {
    for (unsigned char c : s) {
        if (c == ';') return true;
        if (!IsBlank(c)) return false;
    }
    return true;
}

} // namespace

FERRULE_IMPLEMENT_CLASS(CIniReader, CObject)

CIniReader::CIniReader() = default;

// If opening fails, m_openError holds the reason and m_open is not set, so GetNextEntry() reports
// EndOfFile straight away.
CIniReader::CIniReader(const std::string &path) {
    int fd = plat_open_regular(path.c_str(), &m_openError);
    if (fd < 0) return;
    // Shared for reading: cooperating writers that take an exclusive lock
    // wait until the reader is gone.  Advisory and best effort.
    ::flock(fd, LOCK_SH | LOCK_NB);
    m_fd = fd;
    // Stays true after Close(). ReadLine() closes the descriptor as soon as it meets the end of
    // the file, while lines may still wait in the buffer, so GetNextEntry() tests this flag and
    // not m_fd.
    m_open = true;
    // The buffer must not start empty, because ReadLine() grows it by doubling and twice zero is
    // still zero.
    m_buf.resize(kChunk);
}

CIniReader::~CIniReader() { Close(); }

// May run more than once: at the end of the file and again from the destructor. Setting m_fd to -1
// prevents a second close of a number that may by then belong to another file. Closing also gives
// up the shared lock.
void CIniReader::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Hands out the next line without its line end (a LF, or a CR LF pair).
// Lines have no length limit: the buffer grows to hold the longest one.
bool CIniReader::ReadLine(std::string_view &line) {
    // The view handed out points into m_buf and holds only until the next call, which may move or
    // reallocate the bytes. scanFrom remembers how far the search for LF has come, so a long line
    // is not searched again from its start after each read.
    std::size_t scanFrom = m_pos;
    for (;;) {
        const char *base = m_buf.data();
        const void *nl =
            scanFrom < m_end ? std::memchr(base + scanFrom, '\n', m_end - scanFrom) : nullptr;
        if (nl) {
            std::size_t at = static_cast<const char *>(nl) - base;
            std::size_t len = at - m_pos;
            if (len > 0 && base[at - 1] == '\r') --len;
            line = std::string_view(base + m_pos, len);
            m_pos = at + 1;
            return true;
        }
        // A last line without LF is still handed out, with a CR at its end left in place. The call
        // after that finds m_pos at m_end and returns false.
        if (m_eof) {
            if (m_pos >= m_end) return false;
            line = std::string_view(base + m_pos, m_end - m_pos);
            m_pos = m_end;
            return true;
        }
        // Move the partial line to the front, grow if it fills the buffer.
        std::size_t keep = m_end - m_pos;
        if (m_pos > 0) {
            std::memmove(m_buf.data(), m_buf.data() + m_pos, keep);
            m_pos = 0;
            m_end = keep;
        }
        scanFrom = m_end;
        // Doubles the buffer when less than 32768 bytes are free. A partial line of 40000 bytes in
        // the first 65536 leaves 25536, so the size becomes 131072 before the read.
        if (m_buf.size() - m_end < kChunk / 2) m_buf.resize(m_buf.size() * 2);
        ssize_t n;
        do {
            n = ::read(m_fd, m_buf.data() + m_end, m_buf.size() - m_end);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            m_eof = true; // a read error ends the file like its end does
            Close();
        } else {
            m_end += static_cast<std::size_t>(n);
        }
    }
}

int CIniReader::Fail(const char *rule) {
    m_error = rule;
    return SyntaxError;
}

// Reads on until an entry, an error or the end of the file. A failing line is already consumed, so
// the next call goes on with the line after it.
int CIniReader::GetNextEntry() {
    m_error = "";
    if (!m_open) {
        m_newSection = false;
        return EndOfFile;
    }
    std::string_view line;
    while (ReadLine(line)) {
        ++m_line;
        if (line.empty()) continue;
        const unsigned char first = static_cast<unsigned char>(line[0]);
        if (m_tolerant && first == '#') {
            m_warnings.push_back({m_line, "'#' comment line skipped"});
            continue;
        }
        if (m_tolerant && m_skipping && first != '[') {
            m_warnings.push_back({m_line, "line of a skipped section skipped"});
            continue;
        }

        if (IsBlank(first) || first == ';') {
            if (!BlankOrComment(line))
                return Fail("an indented line may hold only blanks and a comment");
            continue;
        }

        if (first == '[') {
            // Cleared before any check: after a bad or skipped header no old section name remains,
            // and entries that follow cannot be counted to the section before.
            m_section.clear();
            m_key.clear();
            m_value.clear();
            m_skipping = false;
            if (m_tolerant) {
                const std::size_t close = line.find(']');
                // close > 1 asks for at least one character, so "[]" is skipped. "[_]" passes this
                // test and is then refused by the strict rules below, in tolerant mode too.
                bool strict = close != std::string_view::npos && close > 1;
                for (std::size_t i = 1; strict && i < close; ++i)
                    strict = IsNameChar(static_cast<unsigned char>(line[i]));
                if (!strict) {
                    m_warnings.push_back({m_line, "section header '" + std::string(line) +
                                                      "' skipped with its lines"});
                    m_skipping = true;
                    continue;
                }
            }
            if (line.size() < 2 || !IsNameChar(static_cast<unsigned char>(line[1])))
                return Fail("a section name must begin with a letter, digit or '_'");
            std::size_t i = 1;
            while (i < line.size() && line[i] != ']') {
                if (!IsNameChar(static_cast<unsigned char>(line[i])))
                    return Fail("a section name may hold only letters, digits and '_'");
                ++i;
            }
            if (i >= line.size()) return Fail("a section header must end with ']'");
            std::string_view name = line.substr(1, i - 1);
            if (name == "_") return Fail("the section name '_' is not allowed");
            if (!BlankOrComment(line.substr(i + 1)))
                return Fail("only blanks and a comment may follow a section header");
            m_section.assign(name);
            // Stays set until an entry is returned, so a section without entries is never reported
            // and the next section's first entry still gives FirstInSection.
            m_newSection = true;
            continue;
        }

        // Entry line: key "=" value.
        m_key.clear();
        m_value.clear();
        if (m_section.empty()) return Fail("an entry must follow a section header");
        if (!IsNameChar(first)) return Fail("a key must begin with a letter, digit or '_'");
        std::size_t eq = 0;
        while (eq < line.size() && line[eq] != '=') {
            if (!IsNameChar(static_cast<unsigned char>(line[eq])))
                return Fail(
                    "a key may hold only letters, digits and '_' and must be followed directly by "
                    "'='");
            ++eq;
        }
        if (eq >= line.size()) return Fail("an entry line must hold '='");
        std::string_view key = line.substr(0, eq);
        if (key == "_") return Fail("the key '_' is not allowed");
        std::string_view value = line.substr(eq + 1);
        // The first ";" ends the value, so a value cannot contain one: "Name= a b ;x" gives "a b".
        // Nothing after "=" gives an empty value, which is no error.
        std::size_t semi = value.find(';');
        if (semi != std::string_view::npos) value = value.substr(0, semi);
        std::size_t b = 0, e = value.size();
        while (b < e && IsTrimSpace(static_cast<unsigned char>(value[b]))) ++b;
        while (e > b && IsTrimSpace(static_cast<unsigned char>(value[e - 1]))) --e;
        m_key.assign(key);
        m_value.assign(value.substr(b, e - b));
        if (m_newSection) {
            m_newSection = false;
            return FirstInSection;
        }
        return SameSection;
    }
    m_newSection = false;
    return EndOfFile;
}

const char *CIniReader::Ident() { return "IniReader.cpp: ferrule INI reader 1.0"; }
