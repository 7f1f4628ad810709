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

    uint16_t GetIndex() const { return m_Index; }
    void SetIndex(uint16_t v) { m_Index = v; }
    uint8_t GetSubindex() const { return m_Subindex; }
    void SetSubindex(uint8_t v) { m_Subindex = v; }
    const std::string &GetParameterName() const { return m_ParameterName; }
    void SetParameterName(std::string_view v) { m_ParameterName.assign(v); }
    void AppendParameterName(std::string_view v) { m_ParameterName.append(v); }
    int GetDataType() const { return m_DataType; }
    void SetDataType(int v) { m_DataType = v; }
    int GetCategory() const { return m_Category; }
    void SetCategory(int v) { m_Category = v; }
    int GetAccess() const { return m_Access; }
    void SetAccess(int v) { m_Access = v; }
    int GetPdoMapping() const { return m_PdoMapping; }
    void SetPdoMapping(int v) { m_PdoMapping = v; }
    const std::string &GetLowLimit() const { return m_LowLimit; }
    void SetLowLimit(std::string_view v) { m_LowLimit.assign(v); }
    void AppendLowLimit(std::string_view v) { m_LowLimit.append(v); }
    const std::string &GetHighLimit() const { return m_HighLimit; }
    void SetHighLimit(std::string_view v) { m_HighLimit.assign(v); }
    void AppendHighLimit(std::string_view v) { m_HighLimit.append(v); }
    const std::string &GetDefaultValue() const { return m_DefaultValue; }
    void SetDefaultValue(std::string_view v) { m_DefaultValue.assign(v); }
    void AppendDefaultValue(std::string_view v) { m_DefaultValue.append(v); }
    uint32_t GetObjFlags() const { return m_ObjFlags; }
    void SetObjFlags(uint32_t v) { m_ObjFlags = v; }
    int GetStorable() const { return m_Storable; }
    void SetStorable(int v) { m_Storable = v; }
    const std::string &GetRestriction() const { return m_Restriction; }
    void SetRestriction(std::string_view v) { m_Restriction.assign(v); }
    void AppendRestriction(std::string_view v) { m_Restriction.append(v); }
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
