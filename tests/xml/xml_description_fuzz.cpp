// Reads arbitrary bytes as an XML device description, then writes what was
// read as XML and HTML: the XML written must read back whenever the root's
// Version is "1.0" (the only version the reader accepts).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/files/XmlDescription.h"
#include "app/files/XmlReader.h"
#include "app/model/CANopen.h"
#include "tests/fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CCANopen root;
    CXmlReader r;
    r.OpenMemory(data, size);
    ReadXml(root, r); // the result does not matter; what was read stays

    const std::string path = FuzzScratchPath();
    if (!root.WriteXml(path)) std::abort();
    CCANopen back;
    if (root.GetVersion() == "1.0") {
        if (!ReadXml(back, path)) std::abort();
        if (back.ObjectCount() != root.ObjectCount()) std::abort();
    }
    if (!root.WriteHtml(path)) std::abort();
    return 0;
}
