/*
 * Turns the bytes of a file or a memory copy into a run of tokens and keeps the path of open
 * elements. Bytes come from the window between m_p and m_end, which Refill renews for files; Get
 * takes them singly, while ReadName and KeepUntil scan the window directly. GetNextToken records
 * the markup class in m_pending, which decides how GetNextAttribute and the next token go on.
 * After a start tag, declaration or instruction, GetNextAttribute must be called until the tag has
 * ended. An error stays in m_kind until OpenMemory restarts the reader.
 */
#include "app/files/XmlReader.h"

#include "app/model/TextCompare.h"
#include "platform/fileio.h"

#include <cctype>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// CR is left out: Get has already turned CR LF into LF, so a CR seen here is a lone one and counts
// as text.
bool IsWhite(int c) { return c == ' ' || c == '\t' || c == '\n'; }

constexpr bool IsAsciiLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsNameStart(int c) { return IsAsciiLetter(c) || c == '_' || c == ':'; }

constexpr bool IsNameChar(int c) {
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' ||
           c == '_';
}

// IsNameChar as a table, for the scanning loops.
struct NameTable {
    bool is[256];
    constexpr NameTable() : is() {
        for (int c = 0; c < 256; ++c) is[c] = IsNameChar(c);
    }
};
constexpr NameTable kNameChars;

constexpr size_t kBlock = 64 * 1024;

void TrimWhite(std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && IsWhite(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && IsWhite(static_cast<unsigned char>(s[e - 1]))) --e;
    // The tail goes first, because erasing the front would shift the text and make e wrong.
    s.erase(e);
    s.erase(0, b);
}

} // namespace

FERRULE_IMPLEMENT_CLASS(CXmlReader, CObject)

CXmlReader::CXmlReader() { m_kind = kEnd; }

// Opens regular files only: a FIFO or a device never blocks or feeds the reader.
static std::FILE *OpenRegular(const char *path) {
    if (!path) return nullptr;
    int err = 0;
    int fd = plat_open_regular(path, &err);
    if (fd < 0) return nullptr;
    std::FILE *f = ::fdopen(fd, "rb");
    // A successful fdopen takes over the descriptor, and fclose then closes it; only on failure
    // must it be closed here.
    if (!f) ::close(fd);
    return f;
}

CXmlReader::CXmlReader(const char *path) {
    m_file = OpenRegular(path);
    // A file that did not open starts in the sticky error state, so the first GetNextToken returns
    // kError without reading.
    m_kind = m_file ? kEnd : kError;
    if (m_file) {
        m_block.assign(kBlock + 1, '\0');
        // The window starts empty, so the first read calls Refill. Starting one byte into the
        // block gives Refill a valid m_p[-1] to keep, even before anything was read.
        m_p = m_end = m_block.data() + 1;
    }
}

CXmlReader::~CXmlReader() {
    if (m_file) std::fclose(m_file);
}

// With m_file null, Refill returns false, so the end of m_memory is the end of the input. The
// pointers refer to the reader's own copy, and the caller may free its data after the call.
bool CXmlReader::OpenMemory(const void *data, size_t size) {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_memory.assign(static_cast<const char *>(data), size);
    m_p = m_memory.data();
    m_end = m_p + m_memory.size();
    m_crFree = !std::memchr(m_p, '\r', m_memory.size());
    Reset();
    return true;
}

// Puts the parsing state back to the start, which also lifts a sticky error. The input window and
// m_maxText are not touched, so a limit set before OpenMemory still holds.
void CXmlReader::Reset() {
    m_kind = kEnd;
    m_pending = Pending::None;
    m_depth = 0;
    m_path.clear();
    m_hashAt = std::string::npos;
    m_error = "";
    m_text.clear();
    m_attrName.clear();
    m_attrValue.clear();
    m_docTypeName.clear();
    m_beforeRoot = true;
    m_declSeen = false;
    m_docTypeSeen = false;
    m_tagOpen = false;
    m_tooLong = false;
    m_line = 1;
}

const char *CXmlReader::Ident() { return "XmlReader.cpp: ferrule XML pull reader 1.0"; }

bool CXmlReader::Refill() {
    if (!m_file || m_block.empty()) return false;
    char *b = m_block.data();
    if (m_p > b) b[0] = m_p[-1]; // kept for a step back
    size_t n = std::fread(b + 1, 1, kBlock, m_file);
    // At the end of the file m_p and m_end stay as they were, so the last byte can still be
    // stepped back over and a further read comes here again.
    if (n == 0) return false;
    m_p = b + 1;
    m_end = m_p + n;
    // The kept byte is searched too (n + 1 bytes from b), since a step back may read it again; a
    // CR there must not be missed by KeepUntil.
    m_crFree = !std::memchr(b, '\r', n + 1);
    return true;
}

inline int CXmlReader::RawGet() {
    if (m_p == m_end && !Refill()) return EOF;
    return static_cast<unsigned char>(*m_p++);
}

inline int CXmlReader::Get() {
    int c = RawGet();
    if (c == '\n') ++m_line;
    if (c == '\r') {
        // Text mode: a CR LF pair reads as one LF; a lone CR stays.
        int d = RawGet();
        if (d == '\n') {
            ++m_line;
            return '\n';
        }
        // The byte after a lone CR is put back without touching m_line, as RawGet did not count
        // it. At EOF nothing was read, so nothing is put back.
        if (d != EOF) --m_p;
    }
    return c;
}

// The byte read last is always at hand (a CR LF read as LF steps back to the
// LF, which reads as LF again).
inline void CXmlReader::Unget(int c) {
    if (c == EOF) return;
    --m_p;
    if (c == '\n') --m_line;
}

// The byte returned is consumed, so a caller that cannot use it must pass it to Unget. Spaces and
// tabs are skipped straight in the window; line ends are handled apart because they change m_line.
int CXmlReader::SkipWhite() {
    for (;;) {
        if (m_p == m_end && !Refill()) return EOF;
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t')) ++m_p;
        if (m_p == m_end) continue;
        const char c = *m_p;
        if (c == '\n') {
            ++m_p;
            ++m_line;
        } else {
            int g = Get(); // a CR LF is white space too
            if (!IsWhite(g)) return g;
        }
    }
}

bool CXmlReader::ReadName(int first, std::string &name) {
    name.clear();
    if (!IsNameStart(first)) return false;
    name.push_back(static_cast<char>(first));
    for (;;) {
        // A name that runs to the end of the input still counts as read; the caller notices the
        // end when it asks for the next byte.
        if (m_p == m_end && !Refill()) return true;
        const char *e = m_p;
        while (e != m_end && kNameChars.is[static_cast<unsigned char>(*e)]) ++e;
        const size_t n = static_cast<size_t>(e - m_p);
        if (name.size() + n > kMaxName) {
            // With 1 byte in name and 300 more name bytes at hand, m_p moves on by 256 - 1 + 1 =
            // 256, so 257 bytes are read in all. No name byte is a line feed, so m_line needs no
            // update.
            m_p += kMaxName - name.size() + 1; // the byte beyond the limit is read
            return false;
        }
        name.append(m_p, n);
        m_p = e;
        if (e != m_end) return true; // the byte after the name stays unread
    }
}

// Each round copies one stretch, ending at the stop byte, at a CR or at the end of the window,
// whichever comes first. The stop byte stays unread, so on a result of 1 the caller finds it at
// m_p.
int CXmlReader::KeepUntil(std::string &s, char stop) {
    for (;;) {
        if (m_p == m_end && !Refill()) return 0;
        const char *e = static_cast<const char *>(
            std::memchr(m_p, stop, static_cast<size_t>(m_end - m_p)));
        const char *seg = e ? e : m_end;
        // A CR goes through Get (CR LF reads as LF).
        const char *cr = m_crFree ? nullptr
                                  : static_cast<const char *>(std::memchr(
                                        m_p, '\r', static_cast<size_t>(seg - m_p)));
        if (cr) seg = cr;
        size_t n = static_cast<size_t>(seg - m_p);
        if (m_maxText != 0 && s.size() + n > m_maxText) {
            // As byte by byte: the first byte beyond the limit is read.
            n = m_maxText - s.size() + 1;
            CountLines(m_p, m_p + n);
            s.append(m_p, n - 1);
            m_p += n;
            m_tooLong = true;
            return -1;
        }
        CountLines(m_p, seg);
        s.append(m_p, n);
        m_p = seg;
        // After a CR the search for the stop byte starts again behind it. With neither a CR nor a
        // stop byte the window is used up, and the next round refills it.
        if (cr) {
            if (!Keep(s, Get())) return -1;
        } else if (e) {
            return 1;
        }
    }
}

std::string CXmlReader::GetName() const { return std::string(NameView()); }

std::string_view CXmlReader::NameView() const {
    size_t p = m_path.rfind('/');
    if (p == std::string::npos) p = m_path.rfind('#');
    if (p == std::string::npos) return m_path;
    return std::string_view(m_path).substr(p + 1);
}

const std::string &CXmlReader::GetText() {
    TrimWhite(m_text);
    return m_text;
}

// In place, so that a start tag costs the length of its name, not of the
// whole path.
void CXmlReader::ToBasePath() {
    // The root word is put in only when something is about to be added to the path, so the path is
    // empty until the first token.
    if (m_path.empty()) m_path = "xml";
    if (m_hashAt != std::string::npos && m_hashAt < m_path.size()) m_path.erase(m_hashAt);
    m_hashAt = std::string::npos;
}

// m_tagOpen stays set until GetNextAttribute has read to the end of the tag; a GetNextToken before
// that is an error.
void CXmlReader::OpenTag() {
    m_text.clear();
    m_attrName.clear();
    m_attrValue.clear();
    m_tagOpen = true;
}

// Serves both end tags and empty elements. The depth drops before the text is read because
// EndOfDocument accepts the end of the input only at depth 0. The result is kElement for the
// parent's continuing content, with m_pending at EndTag, so IsStartTag is false and no attributes
// are offered.
int CXmlReader::CloseElement() {
    --m_depth;
    CutPath();
    if (!ReadClosingAndText()) return EndOfDocument();
    m_attrName.clear();
    m_attrValue.clear();
    return m_kind = kElement;
}

// Takes off the last step: "xml/CANopen/Object" becomes "xml/CANopen". A "#" position that lay in
// the removed part is forgotten, or ToBasePath would later cut in the wrong place.
void CXmlReader::CutPath() {
    size_t p = m_path.rfind('/');
    if (p != std::string::npos) m_path.erase(p);
    if (m_hashAt != std::string::npos && m_hashAt >= m_path.size()) m_hashAt = std::string::npos;
}

bool CXmlReader::ReadTextToLt() {
    m_text.clear();
    return KeepUntil(m_text, '<') == 1;
}

// Expects the ">" to be unread still. End tags, empty elements and CDATA sections all leave it
// there, so they can share this step.
bool CXmlReader::ReadClosingAndText() {
    int c = SkipWhite();
    if (c != '>') {
        Unget(c);
        m_text.clear();
        return false;
    }
    return ReadTextToLt();
}

int CXmlReader::EndOfDocument() {
    if (m_depth > 0) return Fail();
    // Only trailing white space may follow the root element.
    while (!m_text.empty() && IsWhite(static_cast<unsigned char>(m_text.back()))) m_text.pop_back();
    if (!m_text.empty()) return Fail();
    m_kind = kEnd;
    return kEnd;
}

bool CXmlReader::ReadDocType() {
    int c = SkipWhite();
    if (!ReadName(c, m_docTypeName)) return false;
    c = Get();
    if (!IsWhite(c) && c != '>') return false;
    // Counts open brackets, so that a ">" inside the internal subset does not end the declaration:
    // in "<!DOCTYPE a [<!ELEMENT a ANY>]>" the first ">" is met at level 1 and only the last one
    // at level 0.
    int level = 0;
    for (;;) {
        if (c == EOF) return false;
        if (c == '[') ++level;
        else if (c == ']') --level;
        else if (c == '>' && level == 0) return true;
        c = Get();
    }
}

bool CXmlReader::ReadCData() {
    // GetNextToken has consumed "<![" by now, so only the rest of the opening is checked.
    static const char kOpen[] = "CDATA[";
    for (const char *p = kOpen; *p; ++p)
        if (Get() != *p) return false;
    if (!ReadUntilDoubled(']')) return false;
    int e = Get();
    if (e != '>') return false;
    Unget(e); // the closing ">" is consumed by the next GetNextToken
    return true;
}

// The first "--" must be followed by ">", so a "--" inside a comment is an error, as XML demands.
bool CXmlReader::ReadComment() { return ReadUntilDoubled('-') && Get() == '>'; }

// Collects text up to the first doubled `mark` ("]]" or "--"), which is
// consumed; a single mark is text.  False at the end of the input.
bool CXmlReader::ReadUntilDoubled(char mark) {
    for (;;) {
        int c = Get();
        if (c == EOF) return false;
        if (c != mark) {
            if (!Keep(m_text, c)) return false;
            continue;
        }
        int d = Get();
        if (d == EOF) return false;
        if (d == mark) return true;
        if (!Keep(m_text, mark)) return false;
        // For "a]b" the bracket is kept as text and "b" goes back, to be read and checked against
        // the limit in the next round.
        Unget(d);
    }
}

int CXmlReader::GetNextToken() {
    if (m_kind == kError) return kError;
    // EndTag ignores the result of ReadTextToLt, so element text that went beyond the limit is
    // reported here, one token later.
    if (m_tooLong) return Fail();
    if (m_tagOpen) return Fail(); // the previous tag's attributes were not read to its end

    // An empty element gives the same two tokens as a start tag followed by an end tag: first the
    // element itself, then the continued content of its parent. The name needs no check, as it was
    // never written twice.
    if (m_pending == Pending::EmptyClosed) {
        m_pending = Pending::EndTag;
        return CloseElement();
    }
    // The text behind a CDATA section is handed out as a token of the same element, so depth and
    // path stay. EndTag in m_pending marks it as continued content.
    if (m_pending == Pending::CData) {
        m_pending = Pending::EndTag;
        if (!ReadClosingAndText()) return Fail();
        return m_kind = kElement;
    }

    int c = SkipWhite();
    if (c == EOF) {
        m_path.clear();
        m_hashAt = std::string::npos;
        m_text.clear();
        m_attrName.clear();
        m_attrValue.clear();
        return m_kind = kEnd;
    }
    if (c != '<') {
        Unget(c);
        m_text.clear();
        m_attrName.clear();
        m_attrValue.clear();
        return Fail();
    }

    // Markup class from the characters after "<".
    std::string &name = m_name;
    c = Get();
    Pending cls = Pending::None;
    if (c == '?') {
        int f = Get();
        if (!ReadName(f, name)) return Fail();
        int n = Get();
        Unget(n);
        if (!IsWhite(n) && n != '>') return Fail();
        cls = EqualNoCase(name, "xml") ? Pending::Declaration : Pending::Processing;
    } else if (c == '!') {
        int f = Get();
        if (f == '-') {
            if (Get() != '-') return Fail();
            cls = Pending::Comment;
        } else if (f == '[') {
            cls = Pending::CData;
        } else {
            if (!ReadName(f, name)) return Fail();
            int n = Get();
            Unget(n);
            if (!IsWhite(n) || !EqualNoCase(name, "DOCTYPE")) return Fail();
            cls = Pending::DocType;
        }
    } else if (c == '/') {
        int f = Get();
        if (!ReadName(f, name)) return Fail();
        int n = Get();
        Unget(n);
        if (!IsWhite(n) && n != '>') return Fail();
        cls = Pending::EndTag;
    } else if (IsNameStart(c)) {
        // The first byte has passed IsNameStart, so ReadName can fail here only because of the
        // length.
        if (!ReadName(c, name)) return Fail("an element name longer than 256 bytes");
        int n = Get();
        Unget(n);
        if (!IsWhite(n) && n != '/' && n != '>') return Fail();
        cls = Pending::StartTag;
    } else {
        Unget(c);
        return Fail();
    }
    // Must be set before the token is returned: IsStartTag, GetNextAttribute and EndTag go by it.
    m_pending = cls;

    switch (cls) {
        case Pending::Declaration:
            if (!m_beforeRoot || m_declSeen) return Fail();
            m_declSeen = true;
            m_path = name;
            m_hashAt = std::string::npos;
            OpenTag();
            return m_kind = kDeclaration;
        case Pending::DocType: {
            if (!m_beforeRoot || m_docTypeSeen) return Fail();
            m_docTypeSeen = true;
            if (!ReadDocType()) return Fail();
            ToBasePath();
            // For "<!DOCTYPE CANopen>" the path becomes "xml#CANopen" with m_hashAt 3, and the
            // next ToBasePath cuts it back to "xml".
            m_hashAt = m_path.size();
            m_path += '#';
            m_path += m_docTypeName;
            m_text.clear();
            m_attrName.clear();
            m_attrValue.clear();
            return m_kind = kDocType;
        }
        case Pending::StartTag: {
            if (m_beforeRoot) {
                // The root element must bear the document type's name, compared with case. Without
                // a document type, any name will do.
                if (m_docTypeSeen && name != m_docTypeName) return Fail();
                m_beforeRoot = false;
            } else if (m_depth <= 0) {
                return Fail(); // a second root element
            }
            // Tested before the count goes up, so an element at depth 256 is accepted and one
            // inside it is refused.
            if (m_depth >= kMaxDepth) return Fail("elements nested more than 256 deep");
            ++m_depth;
            ToBasePath();
            m_path += '/';
            m_path += name;
            OpenTag();
            return m_kind = kElement;
        }
        case Pending::EndTag:
            // An end tag needs an open element; at depth 0 nothing can be closed.
            if (m_depth <= 0 || name != NameView()) return Fail();
            return CloseElement();
        case Pending::CData:
            if (m_depth <= 0) return Fail();
            m_text.clear();
            if (!ReadCData()) return Fail();
            return m_kind = kCData;
        case Pending::Processing:
            // Cutting an earlier "#name" first keeps instructions from piling up: after "xml#a"
            // comes "xml#b", not "xml#a#b".
            ToBasePath();
            m_hashAt = m_path.size();
            m_path += '#';
            m_path += name;
            OpenTag();
            return m_kind = kProcessing;
        case Pending::Comment:
            if (m_path.empty()) m_path = "xml";
            m_text.clear();
            if (!ReadComment()) return Fail();
            return m_kind = kComment;
        default: return Fail();
    }
}

// Called by GetNextAttribute once the next byte cannot start an attribute name. False means the
// tag does not end in the way its class requires.
bool CXmlReader::EndTag() {
    int c = SkipWhite();
    switch (m_pending) {
        case Pending::Declaration:
        case Pending::Processing: return c == '?' && Get() == '>';
        case Pending::StartTag:
            if (c == '/') {
                int d = SkipWhite();
                if (d != '>') return false;
                Unget(d); // the ">" is consumed when the next token closes the element
                m_pending = Pending::EmptyClosed;
                return true;
            }
            if (c == '>') {
                ReadTextToLt(); // text may run to the end of input; the next token sees it
                return true;
            }
            return false;
        default: return false;
    }
}

// Returns 1 with a name and value, and 0 both at the end of the tag and on an error, which the
// caller tells apart by GetKind or the next token. After the tag has ended, go on with
// GetNextToken: m_tagOpen is then false, and a further call on the same start tag sets the error.
int CXmlReader::GetNextAttribute() {
    if (m_kind == kError || m_kind == kEnd || m_kind == kDocType || m_kind == kComment ||
        m_pending == Pending::EndTag || m_pending == Pending::CData)
        return 0;
    int c = SkipWhite();
    m_attrName.clear();
    m_attrValue.clear();
    if (!IsNameStart(c)) {
        Unget(c);
        bool ok = m_tagOpen && EndTag();
        m_tagOpen = false;
        if (!ok) Fail();
        return 0;
    }
    ReadName(c, m_attrName);
    c = Get();
    if (!IsWhite(c) && c != '=') {
        // A name without a value returns 0 but leaves m_tagOpen set, so the next GetNextToken
        // fails. The other early returns below work the same way.
        Unget(c);
        return 0;
    }
    if (c != '=') {
        c = SkipWhite();
        if (c != '=') {
            Unget(c);
            return 0;
        }
    }
    int q = SkipWhite();
    if (q != '"' && q != '\'') {
        Unget(q);
        return 0;
    }
    // The value ends at the same kind of quote that opened it, so the other kind may stand inside,
    // as in "it's".
    const int got = KeepUntil(m_attrValue, static_cast<char>(q));
    if (got < 0) Fail();
    if (got <= 0) return 0;
    // KeepUntil returned 1, so the quote is in the window, and not being a line feed it can be
    // skipped without Get.
    ++m_p; // the closing quote
    return 1;
}
