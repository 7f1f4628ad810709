// A gateway driver library for masterapi tests: the 63 entries under the
// prefix FAKE_PREFIX (TCPopen or Brisk), each logging its call into
// fake_log.  Results of Initialize, SetCANBaudrate and Terminate come from
// $FAKE_GW_INIT, $FAKE_GW_SETBAUD and $FAKE_GW_TERMINATE (default 1);
// GetLastError answers $FAKE_GW_LAST_ERROR (default -700).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "masterapi/gateway_entries.h"
#include "tests/masterapi/fake_entries.h"

#define JOIN2(a, b) a##b
#define JOIN(a, b) JOIN2(a, b)
#define GW(name) JOIN(FAKE_PREFIX, name)
// What the generated entries answer.
template <class R>
R fake_answer(const char *name);
template <>
int32_t fake_answer(const char *name) {
    if (strcmp(name, "Terminate") == 0) return env_result("FAKE_GW_TERMINATE", 1);
    if (strcmp(name, "GetLastError") == 0) return env_result("FAKE_GW_LAST_ERROR", -700);
    if (strcmp(name, "ClearQueue") == 0 || strcmp(name, "GetCommError") == 0) return 0;
    return 1;
}
template <>
uint32_t fake_answer(const char *) {
    return 0x06020000u; // GetLastAbort
}
template <>
const char *fake_answer(const char *) {
    return "fake gateway 1"; // GetVersion
}

#define FAKE_SYMBOL(name) GW(name)
#define FAKE_HAND_Initialize ~, 1
#define FAKE_HAND_SetCANBaudrate ~, 1
#define FAKE_HAND_SetCommTimeout ~, 1
#define FAKE_HAND_SetCommRepeat ~, 1

extern "C" {
int32_t GW(Initialize)(uint32_t first, uint32_t second) {
    char text[64];
    snprintf(text, sizeof text, "Initialize(%08X,%u)", first, second);
    note(text);
    return env_result("FAKE_GW_INIT", 1);
}
int32_t GW(SetCANBaudrate)(uint8_t baudrate, uint8_t *previous) {
    char text[64];
    snprintf(text, sizeof text, "SetCANBaudrate(%u)", baudrate);
    note(text);
    if (previous) *previous = 0x55;
    return env_result("FAKE_GW_SETBAUD", 1);
}
uint16_t GW(SetCommTimeout)(uint16_t t) {
    note("SetCommTimeout");
    return t;
}
int32_t GW(SetCommRepeat)(int32_t c) {
    note("SetCommRepeat");
    return c;
}
API_GATEWAY_ENTRIES(FAKE_ENTRY)
}
