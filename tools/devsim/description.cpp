/*
 * Turns a device description file into the object dictionary and device texts of one simulated
 * node. The file is first read into a temporary model; its objects are then walked in order, and
 * their entries are flattened into records that go into the dictionary together with the node-id.
 * Both outputs are overwritten, not merged.
 */
#include "tools/devsim/description.h"

#include "app/files/CANopenReader.h"
#include "app/model/CANopen.h"

namespace devsim {

namespace {

// `configured`: the description is an XDC, whose actual values are the
// node's values.
EntryDesc describe(const CCANopenObject &obj, const CCANopenObjectEntry &e, bool configured) {
    EntryDesc d;
    d.index = obj.GetIndex();
    d.sub = e.GetSubindex();
    d.name = e.GetParameterName().empty() ? obj.GetObjectName() : e.GetParameterName();
    // Type 0 on the entry means it has none of its own, so the object's type applies.
    int type = e.GetDataType() ? e.GetDataType() : obj.GetDataType();
    d.type = uint16_t(type);
    int acc = e.GetAccess();
    // The range is checked before the narrowing cast: -1 becomes ACC_CONST here, where the bare
    // cast would give 255.
    d.access = uint8_t(acc >= 0 && acc <= 5 ? acc : ACC_CONST);
    d.mappable = e.GetPdoMapping() != 0;
    d.low = e.GetLowLimit();
    d.high = e.GetHighLimit();
    d.deflt = e.GetDefaultValue();
    if (configured && !e.GetActualValue().empty()) d.deflt = e.GetActualValue();
    return d;
}

} // namespace

void build_dictionary(const CCANopen &root, uint8_t node_id, Dictionary &od, DeviceText &info) {
    od.clear();
    const bool configured = root.GetFormat() == FORMAT_XDC;
    for (const CCANopenObject &obj : root.Objects()) {
        od.add_object(obj.GetIndex());
        if (obj.HasSubEntries()) {
            for (const CCANopenObjectEntry &e : obj.Entries()) od.add(describe(obj, e, configured), node_id);
        } else if (const CCANopenObjectEntry *e = obj.EntryAt(0)) {
            EntryDesc d = describe(obj, *e, configured);
            d.sub = 0; /* a simple object's value lives in subindex 0 */
            od.add(d, node_id);
        }
    }
    // Resetting first brings back the default baud mask, which stays if the model has no device
    // information.
    info = DeviceText{};
    if (const CCANopenDeviceInfo *di = root.GetDeviceInfo()) {
        info.vendor_name = di->GetVendorName();
        info.product_name = di->GetProductName();
        info.lmt_manufacturer = di->GetLMT_ManufacturerName();
        info.lmt_product = di->GetLMT_ProductName();
        // Bit i stands for baud-rate index i: indices 0 and 3 give 0x09. A mask of 0 keeps the
        // default.
        uint16_t mask = 0;
        for (int i = 0; i <= 8; ++i)
            if (di->GetBaudRate(i)) mask |= uint16_t(1u << i);
        if (mask) info.baud_mask = mask;
    }
}

bool load_description(const std::string &path, uint8_t node_id, Dictionary &od, DeviceText &info,
                      std::string &err) {
    CCANopen root;
    std::size_t line = 0;
    std::string rule;
    if (!ReadDescriptionFile(path, root, &line, &rule)) {
        err = path + ": " + (line ? "line " + std::to_string(line) + ": " : std::string()) + rule;
        return false;
    }
    build_dictionary(root, node_id, od, info);
    // By now `od` and `info` have been replaced, whereas a failed read leaves them untouched.
    if (od.size() == 0) {
        err = path + ": no object dictionary entries";
        return false;
    }
    return true;
}

} // namespace devsim
