#include "app/files/XmlReader.h"

#include "app/model/TextCompare.h"
#include "platform/fileio.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsWhite(int c) { return c == ' ' || c == '\t' || c == '\n'; }

bool IsAsciiLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsNameStart(int c) { return IsAsciiLetter(c) || c == '_' || c == ':'; }

bool IsNameChar(int c) {
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' ||
           c == '_';
}

void TrimWhite(std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && IsWhite(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && IsWhite(static_cast<unsigned char>(s[e - 1]))) --e;
    if (b != 0 || e != s.size()) s = s.substr(b, e - b);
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
    if (!f) ::close(fd);
    return f;
}

CXmlReader::CXmlReader(const char *path) {
    m_file = OpenRegular(path);
    m_kind = m_file ? kEnd : kError;
}

CXmlReader::~CXmlReader() {
    if (m_file) std::fclose(m_file);
}

bool CXmlReader::OpenMemory(const void *data, size_t size) {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_memory.assign(static_cast<const char *>(data), size);
    m_memPos = 0;
    m_useMemory = true;
    Reset();
    return true;
}

void CXmlReader::Reset() {
    m_back = -2;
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

int CXmlReader::RawGet() {
    if (m_useMemory) {
        if (m_memPos >= m_memory.size()) return EOF;
        return static_cast<unsigned char>(m_memory[m_memPos++]);
    }
    if (!m_file) return EOF;
    return getc_unlocked(m_file); // one thread owns the file: no lock per byte
}

int CXmlReader::Get() {
    if (m_back != -2) {
        int c = m_back;
        m_back = -2;
        if (c == '\n') ++m_line;
        return c;
    }
    int c = RawGet();
    if (c == '\n') ++m_line;
    if (c == '\r') {
        // Text mode: a CR LF pair reads as one LF; a lone CR stays.
        int d = RawGet();
        if (d == '\n') {
            ++m_line;
            return '\n';
        }
        if (d != EOF) {
            if (m_useMemory) --m_memPos;
            else std::ungetc(d, m_file);
        }
    }
    return c;
}

void CXmlReader::Unget(int c) {
    if (c == EOF) return;
    m_back = c;
    if (c == '\n') --m_line;
}

int CXmlReader::SkipWhite() {
    int c;
    do c = Get();
    while (IsWhite(c));
    return c;
}

bool CXmlReader::ReadName(int first, std::string &name) {
    name.clear();
    if (!IsNameStart(first)) return false;
    name.push_back(static_cast<char>(first));
    for (;;) {
        int c = Get();
        if (!IsNameChar(c)) {
            Unget(c);
            return true;
        }
        if (name.size() >= kMaxName) return false;
        name.push_back(static_cast<char>(c));
    }
}

std::string CXmlReader::GetName() const {
    size_t p = m_path.rfind('/');
    if (p == std::string::npos) p = m_path.rfind('#');
    if (p == std::string::npos) return m_path;
    return m_path.substr(p + 1);
}

std::string CXmlReader::GetText() {
    TrimWhite(m_text);
    return m_text;
}

// In place, so that a start tag costs the length of its name, not of the
// whole path.
void CXmlReader::ToBasePath() {
    if (m_path.empty()) m_path = "xml";
    if (m_hashAt != std::string::npos && m_hashAt < m_path.size()) m_path.erase(m_hashAt);
    m_hashAt = std::string::npos;
}

void CXmlReader::OpenTag() {
    m_text.clear();
    m_attrName.clear();
    m_attrValue.clear();
    m_tagOpen = true;
}

int CXmlReader::CloseElement() {
    --m_depth;
    CutPath();
    if (!ReadClosingAndText()) return EndOfDocument();
    m_attrName.clear();
    m_attrValue.clear();
    return m_kind = kElement;
}

void CXmlReader::CutPath() {
    size_t p = m_path.rfind('/');
    if (p != std::string::npos) m_path.erase(p);
    if (m_hashAt != std::string::npos && m_hashAt >= m_path.size()) m_hashAt = std::string::npos;
}

bool CXmlReader::ReadTextToLt() {
    m_text.clear();
    for (;;) {
        int c = Get();
        if (c == EOF) return false;
        if (c == '<') {
            Unget(c);
            return true;
        }
        if (!Keep(m_text, c)) return false;
    }
}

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
    static const char kOpen[] = "CDATA[";
    for (const char *p = kOpen; *p; ++p)
        if (Get() != *p) return false;
    if (!ReadUntilDoubled(']')) return false;
    int e = Get();
    if (e != '>') return false;
    Unget(e); // the closing ">" is consumed by the next GetNextToken
    return true;
}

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
        Unget(d);
    }
}

int CXmlReader::GetNextToken() {
    if (m_kind == kError) return kError;
    if (m_tooLong) return Fail();
    if (m_tagOpen) return Fail(); // the previous tag's attributes were not read to its end

    if (m_pending == Pending::EmptyClosed) {
        m_pending = Pending::EndTag;
        return CloseElement();
    }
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
    std::string name;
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
        if (!ReadName(c, name)) return Fail("an element name longer than 256 bytes");
        int n = Get();
        Unget(n);
        if (!IsWhite(n) && n != '/' && n != '>') return Fail();
        cls = Pending::StartTag;
    } else {
        Unget(c);
        return Fail();
    }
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
                if (m_docTypeSeen && name != m_docTypeName) return Fail();
                m_beforeRoot = false;
            } else if (m_depth <= 0) {
                return Fail(); // a second root element
            }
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
            if (m_depth <= 0 || name != GetName()) return Fail();
            return CloseElement();
        case Pending::CData:
            if (m_depth <= 0) return Fail();
            m_text.clear();
            if (!ReadCData()) return Fail();
            return m_kind = kCData;
        case Pending::Processing:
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
    for (;;) {
        c = Get();
        if (c == EOF) return 0;
        if (c == q) return 1;
        if (!Keep(m_attrValue, c)) {
            Fail();
            return 0;
        }
    }
}
