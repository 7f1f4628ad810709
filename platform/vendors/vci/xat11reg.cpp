// ferrule's VCI V2 hardware registry library: the registry entries and the
// selection dialog's answer come from the stand-in configuration file (see
// vci_registry.h).  No window is shown: the configured answer is the
// user's choice.
#include "platform/vendors/vci/vci2.h"
#include "platform/vendors/vci/vci_registry.h"

#include <stdio.h>
#include <string.h>

using vci_standin::dialog_answer;
using vci_standin::entry;
using vci_standin::read_registry;

extern "C" {

// Reads the answer and the registry in one call. The result is 1 when an entry was chosen, 0 on
// cancel and -1 for a null `config`, an error answer, an empty registry or a key that no entry
// has. `*config` is written only when the result is 1.
int32_t XAT_SelectHardware(void *parent_window, xat_hw_config *config) {
    (void)parent_window;
    if (!config) return -1;
    dialog_answer answer;
    const std::vector<entry> registry = read_registry(&answer);
    switch (answer.kind) {
        case dialog_answer::CANCEL: return 0;
        case dialog_answer::ERROR: return -1;
        case dialog_answer::FIRST:
            if (registry.empty()) return -1;
            *config = registry.front().config;
            return 1;
        case dialog_answer::KEY:
            for (const entry &e : registry)
                if (e.key == answer.key) {
                    *config = e.config;
                    return 1;
                }
            return -1;
    }
    return -1;
}

// Looks up the key of the `index`-th entry, counted from 0, among the entries of the given board
// type. With types 10, 17, 10 in the registry, type 10 and index 1 give the key of the third
// entry.
int32_t XAT_FindHwEntry(int32_t mode, int32_t *key, const int32_t *board_type, int32_t index,
                        int32_t reserved) {
    (void)reserved;
    if (mode != 1 || !key || !board_type || index < 0) return -1;
    int32_t seen = 0;
    // `seen` advances only on a type match, because && skips the increment for other types.
    for (const entry &e : read_registry())
        if (e.config.board_type == *board_type && seen++ == index) {
            *key = e.key;
            return 0;
        }
    return -1;
}

int32_t XAT_GetConfig(int32_t key, xat_hw_config *config) {
    if (!config) return -1;
    for (const entry &e : read_registry())
        if (e.key == key) {
            *config = e.config;
            return 0;
        }
    return -1;
}

// A non-zero result of the callback ends the enumeration early, and the function still returns 0.
// Board type 19 arrives as "19" in `value` and "13" in `valuehex`; both buffers are locals, valid
// only during the callback.
int32_t XAT_EnumHwEntry(xat_enum_callback callback, void *context) {
    if (!callback) return -1;
    int32_t index = 0;
    for (const entry &e : read_registry()) {
        char value[16], valuehex[16];
        snprintf(value, sizeof value, "%d", static_cast<int>(e.config.board_type));
        snprintf(valuehex, sizeof valuehex, "%X", static_cast<unsigned>(e.config.board_type));
        if (callback(index++, e.key, e.config.board_name, value, valuehex, context) != 0) break;
    }
    return 0;
}

} // extern "C"
