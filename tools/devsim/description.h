/* Builds a simulated device's object dictionary from a device description
 * file (EDS, DCF, object list or XML) read with the project's reader. */
#ifndef FERRULE_TOOLS_DEVSIM_DESCRIPTION_H
#define FERRULE_TOOLS_DEVSIM_DESCRIPTION_H

#include <cstdint>
#include <string>

#include "tools/devsim/od.h"

class CCANopen;

namespace devsim {

/* What a node takes from the device information besides the dictionary. */
struct DeviceText {
    std::string vendor_name, product_name;
    std::string lmt_manufacturer, lmt_product;
    uint16_t baud_mask = 0x1FD; /* by baud-rate index; all but 800 kbit/s if not given */
};

/* Fills `od` from a model root (values evaluated for `node_id`). */
void build_dictionary(const CCANopen &root, uint8_t node_id, Dictionary &od, DeviceText &info);

/* Reads `path` and builds the dictionary; false with `err` set on failure. */
bool load_description(const std::string &path, uint8_t node_id, Dictionary &od, DeviceText &info,
                      std::string &err);

} // namespace devsim
#endif
