// Fuzz target: the EDS/DCF reader meets arbitrary bytes.  Whatever it
// reads must write as an EDS that reads back without failure.
#include "app/files/CANopenReader.h"
#include "app/model/CANopen.h"
#include "tests/files/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CCANopen root;
    CCANopenReader reader(&root, 1);
    bool ok = reader.Read(FuzzInputPath(data, size));
    if (!ok && reader.ErrorText().empty()) __builtin_trap(); // a failure always names its rule
    const std::string out = FuzzScratchPath();
    if (!root.WriteEds(out)) __builtin_trap();
    CCANopen back;
    CCANopenReader again(&back, 1);
    if (!again.Read(out)) __builtin_trap();
    return 0;
}
