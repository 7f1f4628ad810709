// The text of a PDO requested by remote frame: the values of the mapped
// objects in the display radix, then the bytes left over.
#ifndef FERRULE_APP_UI_PDOANSWER_H
#define FERRULE_APP_UI_PDOANSWER_H

#include <QString>
#include <cstdint>

// For each mapped object in turn (at most 8), while the answer still holds
// a whole value of its type: the value as the parameter view shows it
// (ValueText.h), followed by a blank.  The first mapped object that is not
// an 8/16/32-bit integer ends this part, and so does one whose value the
// answer no longer holds whole; every byte left follows as "0x%02X ",
// "%u " or "%03o ".
QString PdoAnswerText(const int *types, int mapped, const uint8_t *data, int length, int radix);

#endif
