// Physical unit of an entry's value: unit code, power of ten of the prefix
// and the unit as written (e.g. a symbol).  0 means "none" for both numbers.
#ifndef FERRULE_APP_MODEL_CANOPENUNITS_H
#define FERRULE_APP_MODEL_CANOPENUNITS_H

#include <cstdint>
#include <string>
#include <string_view>

#include "app/model/CObject.h"

class CCANopenUnits : public CObject {
    FERRULE_DECLARE_CLASS(CCANopenUnits)

public:
    CCANopenUnits() = default;

    FERRULE_VALUE_PROPERTY(uint8_t, Index)
    FERRULE_VALUE_PROPERTY(int8_t, Exponent)
    FERRULE_TEXT_PROPERTY(Text)
    // True when nothing is given (index 0, exponent 0, empty text).
    bool IsEmpty() const { return m_Index == 0 && m_Exponent == 0 && m_Text.empty(); }

private:
    uint8_t m_Index = 0;
    int8_t m_Exponent = 0;
    std::string m_Text;
};

#endif
