// A CAN driver library for masterapi tests: every entry of the lower-case
// core interface (one left out with FAKE_OMIT_LMT_VERSION), each logging its
// call into fake_log.  cop_init answers $FAKE_COP_INIT_RESULT (default 0).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "master/cop_entries.h"
#include "tests/masterapi/fake_entries.h"

// What the generated entries answer.
template <class R>
R fake_answer(const char *name);
template <>
int32_t fake_answer(const char *name) {
    if (strcmp(name, "cop_exit") == 0) return env_result("FAKE_COP_EXIT_RESULT", 0);
    if (strcmp(name, "cop_queue_read") == 0 || strcmp(name, "cop_queue_clear") == 0) return -30;
    return 0;
}
template <>
uint16_t fake_answer(const char *) {
    return 500; // the three time-out setters: the previous value
}
template <>
const char *fake_answer(const char *name) {
    static const struct {
        const char *entry, *text;
    } texts[] = {{"cop_hardware", "fake hardware"},    {"cop_software", "fake software"},
                 {"cop_version", "fake CAN driver 1"}, {"sdo_version", "fake sdo"},
                 {"lss_version", "fake lss"},          {"lmt_version", "fake lmt"}};
    for (const auto &t : texts)
        if (strcmp(name, t.entry) == 0) return t.text;
    return "";
}

#define FAKE_SYMBOL(name) name
#define FAKE_HAND_cop_init ~, 1
#define FAKE_HAND_cop_reset ~, 1
#ifdef FAKE_OMIT_LMT_VERSION
#define FAKE_HAND_lmt_version ~, 1
#endif

extern "C" {
int32_t cop_init(int32_t board, const void *param, uint8_t baudrate) {
    char text[96];
    snprintf(text, sizeof text, "cop_init(%d,%s,%u)", board, param ? "param" : "null", baudrate);
    note(text);
    return env_result("FAKE_COP_INIT_RESULT", 0);
}
int32_t cop_reset(uint8_t baudrate) {
    char text[32];
    snprintf(text, sizeof text, "cop_reset(%u)", baudrate);
    note(text);
    return 0;
}
COP_DRIVER_ENTRIES(FAKE_ENTRY)
}
