// Values as device description files write them: the one codec for the
// DefaultValue, ParameterValue and limit texts of an entry, shared by the
// device simulator's dictionary and the DCF reader and writer.
//
// Data type codes are those of device files: 000Bh is UNICODE_STRING here
// (the model's name tables read it as DATE).  Values are the bytes on the
// bus: little-endian for numbers, strings as written, octet strings from
// hex digits.
#ifndef FERRULE_APP_MODEL_CANOPENVALUES_H
#define FERRULE_APP_MODEL_CANOPENVALUES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Size in bytes of a value of `type`; 0 for the variable-length types
// (strings, domains) and unknown codes.
size_t DataTypeSize(int type);
bool DataTypeIsSigned(int type);
bool DataTypeIsReal(int type);
bool DataTypeIsVariable(int type);

// A numeric text: decimal, octal (leading 0) or hexadecimal (0x) terms with
// optional signs, summed, $NODEID standing for `nodeId`
// ("$NODEID+0x180").  The result is the two's-complement bit pattern in 64
// bits (platform/co_number.h).
bool DescriptionTextToNumber(std::string_view text, uint8_t nodeId, uint64_t &value);

// The text as the bytes of a value of `type`.  An empty or unreadable text
// gives zeros of the type's size; REAL32/REAL64 take a decimal number or,
// written in hex (0x), the bit pattern.
std::vector<uint8_t> DescriptionTextToValue(std::string_view text, int type, uint8_t nodeId);

// DescriptionTextToValue for values that must be what they say (a DCF's
// ParameterValue): false with a short reason ("is above 255, the largest
// Unsigned8") when the text is no number of a number type, lies outside
// the type's range, or is a BOOLEAN other than 0, 1, true or false.
// Signed types take negative decimals down to their least value, and a
// bit pattern written in hex or octal ("0xFF" is -1 in an INTEGER8).
bool CheckedTextToValue(std::string_view text, int type, uint8_t nodeId,
                        std::vector<uint8_t> &value, std::string &reason);

// A REAL32/REAL64 value as the shortest decimal text that reads back as
// the same bits (NaNs other than the plain one as their hex bit pattern).
std::string RealValueText(const std::vector<uint8_t> &value, int type);

// -1, 0 or 1 as value `a` compares with `b`, both of the fixed-size `type`
// (signed, unsigned or real as the type says); a NaN compares as equal.
int CompareValues(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int type);

#endif
