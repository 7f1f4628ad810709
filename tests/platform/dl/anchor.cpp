// A library that loads another driver by name, anchored on itself, and
// reports which copy it got.
#include "platform/dynlib.h"

extern "C" const char *anchor_load(const char *name, char *path, unsigned size, int *err) {
    if (plat_lib_find(name, reinterpret_cast<const void *>(&anchor_load), path, size) != 0)
        path[0] = '\0';
    void *lib = plat_lib_open(name, reinterpret_cast<const void *>(&anchor_load), err);
    if (lib == nullptr) return nullptr;
    auto fn = reinterpret_cast<const char *(*)()>(plat_lib_symbol(lib, "probe_variant", err));
    return fn ? fn() : nullptr;
}
