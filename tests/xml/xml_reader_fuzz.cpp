// Feeds arbitrary bytes to the XML pull reader, draining every token the way
// its callers do, and checks the reader's own invariants.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/files/XmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CXmlReader r;
    r.OpenMemory(data, size);
    for (size_t guard = 0; guard < size + 2; ++guard) {
        int kind = r.GetNextToken();
        if (kind < -1 || kind > 6) std::abort();
        if (kind <= 0) return 0;
        while (r.GetNextAttribute()) {
            if (r.GetAttributeName().empty()) std::abort();
        }
        std::string path = r.GetPath();
        (void)r.GetName();
        (void)r.GetText();
        if (kind == 3 && path.find('#') != std::string::npos) std::abort();
        if (r.GetDepth() < 0) std::abort();
    }
    // Every token consumes input, so the loop ends before the guard.
    std::abort();
}
