/*
 * Converts between baud-rate indexes, flags and their text forms. The flag accessors and both rate
 * conversions share one index range, so an index found from a text can be passed straight to the
 * setter.
 */
#include "app/model/CANopenDeviceInfo.h"

#include "app/model/TextCompare.h"

FERRULE_IMPLEMENT_CLASS(CCANopenDeviceInfo, CObject)

namespace {
// Position is the index used by m_BaudRates too, so reordering would change the meaning of stored
// flags; "250" gives 3.
const char *const kBaudRates[CCANopenDeviceInfo::BAUDRATE_COUNT] = {
    "1000", "800", "500", "250", "125", "100", "50", "20", "10"};
}

bool CCANopenDeviceInfo::GetBaudRate(int index) const {
    // The range tests must come first, as they guard the array read.
    return index >= 0 && index < BAUDRATE_COUNT && m_BaudRates[index];
}

void CCANopenDeviceInfo::SetBaudRate(int index, bool supported) {
    if (index >= 0 && index < BAUDRATE_COUNT) m_BaudRates[index] = supported;
}

std::string CCANopenDeviceInfo::BaudRateText(int index) {
    if (index < 0 || index >= BAUDRATE_COUNT) return std::string();
    return kBaudRates[index];
}

int CCANopenDeviceInfo::BaudRateFromText(std::string_view text) {
    for (int i = 0; i < BAUDRATE_COUNT; ++i)
        if (EqualNoCase(text, kBaudRates[i])) return i;
    return -1;
}

std::string CCANopenDeviceInfo::YesNoText(bool flag) { return flag ? "Yes" : "No"; }

bool CCANopenDeviceInfo::FlagFromText(std::string_view text) {
    return EqualNoCase(text, "True") || EqualNoCase(text, "Yes") || text == "1";
}
