// Started by the platform tests with a chosen LD_LIBRARY_PATH (read by the
// loader only at start-up).  Prints the copy of the probe library that a
// load by driver name finds:
//   plattest_dl_helper anchor ANCHOR_LIB   load anchored on that library
//   plattest_dl_helper main                load anchored on this program
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    char path[4096] = "";
    int err = 0;
    const char *variant = nullptr;
    if (argc == 3 && strcmp(argv[1], "anchor") == 0) {
        void *anchor = dlopen(argv[2], RTLD_NOW);
        if (anchor == nullptr) {
            fprintf(stderr, "%s\n", dlerror());
            return 2;
        }
        auto fn = reinterpret_cast<const char *(*)(const char *, char *, unsigned, int *)>(
            dlsym(anchor, "anchor_load"));
        if (fn == nullptr) return 2;
        variant = fn("plattest_probe", path, sizeof path, &err);
    } else if (argc == 2 && strcmp(argv[1], "main") == 0) {
        if (plat_lib_find("plattest_probe", reinterpret_cast<const void *>(&main), path,
                          sizeof path) != 0)
            path[0] = '\0';
        void *lib = plat_lib_open("plattest_probe", reinterpret_cast<const void *>(&main), &err);
        if (lib != nullptr) {
            auto fn =
                reinterpret_cast<const char *(*)()>(plat_lib_symbol(lib, "probe_variant", &err));
            variant = fn ? fn() : nullptr;
        }
    } else {
        return 2;
    }
    printf("%s %s %d\n", variant ? variant : "none", path[0] ? path : "-", err);
    return 0;
}
