// The texts of the parameter view's "Parameter value:" field: a value read
// from or written to a device, formatted by data type in the display radix
// (0 hexadecimal, 1 decimal, 2 octal).
#ifndef FERRULE_APP_UI_VALUETEXT_H
#define FERRULE_APP_UI_VALUETEXT_H

#include <QString>
#include <cstdint>

enum : int {
    RADIX_HEX = 0,
    RADIX_DEC = 1,
    RADIX_OCT = 2
};

// Integer8..Unsigned32 (data types 2..7); `value` holds the value of the
// type (sign-extended for the signed ones).
QString IntegerValueText(int dataType, int radix, int64_t value);

// Every byte as "0x%02X ", "%u " or "%03o ".
QString BytesValueText(const uint8_t *data, int length, int radix);

// Any other type: Visible String as text; Date and Time Of Day in decimal
// as their date text, else as bytes; everything else as bytes.
QString DataValueText(int dataType, int radix, const uint8_t *data, int length);

#endif
