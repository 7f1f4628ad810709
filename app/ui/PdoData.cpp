/*
 * Checks COB-IDs and turns typed text into the bytes of a PDO. PdoTextToBytes cuts the text at
 * blanks, ParseToken converts each token by its mapped type, and PdoTypeSize tells both how many
 * bytes the value takes. Failures come back as a PdoParse value, for which PdoParseMessage
 * supplies the text.
 */
#include "app/ui/PdoData.h"

#include "app/model/CANopenTypes.h"

namespace {

constexpr int PDO_BYTES = 8;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Parses one token as `dataType` into `out` (little-endian); false when the
// token is no value of that type.
bool ParseToken(std::string_view token, int dataType, uint8_t *out) {
    uint32_t bits = 0;
    switch (dataType) {
        case CANOPEN_INTEGER8: {
            int8_t v;
            if (!TextToInteger8(token, v)) return false;
            bits = uint8_t(v);
            break;
        }
        case CANOPEN_INTEGER16: {
            int16_t v;
            if (!TextToInteger16(token, v)) return false;
            bits = uint16_t(v);
            break;
        }
        case CANOPEN_INTEGER32: {
            int32_t v;
            if (!TextToInteger32(token, v)) return false;
            bits = uint32_t(v);
            break;
        }
        case CANOPEN_UNSIGNED16: {
            uint16_t v;
            if (!TextToUnsigned16(token, v)) return false;
            bits = v;
            break;
        }
        case CANOPEN_UNSIGNED32: {
            if (!TextToUnsigned32(token, bits)) return false;
            break;
        }
        default: { // Unsigned8 and every other type: one byte
            uint8_t v;
            if (!TextToUnsigned8(token, v)) return false;
            bits = v;
            break;
        }
    }
    // Shifting instead of copying memory fixes the byte order whatever the host: UNSIGNED16 1234h
    // is stored as 34h, 12h. Signed values were first cast to their own width, so INTEGER16 -2
    // becomes FEh, FFh.
    for (int i = 0; i < PdoTypeSize(dataType); ++i) out[i] = uint8_t(bits >> (8 * i));
    return true;
}

} // namespace

const char *CobIdProblem(uint32_t cobId) {
    if (cobId & 0x80000000u) return "The COB-Id. is not valid!";
    // Bits 29 and 30 are not tested here: 40000181h passes, and CobIdIdentifier reduces it to
    // 181h.
    if (cobId & 0x1FFFF800u) return "Only 11-bit identifiers are supported!";
    return nullptr;
}

int PdoTypeSize(int dataType) {
    switch (dataType) {
        case CANOPEN_INTEGER16:
        case CANOPEN_UNSIGNED16: return 2;
        case CANOPEN_INTEGER32:
        case CANOPEN_UNSIGNED32: return 4;
        default: return 1;
    }
}

const char *PdoParseMessage(PdoParse result) {
    switch (result) {
        case PdoParse::InvalidData: return "Please enter a valid data!";
        case PdoParse::TooLong: return "Only 8 data bytes can be transmitted!";
        case PdoParse::NotEnough: return "Not enough data entered!";
        default: return nullptr;
    }
}

PdoParse PdoTextToBytes(std::string_view text, const int *types, int mapped, uint8_t bytes[8],
                        int &length) {
    if (mapped > PDO_BYTES) mapped = PDO_BYTES;
    if (mapped < 0) mapped = 0;
    int total = 0, tokens = 0;
    size_t pos = 0;
    while (tokens < mapped) {
        while (pos < text.size() && IsBlank(text[pos])) ++pos;
        if (pos == text.size()) break;
        size_t end = pos;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        const int size = PdoTypeSize(types[tokens]);
        // The value is parsed into a buffer of its own, large enough for the widest type, because
        // only the size check below shows whether it still fits into the caller's 8 bytes.
        uint8_t value[4];
        if (!ParseToken(text.substr(pos, end - pos), types[tokens], value))
            return PdoParse::InvalidData;
        if (total + size > PDO_BYTES) return PdoParse::TooLong;
        for (int i = 0; i < size; ++i) bytes[total + i] = value[i];
        total += size;
        ++tokens;
        pos = end;
    }
    // On every failure `length` keeps the caller's value, while `bytes` may already hold the
    // values of earlier tokens. With nothing mapped the loop is skipped and the result is Ok with
    // length 0.
    if (tokens < mapped) return PdoParse::NotEnough;
    length = total;
    return PdoParse::Ok;
}
