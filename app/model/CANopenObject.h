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
    FERRULE_TEXT_PROPERTY(ObjectName)
    FERRULE_VALUE_PROPERTY(int, ObjectCode)
    FERRULE_VALUE_PROPERTY(int, DataType)
    FERRULE_VALUE_PROPERTY(int, Category)
    FERRULE_TEXT_PROPERTY(ProfileNumber)
    FERRULE_EXTRA_TEXT_PROPERTY(ProfileVersion)
    FERRULE_TEXT_PROPERTY(ProfileChapter)
    FERRULE_EXTRA_TEXT_PROPERTY(ProfilePage)
    FERRULE_EXTRA_TEXT_PROPERTY(ProfileLink)
    FERRULE_EXTRA_TEXT_PROPERTY(Compatibility)
    FERRULE_TEXT_PROPERTY(Keyword1)
    FERRULE_TEXT_PROPERTY(Keyword2)
    FERRULE_TEXT_PROPERTY(Description)
    FERRULE_EXTRA_TEXT_PROPERTY(Comment)
    FERRULE_VALUE_PROPERTY(int, State)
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
    CCANopenTextList &LeadingTexts() { return GetExtra().LeadingTexts; }
    const CCANopenTextList &LeadingTexts() const {
        return m_extra ? m_extra->LeadingTexts : NoExtra().LeadingTexts;
    }
    CCANopenTextList &MiddleTexts() { return GetExtra().MiddleTexts; }
    const CCANopenTextList &MiddleTexts() const {
        return m_extra ? m_extra->MiddleTexts : NoExtra().MiddleTexts;
    }
    CCANopenTextList &DetailedTexts() { return GetExtra().DetailedTexts; }
    const CCANopenTextList &DetailedTexts() const {
        return m_extra ? m_extra->DetailedTexts : NoExtra().DetailedTexts;
    }

    // Writers, defined in app/files.
    void WriteEds(std::FILE *file) const;  // [%04X] section(s)
    void WriteXml(std::FILE *file) const;  // Object element
    void WriteHtml(std::FILE *file) const; // object fragment; null file: nothing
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
    std::string m_ProfileChapter;
    std::string m_Keyword1;
    std::string m_Keyword2;
    std::string m_Description;
    int m_State = 0;
    CCANopenList<CCANopenObjectEntry> m_Entries;

    // What most objects leave empty (the documentation of the XML format),
    // made on first use, as in CCANopenObjectEntry.
    struct Extra {
        std::string ProfileVersion, ProfilePage, ProfileLink, Compatibility, Comment;
        CCANopenTextList LeadingTexts, MiddleTexts, DetailedTexts;
    };
    std::unique_ptr<Extra> m_extra;
    Extra &GetExtra() {
        if (!m_extra) m_extra = std::make_unique<Extra>();
        return *m_extra;
    }
    static const Extra &NoExtra();

    CCANopen *m_owner = nullptr; // root holding this object, if any
};

#endif
