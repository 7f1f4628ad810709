// Fuzz target: the CiA 311 reader meets arbitrary bytes.  A refusal must
// name its rule; whatever reads must write as an XDC that reads back to as
// many objects, and as an EDS that reads back.
#include "app/files/XddDescription.h"
#include "tests/files/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CCANopen root;
    std::size_t line = 0;
    std::string why;
    if (!ReadXdd(root, FuzzInputPath(data, size), &line, &why)) {
        if (why.empty()) __builtin_trap();
        return 0;
    }
    const std::string out = FuzzScratchPath();
    if (!WriteXdd(root, out, true, 1)) __builtin_trap();
    CCANopen back;
    if (!ReadXdd(back, out, &line, &why) || back.ObjectCount() != root.ObjectCount())
        __builtin_trap();
    if (!root.WriteEds(out)) __builtin_trap();
    CCANopen eds;
    CCANopenReader again(&eds, 1);
    if (!again.Read(out)) __builtin_trap();
    return 0;
}
