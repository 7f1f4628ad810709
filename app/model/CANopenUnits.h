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

    uint8_t GetIndex() const { return m_Index; }
    void SetIndex(uint8_t v) { m_Index = v; }
    int8_t GetExponent() const { return m_Exponent; }
    void SetExponent(int8_t v) { m_Exponent = v; }
    const std::string &GetText() const { return m_Text; }
    void SetText(std::string_view v) { m_Text.assign(v); }
    void AppendText(std::string_view v) { m_Text.append(v); }
    // True when nothing is given (index 0, exponent 0, empty text).
    bool IsEmpty() const { return m_Index == 0 && m_Exponent == 0 && m_Text.empty(); }

private:
    uint8_t m_Index = 0;
    int8_t m_Exponent = 0;
    std::string m_Text;
};

#endif
