// What the PDO window transmits: the COB-ID checks and the data text parsed
// by the mapped types into the bytes of a PDO.  No Qt, no bus access.
#ifndef FERRULE_APP_UI_PDODATA_H
#define FERRULE_APP_UI_PDODATA_H

#include <cstdint>
#include <string_view>

// Null when a COB-ID can be used, else the message that refuses it:
// bit 31 set "The COB-Id. is not valid!", any of bits 11 to 28 set "Only
// 11-bit identifiers are supported!".
const char *CobIdProblem(uint32_t cobId);
// The CAN identifier of a usable COB-ID: its low 11 bits.
inline uint16_t CobIdIdentifier(uint32_t cobId) { return uint16_t(cobId & 0x7FF); }

// Bytes one value of a mapped data type takes in a PDO: 1, 2 or 4 for the
// 8/16/32-bit integers, 1 for any other type.
int PdoTypeSize(int dataType);

enum class PdoParse {
    Ok,
    InvalidData,
    TooLong,
    NotEnough
};

// The message for a failed parse ("Please enter a valid data!", "Only 8 data
// bytes can be transmitted!", "Not enough data entered!"); null for Ok.
const char *PdoParseMessage(PdoParse result);

// Splits `text` at blanks and parses token i by types[i] for the first
// `mapped` tokens (mapped is at most 8), each value little-endian after the
// one before.  Checks in order, the first failure wins: a token that does
// not parse, more than 8 bytes, fewer tokens than mapped objects.  Tokens
// beyond `mapped` are ignored.  On Ok, bytes[0..length) hold the PDO data.
PdoParse PdoTextToBytes(std::string_view text, const int *types, int mapped, uint8_t bytes[8],
                        int &length);

#endif
