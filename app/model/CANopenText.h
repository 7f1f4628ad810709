// A text block of a description: one paragraph of documentation in one
// language, with its bookmark title, keyword, anchor and authorship.
// Line breaks inside Body are stored as "<br />" markup.
#ifndef FERRULE_APP_MODEL_CANOPENTEXT_H
#define FERRULE_APP_MODEL_CANOPENTEXT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/model/CANopenList.h"
#include "app/model/CObject.h"

class CCANopenText : public CObject {
    FERRULE_DECLARE_CLASS(CCANopenText)

public:
    CCANopenText() = default;
    explicit CCANopenText(int language) : m_Language(language) {}

    FERRULE_VALUE_PROPERTY(int, Language)
    FERRULE_TEXT_PROPERTY(Body)
    FERRULE_TEXT_PROPERTY(Bookmark)
    FERRULE_TEXT_PROPERTY(Keyword)
    FERRULE_TEXT_PROPERTY(Anchor)
    FERRULE_TEXT_PROPERTY(Author)
    FERRULE_TEXT_PROPERTY(Date)
    FERRULE_TEXT_PROPERTY(Time)
    FERRULE_VALUE_PROPERTY(int, State)
    // Writers, defined in app/files.
    // XML Text element at the indentation level `indent` (1 = root level,
    // 2 = inside Device/Emergency/Object, 3 = inside Entry).
    void WriteXml(std::FILE *file, int indent) const;
    // HTML fragment; writes nothing unless Language equals `language` or
    // when `file` is null.
    void WriteHtml(std::FILE *file, int language) const;

private:
    int m_Language = 0;
    std::string m_Body;
    std::string m_Bookmark;
    std::string m_Keyword;
    std::string m_Anchor;
    std::string m_Author;
    std::string m_Date;
    std::string m_Time;
    int m_State = 0;
};

using CCANopenTextList = CCANopenList<CCANopenText>;

#endif
