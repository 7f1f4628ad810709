// Description root: defaults, ownership and the object lookup.
#include "app/model/CANopen.h"
#include "app/model/CANopenTypes.h"

#include <cstdio>
#include <ctime>

#include "app/model/ModelClasses.h"

FERRULE_IMPLEMENT_CLASS(CCANopen, CObject)

void RegisterModelClasses() {
    // The initialiser of a local static runs once, so repeated calls, even from several threads,
    // register each class a single time.
    static const bool done = [] {
        for (const CObjectClass *cls :
             {&CCANopen::classInfo, &CCANopenObject::classInfo, &CCANopenObjectEntry::classInfo,
              &CCANopenText::classInfo, &CCANopenTable::classInfo, &CCANopenUnits::classInfo,
              &CCANopenDeviceInfo::classInfo, &CCANopenDeviceProfile::classInfo,
              &CCANopenEmergency::classInfo, &CCANopenEmergencyCode::classInfo})
            CObject::RegisterClass(*cls);
        return true;
    }();
    (void)done;
}

CCANopen::CCANopen()
    : m_Description("CANopen Objektverzeichnis"), m_Version("1.0"), m_Revision("1.0") {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    // tm_year counts from 1900 and tm_mon from 0: 124, 2 and 5 give "2024-03-05".
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    m_Date = buf;
    m_Time = CurrentTimeText12();
}

CCANopen::~CCANopen() = default;

CCANopenDeviceInfo *CCANopen::SetDeviceInfo(std::unique_ptr<CCANopenDeviceInfo> info) {
    // The assignment destroys the record held before, so pointers taken from GetDeviceInfo earlier
    // must not be used any more.
    m_DeviceInfo = std::move(info);
    return m_DeviceInfo.get();
}

CCANopenEmergency *CCANopen::SetEmergency(std::unique_ptr<CCANopenEmergency> emergency) {
    m_Emergency = std::move(emergency);
    return m_Emergency.get();
}

namespace {
// One slot for each uint16_t value, so an index of that type can never fall outside the table.
constexpr size_t kIndexSlots = 0x10000;
}

// The first object wins: indices 0x1000, 0x2000, 0x1000 at positions 0, 1, 2 leave 0 in the slot
// of 0x1000. It can be const because it changes only mutable members.
void CCANopen::RebuildLookup() const {
    m_firstPos.assign(kIndexSlots, -1);
    int pos = 0;
    for (const CCANopenObject &o : m_Objects) {
        int &slot = m_firstPos[o.GetIndex()];
        if (slot < 0) slot = pos;
        ++pos;
    }
    m_lookupStale = false;
}

int CCANopen::FindObject(uint16_t index) const {
    if (m_lookupStale) RebuildLookup();
    // An empty table that is not stale means no object has been added yet.
    return m_firstPos.empty() ? -1 : m_firstPos[index];
}

CCANopenObject *CCANopen::ObjectByIndex(uint16_t index) {
    return m_Objects.GetAt(FindObject(index));
}

const CCANopenObject *CCANopen::ObjectByIndex(uint16_t index) const {
    return m_Objects.GetAt(FindObject(index));
}

CCANopenObject *CCANopen::AddObject(std::unique_ptr<CCANopenObject> object) {
    if (!object) return nullptr;
    // Taken before Add, when the count equals the position the new object will get.
    int pos = m_Objects.GetCount();
    CCANopenObject *added = m_Objects.Add(std::move(object));
    added->m_owner = this;
    // A stale table is left alone, since the next FindObject rebuilds it from the list, with this
    // object included.
    if (!m_lookupStale) {
        if (m_firstPos.empty()) m_firstPos.assign(kIndexSlots, -1);
        int &slot = m_firstPos[added->GetIndex()];
        if (slot < 0) slot = pos; // an earlier object keeps the index
    }
    return added;
}

CCANopenObject *CCANopen::AddObject(uint16_t index) {
    return AddObject(std::make_unique<CCANopenObject>(index));
}

const char *CCANopen::Ident() { return "CANopen.cpp: ferrule object dictionary model 1.0"; }
