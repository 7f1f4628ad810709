// Feeds arbitrary text to every value parser and name table.  The first
// byte picks an octet-string size; the rest is the text.  Results are
// cross-checked where two parsers must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/CANopen.h"
#include "app/model/CANopenValues.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    int octetSize = data[0] % 24;
    std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);

    uint8_t u8;
    int8_t i8;
    uint16_t u16;
    int16_t i16;
    uint32_t u32;
    int32_t i32;
    bool okU8 = TextToUnsigned8(text, u8);
    bool okU16 = TextToUnsigned16(text, u16);
    bool okU32 = TextToUnsigned32(text, u32);
    bool okI8 = TextToInteger8(text, i8);
    bool okI16 = TextToInteger16(text, i16);
    bool okI32 = TextToInteger32(text, i32);
    // A value accepted at a narrow width is accepted at a wider one with the
    // same meaning.
    if (okU8 && (!okU16 || u16 != u8)) std::abort();
    if (okU16 && (!okU32 || u32 != u16)) std::abort();
    if (okI8 && okI16 && i8 >= 0 && i16 != i8) std::abort();
    (void)okI32;

    uint16_t h16;
    uint8_t h8;
    if (HexTextToUnsigned8(text, h8) && (!HexTextToUnsigned16(text, h16) || h16 != h8))
        std::abort();

    uint8_t buffer[24 + 1];
    buffer[octetSize] = 0xA5; // guard byte just past the given size
    TextToOctetString(text, buffer, octetSize);
    if (buffer[octetSize] != 0xA5) std::abort();

    uint8_t date[CANOPEN_DATE_SIZE];
    uint8_t tod[CANOPEN_TIME_OF_DAY_SIZE];
    bool okDate = TextToDate(text, date);
    if (okDate != TextToDate(text, nullptr)) std::abort();
    if (okDate) (void)DateToText(date);
    if (TextToTimeOfDay(text, tod)) (void)TimeOfDayToText(tod);
    if (size - 1 >= CANOPEN_DATE_SIZE) {
        (void)DateToText(data + 1);
        (void)TimeOfDayToText(data + 1);
    }

    (void)ObjectDataTypeFromText(text);
    (void)EntryDataTypeFromText(text);
    (void)ObjectCodeFromText(text);
    (void)AccessTypeFromText(text);
    (void)CategoryFromText(text);
    (void)PdoMappingFromText(text);
    (void)StorableFromText(text);
    (void)StateFromText(text);
    (void)LanguageFromText(text);
    (void)CCANopenDeviceInfo::BaudRateFromText(text);
    (void)CCANopenDeviceInfo::FlagFromText(text);

    // Description-file values: a checked value has its type's size, is
    // what the unchecked codec makes of the same text, and a REAL's text
    // reads back as the same bits.
    const int type = 1 + data[0] % 0x1B;
    std::vector<uint8_t> value;
    std::string reason;
    if (CheckedTextToValue(text, type, 5, value, reason)) {
        const size_t n = DataTypeSize(type);
        if (n != 0 && value.size() != n) std::abort();
        if (value != DescriptionTextToValue(text, type, 5)) std::abort();
        if (DataTypeIsReal(type) &&
            DescriptionTextToValue(RealValueText(value, type), type, 5) != value)
            std::abort();
    } else if (reason.empty()) {
        std::abort();
    }
    return 0;
}
