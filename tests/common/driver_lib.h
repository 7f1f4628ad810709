// A CAN driver library (libpeakbasicdrv.so, libvectordrv.so ...) loaded
// from $FERRULE_LIB by file name, with every entry of the driver interface
// bound by name (master/cop_entries.h), as masterapi binds them.
#ifndef FERRULE_TESTS_COMMON_DRIVER_LIB_H
#define FERRULE_TESTS_COMMON_DRIVER_LIB_H

#include "master/cop_entries.h"

#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

struct DriverLib {
    void *lib = nullptr;
    std::string error; // why loading or binding failed, "" when it did not

#define DRIVER_LIB_ENTRY(ret, name, params) ret(*name) params = nullptr;
    COP_DRIVER_ENTRIES(DRIVER_LIB_ENTRY)
#undef DRIVER_LIB_ENTRY

    DriverLib() = default;
    explicit DriverLib(const char *file) { load(file); }
    DriverLib(const DriverLib &) = delete;
    DriverLib &operator=(const DriverLib &) = delete;
    ~DriverLib() {
        if (lib) dlclose(lib);
    }

    // True when the file loaded and every entry is there.
    bool load(const char *file) {
        const char *dir = getenv("FERRULE_LIB");
        const std::string path = std::string(dir ? dir : ".") + "/" + file;
        lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            error = dlerror();
            return false;
        }
#define DRIVER_LIB_BIND(ret, name, params)                     \
    name = reinterpret_cast<ret(*) params>(dlsym(lib, #name)); \
    if (!name && error.empty()) error = std::string("no entry ") + #name;
        COP_DRIVER_ENTRIES(DRIVER_LIB_BIND)
#undef DRIVER_LIB_BIND
        return error.empty();
    }

    // An exported data item of the driver (pcan_baudrate ...), or null.
    template <class T>
    T *data(const char *name) const {
        return lib ? static_cast<T *>(dlsym(lib, name)) : nullptr;
    }
};

#endif
