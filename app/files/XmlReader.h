// CXmlReader: a small forward-only pull reader for the XML device description.
//
// It hands out one token at a time (declaration, document type, element start
// or continued element content, CDATA, processing instruction, comment) and
// keeps the path of the open elements, rooted at the word "xml"
// ("xml/CANopen/Object/Entry"), so that callers dispatch on whole paths.
// Attributes are pulled one by one after a token.  The reader checks nesting,
// matching end tags, a single root element and the document type name; it does
// no DTD validation, no entity decoding and no character-set conversion: every
// byte is passed through as it stands.  Elements nest at most kMaxDepth deep
// and names are at most kMaxName bytes long: deeper or longer is an error
// with a reason (ErrorText), so a hostile file costs time in proportion to
// its size, never more.
#ifndef FERRULE_APP_FILES_XMLREADER_H
#define FERRULE_APP_FILES_XMLREADER_H

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/model/CObject.h"

class CXmlReader : public CObject {
    FERRULE_DECLARE_CLASS(CXmlReader)

    // Token kinds returned by GetNextToken and GetKind.
    enum {
        kEnd = -1,        // end of the document
        kError = 0,       // error (sticky)
        kDeclaration = 1, // <?xml ...?>
        kDocType = 2,     // <!DOCTYPE ...>
        kElement = 3,     // a start tag, or content continuing an element
        kCData = 4,       // <![CDATA[...]]>
        kProcessing = 5,  // <?target ...?> other than the declaration
        kComment = 6      // <!-- ... -->
    };

    CXmlReader(); // no input: the first token is the end (-1)
    explicit CXmlReader(const char *path);
    explicit CXmlReader(const std::string &path) : CXmlReader(path.c_str()) {}
    ~CXmlReader() override;
    CXmlReader(const CXmlReader &) = delete;
    CXmlReader &operator=(const CXmlReader &) = delete;

    // Reads from a copy of the given bytes instead of a file (tests, fuzzing).
    // Replaces any input opened before and restarts the reader.
    bool OpenMemory(const void *data, size_t size);

    int GetNextToken();
    int GetNextAttribute();

    static constexpr int kMaxDepth = 256;
    static constexpr size_t kMaxName = 256;

    // Longest text, attribute value, comment or CDATA section kept, in
    // bytes; a longer one is an error ("a text longer than the limit"), so
    // memory stays bounded whatever the input.  0 (the default) keeps
    // every text whole.
    void SetMaxText(size_t bytes) { m_maxText = bytes; }
    // The 1-based line of the byte read last (for messages).
    size_t GetLine() const { return m_line; }

    int GetKind() const { return m_kind; }
    int GetDepth() const { return m_depth; }
    const std::string &GetPath() const { return m_path; }
    // After an error: a short reason ("" when the input simply is not
    // well-formed XML).
    const char *ErrorText() const { return m_error; }
    std::string GetName() const;
    // The name of the current element (the path after its last "/" or "#"),
    // valid until the next token.
    std::string_view NameView() const;
    const std::string &GetText(); // trims the stored text in place and returns it
    const std::string &GetAttributeName() const { return m_attrName; }
    const std::string &GetAttributeValue() const { return m_attrValue; }
    // True when the current kind-3 token is an element's start tag, false when
    // it is content that continues an element after a child or a CDATA section.
    bool IsStartTag() const {
        return m_kind == kElement &&
               (m_pending == Pending::StartTag || m_pending == Pending::EmptyClosed);
    }

    // Build identification text of this module (shown in the HTML foot).
    static const char *Ident();

private:
    enum class Pending {
        None,
        Declaration,
        DocType,
        StartTag,
        EndTag,
        CData,
        Processing,
        Comment,
        EmptyClosed
    };

    void Reset();
    bool Refill(); // the next block of the file; false at its end
    int RawGet();
    int Get();         // next byte (CR LF reads as LF), EOF at end of input
    void Unget(int c); // one byte of push-back: steps back over the byte read last
    int SkipWhite();   // skips space, tab, LF; returns the next byte (consumed)
    bool ReadName(int first, std::string &name); // first must start a name
    void ToBasePath(); // the path without a "#name" suffix ("xml" when empty)
    // A tag starts: no text, no attribute, attributes still to be read.
    void OpenTag();
    // The open element ends: one level up, then the text that follows.
    int CloseElement();
    void CutPath();
    bool ReadClosingAndText(); // white space, ">", then text up to the next "<"
    bool ReadTextToLt();       // clears text, collects up to the next "<" (pushed back)
    bool EndTag();             // ends a start tag, declaration or instruction
    int EndOfDocument();
    int Fail(const char *why = "") {
        m_kind = kError;
        m_error = m_tooLong ? "a text longer than the limit" : why;
        return kError;
    }
    // Appends a byte of text; false (and the too-long mark set) beyond the
    // limit.
    bool Keep(std::string &s, int c) {
        if (m_maxText != 0 && s.size() >= m_maxText) {
            m_tooLong = true;
            return false;
        }
        s.push_back(static_cast<char>(c));
        return true;
    }
    // Appends the buffered bytes up to the first `stop` (not consumed) or
    // the end of the input, as Get and Keep would one by one.  1 when
    // `stop` is next, 0 at the end of the input, -1 beyond the limit.
    int KeepUntil(std::string &s, char stop);
    void CountLines(const char *from, const char *to) {
        if (const void *nl = std::memchr(from, '\n', static_cast<size_t>(to - from)))
            for (const char *p = static_cast<const char *>(nl); p != to; ++p) m_line += *p == '\n';
    }
    bool ReadDocType();
    bool ReadCData();
    bool ReadComment();
    bool ReadUntilDoubled(char mark);

    std::FILE *m_file = nullptr;
    std::string m_memory; // backing store for OpenMemory
    // The file is read in blocks; a new block begins with the last byte of
    // the one before, so that one byte can always be stepped back over.
    std::string m_block;
    const char *m_p = nullptr;   // next byte to read
    const char *m_end = nullptr; // end of the bytes at hand
    bool m_crFree = false;       // no CR in the bytes at hand
    std::string m_name;          // name of the markup being read
    int m_kind = kEnd;
    Pending m_pending = Pending::None;
    int m_depth = 0;
    std::string m_path;
    size_t m_hashAt = std::string::npos; // where a "#name" suffix of m_path begins
    const char *m_error = "";
    std::string m_text;
    std::string m_attrName;
    std::string m_attrValue;
    std::string m_docTypeName;
    bool m_beforeRoot = true;
    bool m_declSeen = false;
    bool m_docTypeSeen = false;
    bool m_tagOpen = false; // a tag whose attributes have not been read to its end
    size_t m_maxText = 0;
    bool m_tooLong = false;
    size_t m_line = 1;
};

#endif
