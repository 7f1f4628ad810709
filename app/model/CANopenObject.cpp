/*
 * Implements the parts of a dictionary object that need more than a plain accessor: index changes,
 * keyword access by number, entry handling and the reference text. Entries belong to the object's
 * list, and a new one built from a subindex takes the object's current index.
 */
#include "app/model/CANopenObject.h"

#include "app/model/CANopen.h"
#include "app/model/CANopenTypes.h"

FERRULE_IMPLEMENT_CLASS(CCANopenObject, CObject)

namespace {
// Needs static lifetime because GetKeyword returns a reference to it.
const std::string kNoText;
}

void CCANopenObject::SetIndex(uint16_t v) {
    if (v == m_Index) return;
    m_Index = v;
    // Called after the new index is stored, so the owner sees the new value; an unchanged index
    // returns earlier without notice.
    if (m_owner) m_owner->ObjectIndexChanged();
}

const std::string &CCANopenObject::GetKeyword(int n) const {
    return n == 1 ? m_Keyword1 : n == 2 ? m_Keyword2 : kNoText;
}

void CCANopenObject::SetKeyword(int n, std::string_view v) {
    if (n == 1) m_Keyword1.assign(v);
    else if (n == 2) m_Keyword2.assign(v);
}

CCANopenObjectEntry *CCANopenObject::AddEntry(std::unique_ptr<CCANopenObjectEntry> entry) {
    return m_Entries.Add(std::move(entry));
}

CCANopenObjectEntry *CCANopenObject::AddEntry(uint8_t subindex) {
    return m_Entries.AddNew(m_Index, subindex);
}

int CCANopenObject::FindEntry(uint8_t subindex) const {
    int pos = 0;
    for (const CCANopenObjectEntry &e : m_Entries) {
        if (e.GetSubindex() == subindex) return pos;
        ++pos;
    }
    return -1;
}

const CCANopenObject::Extra &CCANopenObject::NoExtra() {
    // One shared empty instance lets const getters return references without allocating an Extra.
    static const Extra none;
    return none;
}

bool CCANopenObject::HasSubEntries() const {
    return m_ObjectCode == OBJECTCODE_ARRAY || m_ObjectCode == OBJECTCODE_RECORD;
}

std::string CCANopenObject::ProfileReferenceText() const {
    if (m_ProfileNumber.empty()) return std::string();
    std::string text = m_ProfileNumber;
    // Missing parts take their separator with them: number "301" and page "12" alone give "301,
    // Page 12".
    if (!GetProfileVersion().empty()) text += ", " + GetProfileVersion();
    if (!GetProfilePage().empty()) text += ", Page " + GetProfilePage();
    if (!m_ProfileChapter.empty()) text += ", " + m_ProfileChapter;
    return text;
}
