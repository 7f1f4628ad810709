/*
 * Formats a device value for display by data type and radix. Integers are first narrowed to the
 * width of their type, so hexadecimal and octal show the raw two's complement bits at a fixed
 * digit count, and decimal alone shows a sign. DataValueText handles the types that have a text of
 * their own and passes the rest to BytesValueText. No state is kept between calls, and a radix
 * that is neither hexadecimal nor decimal formats integers and bytes as octal.
 */
#include "app/ui/ValueText.h"

#include "app/model/CANopenTypes.h"

QString IntegerValueText(int dataType, int radix, int64_t value) {
    switch (dataType) {
        // For -2 the byte is 0xFE, giving "0xFE", "-2" or "376". Without the unsigned narrowing,
        // the sign extension would fill the text with extra leading digits. The plus flag marks
        // signed types: 5 reads "+5".
        case CANOPEN_INTEGER8: {
            const unsigned byte = uint8_t(value);
            if (radix == RADIX_HEX) return QString::asprintf("0x%02X", byte);
            if (radix == RADIX_DEC) return QString::asprintf("%+i", int(int8_t(value)));
            return QString::asprintf("%03o", byte);
        }
        case CANOPEN_INTEGER16: {
            const unsigned word = uint16_t(value);
            if (radix == RADIX_HEX) return QString::asprintf("0x%04X", word);
            if (radix == RADIX_DEC) return QString::asprintf("%+i", int(int16_t(value)));
            return QString::asprintf("%06o", word);
        }
        case CANOPEN_INTEGER32: {
            const unsigned long bits = uint32_t(value);
            if (radix == RADIX_HEX) return QString::asprintf("0x%08lX", bits);
            if (radix == RADIX_DEC) return QString::asprintf("%+li", long(int32_t(value)));
            return QString::asprintf("%011lo", bits);
        }
        case CANOPEN_UNSIGNED8:
            if (radix == RADIX_HEX) return QString::asprintf("0x%02X", unsigned(uint8_t(value)));
            if (radix == RADIX_DEC) return QString::asprintf("%u", unsigned(uint8_t(value)));
            return QString::asprintf("%03o", unsigned(uint8_t(value)));
        case CANOPEN_UNSIGNED16:
            if (radix == RADIX_HEX) return QString::asprintf("0x%04X", unsigned(uint16_t(value)));
            if (radix == RADIX_DEC) return QString::asprintf("%u", unsigned(uint16_t(value)));
            return QString::asprintf("%06o", unsigned(uint16_t(value)));
        // Takes Unsigned32 and also a type without a case above, keeping the low 32 bits. Eleven
        // octal digits are needed because ten cover only 30 bits.
        default: {
            const unsigned long v = uint32_t(value);
            if (radix == RADIX_HEX) return QString::asprintf("0x%08lX", v);
            if (radix == RADIX_DEC) return QString::asprintf("%lu", v);
            return QString::asprintf("%011lo", v);
        }
    }
}

QString BytesValueText(const uint8_t *data, int length, int radix) {
    QString out;
    // Each format ends in a space, so the text does too: bytes 10 and 255 in decimal give "10 255
    // ". A length of 0 gives an empty text.
    const char *format = radix == RADIX_HEX ? "0x%02X " : radix == RADIX_DEC ? "%u " : "%03o ";
    for (int i = 0; i < length; ++i) out += QString::asprintf(format, unsigned(data[i]));
    return out;
}

QString DataValueText(int dataType, int radix, const uint8_t *data, int length) {
    if (dataType == CANOPEN_VISIBLE_STRING) {
        // The received characters up to the first zero byte, as the device's
        // 8-bit text.
        int n = 0;
        while (n < length && data[n]) ++n;
        return QString::fromLatin1(reinterpret_cast<const char *>(data), n);
    }
    if (radix == RADIX_DEC && (dataType == CANOPEN_DATE || dataType == CANOPEN_TIME_OF_DAY)) {
        // A shorter answer reads as if the missing bytes were zero.
        uint8_t value[CANOPEN_DATE_SIZE] = {};
        // Two limits: length protects the source, CANOPEN_DATE_SIZE the buffer, so surplus bytes
        // are dropped.
        for (int i = 0; i < length && i < CANOPEN_DATE_SIZE; ++i) value[i] = data[i];
        return QString::fromStdString(dataType == CANOPEN_DATE ? DateToText(value)
                                                               : TimeOfDayToText(value));
    }
    return BytesValueText(data, length, radix);
}
