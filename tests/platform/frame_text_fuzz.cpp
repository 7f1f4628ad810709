// Frame notation from the command line: any text is parsed without harm,
// and what parses formats within bounds.
#include "platform/frame_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    fcan_frame f;
    char why[64];
    if (frame_parse(text.c_str(), &f, why, sizeof why) == 0) {
        if (f.len > 8) abort();
        char buf[96];
        frame_format(&f, buf, sizeof buf);
        if (strlen(buf) >= sizeof buf) abort();
        char small[7];
        frame_format(&f, small, sizeof small);
    }
    return 0;
}
