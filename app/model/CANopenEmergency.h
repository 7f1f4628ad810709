// Emergency error codes of a description: a list of codes with short texts
// and details, and text blocks before and after the codes.
#ifndef FERRULE_APP_MODEL_CANOPENEMERGENCY_H
#define FERRULE_APP_MODEL_CANOPENEMERGENCY_H

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/model/CANopenList.h"
#include "app/model/CANopenText.h"
#include "app/model/CObject.h"

class CCANopenEmergencyCode : public CObject {
    FERRULE_DECLARE_CLASS(CCANopenEmergencyCode)

public:
    CCANopenEmergencyCode() = default;
    explicit CCANopenEmergencyCode(int code) : m_Code(code) {}

    FERRULE_VALUE_PROPERTY(int, Code)
    FERRULE_TEXT_PROPERTY(Text)
    FERRULE_TEXT_PROPERTY(Details)
private:
    int m_Code = 0; // 16-bit emergency error code
    std::string m_Text = "(unknown)";
    std::string m_Details; // may hold line breaks
};

class CCANopenEmergency : public CObject {
    FERRULE_DECLARE_CLASS(CCANopenEmergency)

public:
    CCANopenEmergency() = default;

    FERRULE_VALUE_PROPERTY(int, State)

    // Codes in the order they were added; there is no lookup by code.
    int CodeCount() const { return m_Codes.GetCount(); }
    CCANopenEmergencyCode *CodeAt(int pos) { return m_Codes.GetAt(pos); }
    const CCANopenEmergencyCode *CodeAt(int pos) const { return m_Codes.GetAt(pos); }
    CCANopenEmergencyCode *AddCode(std::unique_ptr<CCANopenEmergencyCode> code) {
        return m_Codes.Add(std::move(code));
    }
    CCANopenEmergencyCode *AddCode(int code) { return m_Codes.AddNew(code); }
    CCANopenList<CCANopenEmergencyCode> &Codes() { return m_Codes; }
    const CCANopenList<CCANopenEmergencyCode> &Codes() const { return m_Codes; }

    // Text blocks before and after the codes.
    CCANopenTextList &LeadingTexts() { return m_LeadingTexts; }
    const CCANopenTextList &LeadingTexts() const { return m_LeadingTexts; }
    CCANopenTextList &TrailingTexts() { return m_TrailingTexts; }
    const CCANopenTextList &TrailingTexts() const { return m_TrailingTexts; }

    // Writers, defined in app/files.
    void WriteXml(std::FILE *file) const;  // Emergency element
    void WriteHtml(std::FILE *file) const; // fragment; null file: nothing

private:
    int m_State = 0;
    CCANopenList<CCANopenEmergencyCode> m_Codes;
    CCANopenTextList m_LeadingTexts;
    CCANopenTextList m_TrailingTexts;
};

#endif
