// The hardware registry of the VCI V2 stand-ins: the VCI lines of the
// stand-in configuration file (one USB-to-CAN on the default transport when
// the file names none).  Read by both stand-in libraries.
#ifndef FERRULE_PLATFORM_VENDORS_VCI_VCI_REGISTRY_H
#define FERRULE_PLATFORM_VENDORS_VCI_VCI_REGISTRY_H

#include "platform/vendors/vci/vci2.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace vci_standin {

struct entry {
    int32_t key;
    xat_hw_config config;
    std::string transport; // empty: the default transport
    std::string serial;
    uint16_t hw_version, fw_version, dd_version, sw_version;
};

// The selection dialog's answer: an entry key, or cancel, or an error.
struct dialog_answer {
    enum {
        FIRST,
        KEY,
        CANCEL,
        ERROR
    } kind = FIRST;
    int32_t key = 0;
};

std::vector<entry> read_registry(dialog_answer *dialog = nullptr);

// The information text VCI_PrepareBoard receives for registry entry `key`,
// and its way back.
std::string info_text(int32_t key);
bool key_of_info(const char *info, int32_t length, int32_t &key);

} // namespace vci_standin
#endif
