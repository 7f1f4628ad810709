// One entry (subindex) of an object: its CiA 306 attributes plus the
// documentation kept by the XML format: keywords, description, comment,
// restriction and compatibility notes, units, value and format tables and
// text blocks.  Limits and default value stay text exactly as written.
#ifndef FERRULE_APP_MODEL_CANOPENOBJECTENTRY_H
#define FERRULE_APP_MODEL_CANOPENOBJECTENTRY_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/model/CANopenTable.h"
#include "app/model/CANopenText.h"
#include "app/model/CANopenUnits.h"
#include "app/model/CObject.h"

class CCANopenObjectEntry : public CObject {
    FERRULE_DECLARE_CLASS(CCANopenObjectEntry)

public:
    // An empty entry has index 0 and subindex 255.
    CCANopenObjectEntry() = default;
    CCANopenObjectEntry(uint16_t index, uint8_t subindex) : m_Index(index), m_Subindex(subindex) {}

    FERRULE_VALUE_PROPERTY(uint16_t, Index)
    FERRULE_VALUE_PROPERTY(uint8_t, Subindex)
    FERRULE_TEXT_PROPERTY(ParameterName)
    FERRULE_VALUE_PROPERTY(int, DataType)
    FERRULE_VALUE_PROPERTY(int, Category)
    FERRULE_VALUE_PROPERTY(int, Access)
    FERRULE_VALUE_PROPERTY(int, PdoMapping)
    FERRULE_TEXT_PROPERTY(LowLimit)
    FERRULE_TEXT_PROPERTY(HighLimit)
    FERRULE_TEXT_PROPERTY(DefaultValue)
    FERRULE_VALUE_PROPERTY(uint32_t, ObjFlags)
    FERRULE_VALUE_PROPERTY(int, Storable)
    FERRULE_EXTRA_TEXT_PROPERTY(Restriction)
    FERRULE_EXTRA_TEXT_PROPERTY(Compatibility)
    FERRULE_EXTRA_TEXT_PROPERTY(Keyword1)
    FERRULE_EXTRA_TEXT_PROPERTY(Keyword2)
    FERRULE_TEXT_PROPERTY(Description)
    FERRULE_EXTRA_TEXT_PROPERTY(Comment)
    // The configured value of a configuration file (a DCF's ParameterValue,
    // an XDC's actualValue) and the name given to it there (Denotation,
    // denotation); empty in a device description.
    FERRULE_EXTRA_TEXT_PROPERTY(ActualValue)
    FERRULE_EXTRA_TEXT_PROPERTY(Denotation)
    FERRULE_VALUE_PROPERTY(int, State)
    // Keyword 1 or 2 by number; other numbers read "" and set nothing.
    const std::string &GetKeyword(int n) const;
    void SetKeyword(int n, std::string_view v);

    CCANopenUnits &Units() { return GetExtra().Units; }
    const CCANopenUnits &Units() const { return m_extra ? m_extra->Units : NoExtra().Units; }
    CCANopenTable &Format() { return GetExtra().Format; }
    const CCANopenTable &Format() const { return m_extra ? m_extra->Format : NoExtra().Format; }
    CCANopenTable &Values() { return GetExtra().Values; }
    const CCANopenTable &Values() const { return m_extra ? m_extra->Values : NoExtra().Values; }
    CCANopenTextList &Texts() { return GetExtra().Texts; }
    const CCANopenTextList &Texts() const { return m_extra ? m_extra->Texts : NoExtra().Texts; }

    // "low,..,high"; "low,.."; "...,high"; or the data type name when
    // neither limit is given.
    std::string ValueRangeText() const;

    // XML Entry element, defined in app/files.
    void WriteXml(std::FILE *file) const;

private:
    uint16_t m_Index = 0;
    uint8_t m_Subindex = 255;
    std::string m_ParameterName;
    int m_DataType = 0;
    int m_Category = 0;
    int m_Access = 0;
    int m_PdoMapping = 0;
    std::string m_LowLimit;
    std::string m_HighLimit;
    std::string m_DefaultValue;
    uint32_t m_ObjFlags = 0;
    int m_Storable = 0;
    std::string m_Description;
    int m_State = 0;

    // What most entries leave empty (the documentation of the XML format),
    // made on first use: an entry of a long object list or EDS then costs
    // about a third of the memory it would with all of it inline.
    struct Extra {
        std::string Restriction, Compatibility, Keyword1, Keyword2, Comment, ActualValue, Denotation;
        CCANopenUnits Units;
        CCANopenTable Format, Values;
        CCANopenTextList Texts;
    };
    std::unique_ptr<Extra> m_extra;
    Extra &GetExtra() {
        if (!m_extra) m_extra = std::make_unique<Extra>();
        return *m_extra;
    }
    static const Extra &NoExtra();
};

#endif
