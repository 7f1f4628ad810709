// Root of one device description: file information, optional device
// information and emergency list, the object dictionary and the text blocks
// placed around it.  The root owns everything it holds.
//
// Absent device information / emergency list is a null pointer, which stays
// distinguishable from a present but empty record.
#ifndef FERRULE_APP_MODEL_CANOPEN_H
#define FERRULE_APP_MODEL_CANOPEN_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/CANopenDeviceInfo.h"
#include "app/model/CANopenDeviceProfile.h"
#include "app/model/CANopenEmergency.h"
#include "app/model/CANopenList.h"
#include "app/model/CANopenObject.h"
#include "app/model/CANopenObjectEntry.h"
#include "app/model/CANopenTable.h"
#include "app/model/CANopenText.h"
#include "app/model/CANopenTypes.h"
#include "app/model/CANopenUnits.h"
#include "app/model/CObject.h"

class CCANopen : public CObject {
    FERRULE_DECLARE_CLASS(CCANopen)

public:
    // Defaults: Description "CANopen Objektverzeichnis", Version and
    // Revision "1.0", Date and Time the current local date ("%Y-%m-%d") and
    // time ("%I:%M%p").
    CCANopen();
    ~CCANopen() override;
    CCANopen(const CCANopen &) = delete;
    CCANopen &operator=(const CCANopen &) = delete;

    FERRULE_TEXT_PROPERTY(FilePath)
    FERRULE_VALUE_PROPERTY(int, Format)
    FERRULE_VALUE_PROPERTY(int, State)
    FERRULE_TEXT_PROPERTY(Description)
    FERRULE_TEXT_PROPERTY(Version)
    FERRULE_TEXT_PROPERTY(Author)
    FERRULE_TEXT_PROPERTY(Company)
    FERRULE_TEXT_PROPERTY(Revision)
    FERRULE_TEXT_PROPERTY(Date)
    FERRULE_TEXT_PROPERTY(Time)
    FERRULE_TEXT_PROPERTY(Internet)
    FERRULE_TEXT_PROPERTY(EMail)
    FERRULE_TEXT_PROPERTY(Notes)
    // Device information: null when the description has none.
    CCANopenDeviceInfo *GetDeviceInfo() { return m_DeviceInfo.get(); }
    const CCANopenDeviceInfo *GetDeviceInfo() const { return m_DeviceInfo.get(); }
    bool HasDeviceInfo() const { return m_DeviceInfo != nullptr; }
    // Attaches (replacing any present record; null removes it); returns it.
    CCANopenDeviceInfo *SetDeviceInfo(std::unique_ptr<CCANopenDeviceInfo> info);

    // Emergency list: null when the description has none.
    CCANopenEmergency *GetEmergency() { return m_Emergency.get(); }
    const CCANopenEmergency *GetEmergency() const { return m_Emergency.get(); }
    bool HasEmergency() const { return m_Emergency != nullptr; }
    CCANopenEmergency *SetEmergency(std::unique_ptr<CCANopenEmergency> emergency);

    // Objects, in the order they were added (nothing sorts them).
    int ObjectCount() const { return m_Objects.GetCount(); }
    CCANopenObject *ObjectAt(int pos) { return m_Objects.GetAt(pos); }
    const CCANopenObject *ObjectAt(int pos) const { return m_Objects.GetAt(pos); }
    const CCANopenList<CCANopenObject> &Objects() const { return m_Objects; }
    // Position of the first object with `index`, or -1.
    int FindObject(uint16_t index) const;
    // The first object with `index`, or null.
    CCANopenObject *ObjectByIndex(uint16_t index);
    const CCANopenObject *ObjectByIndex(uint16_t index) const;
    // Appends (takes ownership) and returns the object.
    CCANopenObject *AddObject(std::unique_ptr<CCANopenObject> object);
    // Appends a new object with `index` (no lookup) and returns it.
    CCANopenObject *AddObject(uint16_t index);

    // Text blocks after the file information, at the start of the object
    // dictionary and after the last object.
    CCANopenTextList &FileTexts() { return m_FileTexts; }
    const CCANopenTextList &FileTexts() const { return m_FileTexts; }
    CCANopenTextList &DictionaryTexts() { return m_DictionaryTexts; }
    const CCANopenTextList &DictionaryTexts() const { return m_DictionaryTexts; }
    CCANopenTextList &ClosingTexts() { return m_ClosingTexts; }
    const CCANopenTextList &ClosingTexts() const { return m_ClosingTexts; }

    // Build identification text of the model (shown in generated pages).
    static const char *Ident();

    // Writers, defined in app/files; each writes the whole description to
    // `path` and returns false only when the file cannot be created.
    bool WriteEds(const std::string &path) const;
    // The EDS into an open stream, `fileName` for its FileName key (the
    // caller saves it, adding to it first as the DCF writer does).
    void WriteEds(std::FILE *file, const std::string &fileName) const;
    bool WriteXml(const std::string &path) const;
    bool WriteHtml(const std::string &path) const;

private:
    friend class CCANopenObject;
    void ObjectIndexChanged() { m_lookupStale = true; }
    void RebuildLookup() const;

    std::string m_FilePath;
    int m_Format = 0;
    int m_State = 0;
    std::string m_Description;
    std::string m_Version;
    std::string m_Author;
    std::string m_Company;
    std::string m_Revision;
    std::string m_Date;
    std::string m_Time;
    std::string m_Internet;
    std::string m_EMail;
    std::string m_Notes;
    std::unique_ptr<CCANopenDeviceInfo> m_DeviceInfo;
    std::unique_ptr<CCANopenEmergency> m_Emergency;
    CCANopenList<CCANopenObject> m_Objects;
    CCANopenTextList m_FileTexts;
    CCANopenTextList m_DictionaryTexts;
    CCANopenTextList m_ClosingTexts;

    // Index -> position of its first object (-1: none), one slot per
    // 16-bit index once the first object is added.  The list stays the
    // source of truth; the table is rebuilt when an owned object changes
    // its index.
    mutable std::vector<int> m_firstPos;
    mutable bool m_lookupStale = false;
};

#endif
