#include "app/model/CANopenObjectEntry.h"

#include "app/model/CANopenTypes.h"

FERRULE_IMPLEMENT_CLASS(CCANopenObjectEntry, CObject)

namespace {
const std::string kNoText;
}

const std::string &CCANopenObjectEntry::GetKeyword(int n) const {
    return n == 1 ? m_Keyword1 : n == 2 ? m_Keyword2 : kNoText;
}

void CCANopenObjectEntry::SetKeyword(int n, std::string_view v) {
    if (n == 1) m_Keyword1.assign(v);
    else if (n == 2) m_Keyword2.assign(v);
}

std::string CCANopenObjectEntry::ValueRangeText() const {
    if (m_LowLimit.empty() && m_HighLimit.empty()) return EntryDataTypeText(m_DataType);
    std::string text = m_LowLimit.empty() ? std::string("...") : m_LowLimit + ",..";
    if (!m_HighLimit.empty()) text += "," + m_HighLimit;
    return text;
}
