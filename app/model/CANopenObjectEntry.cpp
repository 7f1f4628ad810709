/*
 * Implements entry keyword access by number, the shared empty Extra behind const reads, and the
 * display text for the value range.
 */
#include "app/model/CANopenObjectEntry.h"

#include "app/model/CANopenTypes.h"

FERRULE_IMPLEMENT_CLASS(CCANopenObjectEntry, CObject)

namespace {
const std::string kNoText;
}

const CCANopenObjectEntry::Extra &CCANopenObjectEntry::NoExtra() {
    static const Extra none;
    return none;
}

const std::string &CCANopenObjectEntry::GetKeyword(int n) const {
    return n == 1 ? GetKeyword1() : n == 2 ? GetKeyword2() : kNoText;
}

void CCANopenObjectEntry::SetKeyword(int n, std::string_view v) {
    if (n == 1) SetKeyword1(v);
    else if (n == 2) SetKeyword2(v);
}

std::string CCANopenObjectEntry::ValueRangeText() const {
    if (m_LowLimit.empty() && m_HighLimit.empty()) return EntryDataTypeText(m_DataType);
    // The low part already ends in dots, so "0" and "10" give "0,..,10", while "10" as the only
    // high limit gives "...,10".
    std::string text = m_LowLimit.empty() ? std::string("...") : m_LowLimit + ",..";
    if (!m_HighLimit.empty()) text += "," + m_HighLimit;
    return text;
}
