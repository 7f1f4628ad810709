/*
 * Walks the mapped types and the answer's bytes together with one byte position and builds the
 * display line of a received PDO. While a type is an integer and fits whole, its bytes are joined
 * low byte first, sign-extended where needed and formatted by IntegerValueText. BytesValueText
 * then prints whatever the walk did not consume.
 */
#include "app/ui/PdoAnswer.h"

#include "app/model/CANopenTypes.h"
#include "app/ui/PdoData.h"
#include "app/ui/PdoObjects.h"
#include "app/ui/ValueText.h"

namespace {

constexpr int PDO_BYTES = 8;

bool IsInteger(int dataType) {
    return dataType >= CANOPEN_INTEGER8 && dataType <= CANOPEN_UNSIGNED32;
}

bool IsSigned(int dataType) {
    return dataType == CANOPEN_INTEGER8 || dataType == CANOPEN_INTEGER16 ||
           dataType == CANOPEN_INTEGER32;
}

} // namespace

QString PdoAnswerText(const int *types, int mapped, const uint8_t *data, int length, int radix) {
    if (mapped > PDO_MAX_MAPPED) mapped = PDO_MAX_MAPPED;
    if (length > PDO_BYTES) length = PDO_BYTES;
    if (length < 0) length = 0;
    QString text;
    int pos = 0;
    for (int row = 0; row < mapped && pos < length; ++row) {
        if (!IsInteger(types[row])) break;
        const int size = PdoTypeSize(types[row]);
        if (pos + size > length) break;
        uint32_t bits = 0;
        for (int i = 0; i < size; ++i) bits |= uint32_t(data[pos + i]) << (8 * i);
        int64_t value = bits;
        if (IsSigned(types[row])) { // sign-extend the type's width
            // Flipping the sign bit and subtracting it again extends the sign without a branch:
            // INTEGER8 FFh gives 255 ^ 128 = 127, and 127 - 128 = -1.
            const uint32_t sign = 1u << (8 * size - 1);
            value = int64_t(bits ^ sign) - int64_t(sign);
        }
        text += IntegerValueText(types[row], radix, value) + QLatin1Char(' ');
        pos += size;
    }
    return text + BytesValueText(data + pos, length - pos, radix);
}
