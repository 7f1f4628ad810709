// The device information sheet's four pages as label/value texts, from the
// description alone (nothing is read from the node).  No Qt.  Values taken
// from the description keep its 8-bit ISO-8859-1 characters; labels and
// fixed texts are ASCII, with "&&" standing for one "&" in a control text.
#ifndef FERRULE_APP_UI_DEVICEINFOPAGES_H
#define FERRULE_APP_UI_DEVICEINFOPAGES_H

#include <string>
#include <vector>

class CCANopen;

struct DeviceInfoField {
    std::string label; // empty: a further row of the field above
    std::string value;
};

struct DeviceInfoPage {
    std::string title;
    std::vector<DeviceInfoField> fields;
};

// "Device Info...", "...Device Info...", "...Device Info", "File Info".
std::vector<DeviceInfoPage> DeviceInfoPages(const CCANopen &description);

// "Device Info from '%s'", or "... for Node #%i" for a node-id 1 to 127.
std::string DeviceInfoTitle(const std::string &documentTitle, int nodeId);

#endif
