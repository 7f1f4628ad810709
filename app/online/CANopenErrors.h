// Texts of the online layer for error codes and SDO abort codes, in UTF-8.
//
// One table holds every code of the driver libraries, of masterapi and of
// this layer.  Two codes (-101, -102) stand in it twice, first for the
// IXXAT driver, then for the serial converter: the first-match lookup reads
// them as the former, the last-match lookup (status lines) as the latter.
#ifndef FERRULE_APP_ONLINE_CANOPENERRORS_H
#define FERRULE_APP_ONLINE_CANOPENERRORS_H

#include <cstdint>

// "Resistance is futile, prepare to assimilate!": codes in no entry.
extern const char *const CANOPEN_TEXT_CLOSING;
// "Unknown SDO abort code.": abort codes in no entry.
extern const char *const CANOPEN_TEXT_UNKNOWN_ABORT;

// First entry with `code`, else the closing text.
const char *CANopenErrorTextFirst(int32_t code);
// Last entry with `code`, else "Fatal error!" (the status lines' lookup).
const char *CANopenErrorTextLast(int32_t code);
// Text of an SDO abort code (CiA DS-301), else "Unknown SDO abort code.".
const char *CANopenAbortText(uint32_t code);

#endif
