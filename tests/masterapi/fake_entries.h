// Generates the entries of a test driver from the one list of the driver
// interface (master/cop_entries.h, masterapi/gateway_entries.h), so that a
// fake has every entry with the real prototype.  A fake writes the few
// entries that answer specially by hand and marks them before expanding:
//     #define FAKE_HAND_cop_init ~, 1
// FAKE_ENTRY(ret, name, params) then defines every other entry as
//     ret FAKE_SYMBOL(name) params { note(#name); return fake_answer<ret>(#name); }
// with fake_answer<>() and FAKE_SYMBOL(name) from the fake.  Every call is
// logged into fake_log ("name;" per call), which the tests read.
#ifndef FERRULE_TESTS_MASTERAPI_FAKE_ENTRIES_H
#define FERRULE_TESTS_MASTERAPI_FAKE_ENTRIES_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
char fake_log[4096];
}

static void note(const char *text) {
    const size_t used = strlen(fake_log);
    snprintf(fake_log + used, sizeof fake_log - used, "%s;", text);
}

// The number in environment variable `name`, else `fallback`.
static int32_t env_result(const char *name, int32_t fallback) {
    const char *v = getenv(name);
    return v && *v ? static_cast<int32_t>(strtol(v, nullptr, 0)) : fallback;
}

// Generated entries need not use their (named) parameters.
#pragma GCC diagnostic ignored "-Wunused-parameter"

#define FAKE_CAT2(a, b) a##b
#define FAKE_CAT(a, b) FAKE_CAT2(a, b)
#define FAKE_SECOND(a, b, ...) b
#define FAKE_PROBE(...) FAKE_SECOND(__VA_ARGS__, 0, ~)
// 1 when FAKE_HAND_<name> is defined as "~, 1", else 0.
#define FAKE_IS_HAND(name) FAKE_PROBE(FAKE_HAND_##name)

#define FAKE_DEFINE_0(ret, name, params) \
    ret FAKE_SYMBOL(name) params {       \
        note(#name);                     \
        return fake_answer<ret>(#name);  \
    }
#define FAKE_DEFINE_1(ret, name, params)
#define FAKE_ENTRY(ret, name, params) FAKE_CAT(FAKE_DEFINE_, FAKE_IS_HAND(name))(ret, name, params)

#endif
