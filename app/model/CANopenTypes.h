// CANopen vocabulary and value text codecs.
//
// Name tables: every vocabulary is a pair of pure conversions, code to text
// and text to code.  They never fail: a code outside a table gives the
// table's fixed fallback text, a text outside a table its fallback code.
//
// Value codecs: the parsers turn user or file text into typed values; they
// return true on success and leave the output untouched on failure.  The
// formatters turn DATE and TIME OF DAY values back into text.  Local time
// follows the platform's time-zone rules (TZ is honoured).
#ifndef FERRULE_APP_MODEL_CANOPENTYPES_H
#define FERRULE_APP_MODEL_CANOPENTYPES_H

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/co_proto.h"

// ---- codes -------------------------------------------------------------

// Data type codes, the vocabulary's (platform/co_proto.h).  The model reads
// 000Bh as DATE; device files and the simulator read it as UNICODE_STRING.
// The values are plain int so that the model compares them with int fields.
enum : int {
    CANOPEN_BOOLEAN = CO_DEFTYPE_BOOLEAN,
    CANOPEN_INTEGER8 = CO_DEFTYPE_INTEGER8,
    CANOPEN_INTEGER16 = CO_DEFTYPE_INTEGER16,
    CANOPEN_INTEGER32 = CO_DEFTYPE_INTEGER32,
    CANOPEN_UNSIGNED8 = CO_DEFTYPE_UNSIGNED8,
    CANOPEN_UNSIGNED16 = CO_DEFTYPE_UNSIGNED16,
    CANOPEN_UNSIGNED32 = CO_DEFTYPE_UNSIGNED32,
    CANOPEN_REAL32 = CO_DEFTYPE_REAL32,
    CANOPEN_VISIBLE_STRING = CO_DEFTYPE_VISIBLE_STRING,
    CANOPEN_OCTET_STRING = CO_DEFTYPE_OCTET_STRING,
    CANOPEN_DATE = CO_DEFTYPE_DATE,
    CANOPEN_TIME_OF_DAY = CO_DEFTYPE_TIME_OF_DAY,
    CANOPEN_TIME_DIFFERENCE = CO_DEFTYPE_TIME_DIFF,
    CANOPEN_DOMAIN = CO_DEFTYPE_DOMAIN,
    CANOPEN_INTEGER24 = CO_DEFTYPE_INTEGER24,
    CANOPEN_REAL64 = CO_DEFTYPE_REAL64,
    CANOPEN_INTEGER40 = CO_DEFTYPE_INTEGER40,
    CANOPEN_INTEGER48 = CO_DEFTYPE_INTEGER48,
    CANOPEN_INTEGER56 = CO_DEFTYPE_INTEGER56,
    CANOPEN_INTEGER64 = CO_DEFTYPE_INTEGER64,
    CANOPEN_UNSIGNED24 = CO_DEFTYPE_UNSIGNED24,
    CANOPEN_UNSIGNED40 = CO_DEFTYPE_UNSIGNED40,
    CANOPEN_UNSIGNED48 = CO_DEFTYPE_UNSIGNED48,
    CANOPEN_UNSIGNED56 = CO_DEFTYPE_UNSIGNED56,
    CANOPEN_UNSIGNED64 = CO_DEFTYPE_UNSIGNED64,
    CANOPEN_PDO_COMMPAR = CO_DEFTYPE_PDO_COMMPAR,
    CANOPEN_PDO_MAPPING = CO_DEFTYPE_PDO_MAPPING,
    CANOPEN_SDO_PARAMETER = CO_DEFTYPE_SDO_PARAMETER,
    CANOPEN_IDENTITY = CO_DEFTYPE_IDENTITY,
};

// Object codes.
enum : int {
    OBJECTCODE_NULL = 0,
    OBJECTCODE_DOMAIN = 2,
    OBJECTCODE_DEFTYPE = 5,
    OBJECTCODE_DEFSTRUCT = 6,
    OBJECTCODE_VAR = 7,
    OBJECTCODE_ARRAY = 8,
    OBJECTCODE_RECORD = 9,
};

// Access types.
enum : int {
    ACCESS_CONST = 0,
    ACCESS_RO = 1,
    ACCESS_WO = 2,
    ACCESS_RW = 3,
    ACCESS_RWR = 4,
    ACCESS_RWW = 5,
};

// Categories.
enum : int {
    CATEGORY_OPTIONAL = 0,
    CATEGORY_MANDATORY = 1,
    CATEGORY_CONDITIONAL = 2
};

// PDO mapping.
enum : int {
    PDOMAPPING_NO = 0,
    PDOMAPPING_DEFAULT = 1,
    PDOMAPPING_OPTIONAL = 2
};

// Storable flag of a default value.
enum : int {
    STORABLE_NO = 0,
    STORABLE_YES = 1,
    STORABLE_AUTO = 2
};

// Visibility state of every model element; -1 = not recognised by a reader,
// -2 = not set (tables).
enum : int {
    STATE_NOT_SET = -2,
    STATE_INVALID = -1,
    STATE_PUBLIC = 0,
    STATE_PROTECTED = 1,
    STATE_PRIVATE = 2,
};

// Languages of text blocks.
enum : int {
    LANGUAGE_GERMAN = 0,
    LANGUAGE_ENGLISH = 1,
    LANGUAGE_EXTRATERRESTRIAL = 2
};

// Kind of the file a description was read from (CCANopen::GetFormat).
enum : int {
    FORMAT_XML = 0,
    FORMAT_EDS = 1,
    FORMAT_DCF = 2,
    FORMAT_OBJECT_LIST = 3,
    FORMAT_XDD = 4, // XML device description of CiA 311 (also a ".xpd" project)
    FORMAT_XDC = 5  // XML device configuration of CiA 311
};

// Byte sizes of the DATE and TIME OF DAY values.
constexpr int CANOPEN_DATE_SIZE = 7;
constexpr int CANOPEN_TIME_OF_DAY_SIZE = 6;

// ---- name tables -------------------------------------------------------

std::string ObjectCodeText(int code);          // "NULL" outside the table
int ObjectCodeFromText(std::string_view text); // 0 outside the table

// Object table: 0x0001..0x001B and 0x0020..0x0023; "void" reads as 0.
std::string ObjectDataTypeText(int code);          // "User-defined Type" outside
int ObjectDataTypeFromText(std::string_view text); // 0 outside
// Entry table: 0x0001..0x001B only.
std::string EntryDataTypeText(int code);
int EntryDataTypeFromText(std::string_view text);

std::string CategoryText(int code);          // "Optional" outside
int CategoryFromText(std::string_view text); // by leading word; 0 outside

std::string AccessTypeText(int code);          // "" outside
int AccessTypeFromText(std::string_view text); // 0 (CONST) outside

std::string PdoMappingText(int code);          // "No" outside
int PdoMappingFromText(std::string_view text); // by leading word; 0 outside

std::string StorableText(int code);          // "No" outside
int StorableFromText(std::string_view text); // by leading word; 0 outside

std::string StateText(int code);          // "Invalid" outside
int StateFromText(std::string_view text); // -1 outside

std::string LanguageText(int code);          // "Extraterrestrial" outside
int LanguageFromText(std::string_view text); // 2 outside

// ---- value codecs ------------------------------------------------------

// Integers: leading blanks (space, tab) skipped; "0" alone is 0; "0x"/"0X"
// hexadecimal (bit pattern, at most W/4 significant digits); a leading "0"
// octal (bit pattern fitting W bits); otherwise decimal with optional sign
// ("-" only for the signed widths) within the type's range.  Only blanks may
// follow the digits.
bool TextToUnsigned8(std::string_view text, uint8_t &value);
bool TextToInteger8(std::string_view text, int8_t &value);
bool TextToUnsigned16(std::string_view text, uint16_t &value);
bool TextToInteger16(std::string_view text, int16_t &value);
bool TextToUnsigned32(std::string_view text, uint32_t &value);
bool TextToInteger32(std::string_view text, int32_t &value);

// The same for the file readers, where a number that does not parse counts
// as 0.
inline uint8_t Unsigned8OrZero(std::string_view text) {
    uint8_t v = 0;
    return TextToUnsigned8(text, v) ? v : 0;
}
inline uint16_t Unsigned16OrZero(std::string_view text) {
    uint16_t v = 0;
    return TextToUnsigned16(text, v) ? v : 0;
}
inline uint32_t Unsigned32OrZero(std::string_view text) {
    uint32_t v = 0;
    return TextToUnsigned32(text, v) ? v : 0;
}

// Hexadecimal only, with or without "0x"; "0" alone is 0; any other text
// starting with "0" fails (so "1000" and "0x1000" are 0x1000, "01000" fails).
bool HexTextToUnsigned16(std::string_view text, uint16_t &value);
bool HexTextToUnsigned8(std::string_view text, uint8_t &value);

// Octet string into buffer[0..size): list form "0x01 0x02 ..." or packed
// form "0A1B...".  The buffer is cleared first; size 0 succeeds at once, a
// negative size fails.
bool TextToOctetString(std::string_view text, uint8_t *buffer, int size);

// DATE (7 bytes) and TIME OF DAY (6 bytes) from "Y-M-D", "D.M.Y" or "M/D/Y"
// optionally followed by "h:m:s.ms"; missing fields come from the current
// local date and time.  A null output only validates the text.
bool TextToDate(std::string_view text, uint8_t *date);
bool TextToTimeOfDay(std::string_view text, uint8_t *timeOfDay);

// "YYYY-MM-DD hh:mm:ss.mmm"; always succeed.
std::string DateToText(const uint8_t *date);
std::string TimeOfDayToText(const uint8_t *timeOfDay);

// The current local time as "hh:mmAM"/"hh:mmPM" (12-hour clock), the form of
// the description files' time keys; spelled out so that no locale changes it.
std::string CurrentTimeText12();

// The text with &, <, > and " written as HTML character references, for
// element content and double-quoted attribute values.
std::string HtmlEscaped(std::string_view text);

// True for a link that may be written into an href: one with the scheme
// http, https or file (any letter case), or a relative one (no scheme).
// Links with another scheme (javascript:, data:, ...) or with control
// characters or leading blanks, which browsers strip before they look at
// the scheme, are not.
bool HtmlLinkAllowed(std::string_view link);

#endif
