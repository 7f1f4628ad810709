// Fuzz target: the INI reader meets arbitrary bytes.
#include "app/files/IniReader.h"
#include "tests/files/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CIniReader r(FuzzInputPath(data, size));
    size_t sizes = 0;
    for (;;) {
        int res = r.GetNextEntry();
        if (res == -1) break;
        if (res == 1 || res == 2) sizes += r.Key().size() + r.Value().size();
        if (res == 0 && r.ErrorText()[0] == '\0')
            __builtin_trap(); // an error always names its rule
    }
    if (sizes > size) __builtin_trap(); // nothing is handed out that the file did not hold
    return 0;
}
