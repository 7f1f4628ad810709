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

    int GetLanguage() const { return m_Language; }
    void SetLanguage(int v) { m_Language = v; }
    const std::string &GetBody() const { return m_Body; }
    void SetBody(std::string_view v) { m_Body.assign(v); }
    void AppendBody(std::string_view v) { m_Body.append(v); }
    const std::string &GetBookmark() const { return m_Bookmark; }
    void SetBookmark(std::string_view v) { m_Bookmark.assign(v); }
    void AppendBookmark(std::string_view v) { m_Bookmark.append(v); }
    const std::string &GetKeyword() const { return m_Keyword; }
    void SetKeyword(std::string_view v) { m_Keyword.assign(v); }
    void AppendKeyword(std::string_view v) { m_Keyword.append(v); }
    const std::string &GetAnchor() const { return m_Anchor; }
    void SetAnchor(std::string_view v) { m_Anchor.assign(v); }
    void AppendAnchor(std::string_view v) { m_Anchor.append(v); }
    const std::string &GetAuthor() const { return m_Author; }
    void SetAuthor(std::string_view v) { m_Author.assign(v); }
    void AppendAuthor(std::string_view v) { m_Author.append(v); }
    const std::string &GetDate() const { return m_Date; }
    void SetDate(std::string_view v) { m_Date.assign(v); }
    void AppendDate(std::string_view v) { m_Date.append(v); }
    const std::string &GetTime() const { return m_Time; }
    void SetTime(std::string_view v) { m_Time.assign(v); }
    void AppendTime(std::string_view v) { m_Time.append(v); }
    int GetState() const { return m_State; }
    void SetState(int v) { m_State = v; }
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
