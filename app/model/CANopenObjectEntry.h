// One entry (subindex) of an object: its CiA 306 attributes plus the
// documentation kept by the XML format: keywords, description, comment,
// restriction and compatibility notes, units, value and format tables and
// text blocks.  Limits and default value stay text exactly as written.
#ifndef FERRULE_APP_MODEL_CANOPENOBJECTENTRY_H
#define FERRULE_APP_MODEL_CANOPENOBJECTENTRY_H

#include <cstdint>
#include <cstdio>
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
    FERRULE_TEXT_PROPERTY(Restriction)
    FERRULE_TEXT_PROPERTY(Compatibility)
    FERRULE_TEXT_PROPERTY(Keyword1)
    FERRULE_TEXT_PROPERTY(Keyword2)
    FERRULE_TEXT_PROPERTY(Description)
    FERRULE_TEXT_PROPERTY(Comment)
    FERRULE_VALUE_PROPERTY(int, State)
    // Keyword 1 or 2 by number; other numbers read "" and set nothing.
    const std::string &GetKeyword(int n) const;
    void SetKeyword(int n, std::string_view v);

    CCANopenUnits &Units() { return m_Units; }
    const CCANopenUnits &Units() const { return m_Units; }
    CCANopenTable &Format() { return m_Format; }
    const CCANopenTable &Format() const { return m_Format; }
    CCANopenTable &Values() { return m_Values; }
    const CCANopenTable &Values() const { return m_Values; }
    CCANopenTextList &Texts() { return m_Texts; }
    const CCANopenTextList &Texts() const { return m_Texts; }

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
    std::string m_Restriction;
    std::string m_Compatibility;
    std::string m_Keyword1;
    std::string m_Keyword2;
    std::string m_Description;
    std::string m_Comment;
    int m_State = 0;
    CCANopenUnits m_Units;
    CCANopenTable m_Format;
    CCANopenTable m_Values;
    CCANopenTextList m_Texts;
};

#endif
