// One object (16-bit index) of the object dictionary with its ordered list
// of entries, its profile reference, documentation and text blocks.
//
// Objects with sub-entries (ARRAY, RECORD) describe every subindex by an
// entry; every other object keeps its value description in its first entry
// (subindex 0).
#ifndef FERRULE_APP_MODEL_CANOPENOBJECT_H
#define FERRULE_APP_MODEL_CANOPENOBJECT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/model/CANopenList.h"
#include "app/model/CANopenObjectEntry.h"
#include "app/model/CANopenText.h"
#include "app/model/CObject.h"

class CCANopen;

class CCANopenObject : public CObject {
    FERRULE_DECLARE_CLASS(CCANopenObject)

public:
    CCANopenObject() = default;
    explicit CCANopenObject(uint16_t index) : m_Index(index) {}
    CCANopenObject(const CCANopenObject &) = delete;
    CCANopenObject &operator=(const CCANopenObject &) = delete;

    uint16_t GetIndex() const { return m_Index; }
    // Changing the index of an object held by a root keeps the root's
    // lookup in step.
    void SetIndex(uint16_t v);
    const std::string &GetObjectName() const { return m_ObjectName; }
    void SetObjectName(std::string_view v) { m_ObjectName.assign(v); }
    void AppendObjectName(std::string_view v) { m_ObjectName.append(v); }
    int GetObjectCode() const { return m_ObjectCode; }
    void SetObjectCode(int v) { m_ObjectCode = v; }
    int GetDataType() const { return m_DataType; }
    void SetDataType(int v) { m_DataType = v; }
    int GetCategory() const { return m_Category; }
    void SetCategory(int v) { m_Category = v; }
    const std::string &GetProfileNumber() const { return m_ProfileNumber; }
    void SetProfileNumber(std::string_view v) { m_ProfileNumber.assign(v); }
    void AppendProfileNumber(std::string_view v) { m_ProfileNumber.append(v); }
    const std::string &GetProfileVersion() const { return m_ProfileVersion; }
    void SetProfileVersion(std::string_view v) { m_ProfileVersion.assign(v); }
    void AppendProfileVersion(std::string_view v) { m_ProfileVersion.append(v); }
    const std::string &GetProfileChapter() const { return m_ProfileChapter; }
    void SetProfileChapter(std::string_view v) { m_ProfileChapter.assign(v); }
    void AppendProfileChapter(std::string_view v) { m_ProfileChapter.append(v); }
    const std::string &GetProfilePage() const { return m_ProfilePage; }
    void SetProfilePage(std::string_view v) { m_ProfilePage.assign(v); }
    void AppendProfilePage(std::string_view v) { m_ProfilePage.append(v); }
    const std::string &GetProfileLink() const { return m_ProfileLink; }
    void SetProfileLink(std::string_view v) { m_ProfileLink.assign(v); }
    void AppendProfileLink(std::string_view v) { m_ProfileLink.append(v); }
    const std::string &GetCompatibility() const { return m_Compatibility; }
    void SetCompatibility(std::string_view v) { m_Compatibility.assign(v); }
    void AppendCompatibility(std::string_view v) { m_Compatibility.append(v); }
    const std::string &GetKeyword1() const { return m_Keyword1; }
    void SetKeyword1(std::string_view v) { m_Keyword1.assign(v); }
    void AppendKeyword1(std::string_view v) { m_Keyword1.append(v); }
    const std::string &GetKeyword2() const { return m_Keyword2; }
    void SetKeyword2(std::string_view v) { m_Keyword2.assign(v); }
    void AppendKeyword2(std::string_view v) { m_Keyword2.append(v); }
    const std::string &GetDescription() const { return m_Description; }
    void SetDescription(std::string_view v) { m_Description.assign(v); }
    void AppendDescription(std::string_view v) { m_Description.append(v); }
    const std::string &GetComment() const { return m_Comment; }
    void SetComment(std::string_view v) { m_Comment.assign(v); }
    void AppendComment(std::string_view v) { m_Comment.append(v); }
    int GetState() const { return m_State; }
    void SetState(int v) { m_State = v; }
    // Keyword 1 or 2 by number; other numbers read "" and set nothing.
    const std::string &GetKeyword(int n) const;
    void SetKeyword(int n, std::string_view v);

    // Entries, in the order they were added.
    int EntryCount() const { return m_Entries.GetCount(); }
    CCANopenObjectEntry *EntryAt(int pos) { return m_Entries.GetAt(pos); }
    const CCANopenObjectEntry *EntryAt(int pos) const { return m_Entries.GetAt(pos); }
    // Appends (takes ownership) and returns the entry.
    CCANopenObjectEntry *AddEntry(std::unique_ptr<CCANopenObjectEntry> entry);
    // Appends a new entry with this object's index and `subindex`.
    CCANopenObjectEntry *AddEntry(uint8_t subindex);
    // Position of the first entry with `subindex`, or -1.
    int FindEntry(uint8_t subindex) const;
    CCANopenList<CCANopenObjectEntry> &Entries() { return m_Entries; }
    const CCANopenList<CCANopenObjectEntry> &Entries() const { return m_Entries; }

    // True exactly for ARRAY (8) and RECORD (9).
    bool HasSubEntries() const;
    // "Number[, Version][, Page P][, Chapter]", or "" without a Number.
    std::string ProfileReferenceText() const;

    // Text blocks before the name, after the comment, after the entries.
    CCANopenTextList &LeadingTexts() { return m_LeadingTexts; }
    const CCANopenTextList &LeadingTexts() const { return m_LeadingTexts; }
    CCANopenTextList &MiddleTexts() { return m_MiddleTexts; }
    const CCANopenTextList &MiddleTexts() const { return m_MiddleTexts; }
    CCANopenTextList &DetailedTexts() { return m_DetailedTexts; }
    const CCANopenTextList &DetailedTexts() const { return m_DetailedTexts; }

    // Writers, defined in app/files.
    void WriteEds(std::FILE *file) const;   // [%04X] section(s)
    void WriteXml(std::FILE *file) const;   // Object element
    void WriteHtml(std::FILE *file) const;  // object fragment; null file: nothing
    // Whole HTML page of this object; false when the file cannot be created.
    bool WriteHtmlPage(const std::string &path, const std::string &title,
                       const std::string &version, const std::string &source) const;

private:
    friend class CCANopen;

    uint16_t m_Index = 0;
    std::string m_ObjectName;
    int m_ObjectCode = 0;
    int m_DataType = 0;
    int m_Category = 0;
    std::string m_ProfileNumber;
    std::string m_ProfileVersion;
    std::string m_ProfileChapter;
    std::string m_ProfilePage;
    std::string m_ProfileLink;
    std::string m_Compatibility;
    std::string m_Keyword1;
    std::string m_Keyword2;
    std::string m_Description;
    std::string m_Comment;
    int m_State = 0;
    CCANopenList<CCANopenObjectEntry> m_Entries;
    CCANopenTextList m_LeadingTexts;
    CCANopenTextList m_MiddleTexts;
    CCANopenTextList m_DetailedTexts;

    CCANopen *m_owner = nullptr;  // root holding this object, if any
};

#endif
