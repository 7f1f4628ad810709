/*
 * Builds the texts of the device information sheet from a parsed device description.
 * DeviceInfoPages fills four pages in a fixed order: identity, baud rates, capabilities and file
 * data. The device information may be absent, and then null tests and TextOr put fallback texts or
 * "not supported" in its place, so the pages keep their rows. DeviceInfoTitle makes the matching
 * window title and needs only the document's title and node-id.
 */
#include "app/ui/DeviceInfoPages.h"

#include <cstdio>

#include "app/model/CANopen.h"

namespace {

std::string Supported(bool flag) { return flag ? "is supported" : "not supported"; }

// A text of the device information, or the fallback when the description
// has none or it is empty.
std::string TextOr(const CCANopenDeviceInfo *info,
                   const std::string &(CCANopenDeviceInfo::*get)() const, const char *fallback) {
    // The null test has to come first, since calling through the member pointer dereferences info.
    if (info == nullptr || (info->*get)().empty()) return fallback;
    return (info->*get)();
}

std::string Unsigned(unsigned long v) {
    // Enough for the longest 64-bit value, 20 digits and the terminating zero.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%lu", v);
    return buf;
}

} // namespace

std::vector<DeviceInfoPage> DeviceInfoPages(const CCANopen &description) {
    const CCANopenDeviceInfo *info = description.GetDeviceInfo();
    // Sized at once, so the references taken to pages[0] to pages[3] below stay valid; growing the
    // vector later would leave them dangling.
    std::vector<DeviceInfoPage> pages(4);
    // Shared by several fields; push_back copies the text into a std::string before the next
    // snprintf overwrites it.
    char buf[96];

    DeviceInfoPage &device = pages[0];
    device.title = "Device Info...";
    device.fields.push_back(
        {"Vendor name:", TextOr(info, &CCANopenDeviceInfo::GetVendorName, "(unknown)")});
    device.fields.push_back({"Vendor number:", Unsigned(info ? info->GetVendorNumber() : 0)});
    device.fields.push_back(
        {"Product name:", TextOr(info, &CCANopenDeviceInfo::GetProductName, "(unknown)")});
    device.fields.push_back({"Product number:", Unsigned(info ? info->GetProductNumber() : 0)});
    const uint32_t revision = info ? info->GetRevisionNumber() : 0;
    // The upper 16 bits are the major and the lower 16 the minor number: 0x00010002 gives "1.2".
    std::snprintf(buf, sizeof buf, "%u.%u", unsigned(revision >> 16), unsigned(revision & 0xFFFF));
    device.fields.push_back({"Revision number:", buf});
    device.fields.push_back(
        {"Order code:", TextOr(info, &CCANopenDeviceInfo::GetOrderCode, "(unknown)")});
    // Copied because two pages show it, the first and the last; it is empty without device
    // information.
    const std::string infoDescription = info ? info->GetDescription() : std::string();
    device.fields.push_back({"Description:", infoDescription});

    // Rows by baud-rate index; 100 kbit/s (index 5) has none.
    static const struct {
        int index;
        const char *rate;
    } kRates[] = {{0, "1.0 MBit/s"}, {1, "800 kBit/s"}, {2, "500 kBit/s"}, {3, "250 kBit/s"},
                  {4, "125 kBit/s"}, {6, "50 kBit/s"},  {7, "20 kBit/s"},  {8, "10 kBit/s"}};
    DeviceInfoPage &rates = pages[1];
    rates.title = "...Device Info...";
    for (const auto &r : kRates) {
        const bool on = info != nullptr && info->GetBaudRate(r.index);
        // The label stands on the first rate only; the empty label of the others marks them as
        // further rows of the same field.
        rates.fields.push_back(
            {r.index == 0 ? "Baud rate:" : "", std::string(r.rate) + "  " + Supported(on)});
    }

    DeviceInfoPage &caps = pages[2];
    caps.title = "...Device Info";
    caps.fields.push_back(
        {"Simple boot-up master:", Supported(info && info->GetSimpleBootUpMaster())});
    caps.fields.push_back(
        {"Simple boot-up slave:", Supported(info && info->GetSimpleBootUpSlave())});
    if (info != nullptr) {
        std::snprintf(buf, sizeof buf, "%u RxPDO(s) and %u TxPDO(s) supported",
                      unsigned(info->GetNrOfRXPDO()), unsigned(info->GetNrOfTXPDO()));
        caps.fields.push_back({"Number of PDOs:", buf});
        // The number is followed by its meaning: 8 gives "8 - dynamic mapping supported", while 0
        // gives "0 - mapping not modifiable".
        std::snprintf(
            buf, sizeof buf, "%u - %s", unsigned(info->GetGranularity()),
            info->GetGranularity() != 0 ? "dynamic mapping supported" : "mapping not modifiable");
        caps.fields.push_back({"Granularity:", buf});
    } else {
        caps.fields.push_back({"Number of PDOs:", "0 RxPDO(s) and 0 TxPDO(s)"});
        caps.fields.push_back({"Granularity:", "0- mapping not modifiable"});
    }
    caps.fields.push_back(
        {"Dynamic channels:", Supported(info && info->GetDynamicChannelsSupported())});
    caps.fields.push_back({"Group Messaging:", Supported(info && info->GetGroupMessaging())});
    caps.fields.push_back({"Layer Settings (LSS):", Supported(info && info->GetLSS_Supported())});

    DeviceInfoPage &file = pages[3];
    file.title = "File Info";
    file.fields.push_back({"File name:", description.GetFilePath()});
    file.fields.push_back({"File version:", description.GetRevision()});
    file.fields.push_back({"EDS Version:", TextOr(info, &CCANopenDeviceInfo::GetVersion, "3.0")});
    file.fields.push_back({"Author:", description.GetAuthor()});
    file.fields.push_back({"Company:", description.GetCompany()});
    file.fields.push_back({"Date && time:", description.GetDate() + " " + description.GetTime()});
    file.fields.push_back({"Description:", infoDescription});
    return pages;
}

std::string DeviceInfoTitle(const std::string &documentTitle, int nodeId) {
    std::string title = "Device Info from '" + documentTitle + "'";
    // Any other id, such as 0 or 128, leaves the title without a node part.
    if (nodeId >= 1 && nodeId <= 127) title += " for Node #" + std::to_string(nodeId);
    return title;
}
