// Fuzz target: the object-list (.cop) reader meets arbitrary bytes.  Whatever it
// reads must write as an EDS that reads back without failure.
#include "tests/files/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return FuzzReadWriteRead(data, size, 3);
}
