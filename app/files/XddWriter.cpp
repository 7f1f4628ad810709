// Writing the description model as a CiA 311 XDD or XDC.
//
// Every value description is written as attributes of CANopenObject and
// CANopenSubObject (index, name, objectType, dataType, accessType, limits,
// defaultValue, PDOmapping, objFlags; actualValue and denotation in an XDC),
// which CiA 311 allows without a parameter list, so the CANopen data type
// number is kept exactly.  Names and descriptions go into a parameter list
// of the device profile, referred to by uniqueIDRef.
#include "app/files/XddDescription.h"

#include <cstdio>
#include <map>
#include <set>
#include <vector>
#include <string>
#include <string_view>

#include "app/model/CANopen.h"
#include "app/model/CANopenTypes.h"
#include "app/model/TextCompare.h"
#include "platform/co_proto.h"
#include "platform/save_file.h"

namespace {

// True when the bytes are valid UTF-8 (texts read from an XDD are; texts
// read from an EDS are ISO-8859-1 and may not be).
bool IsUtf8(std::string_view s) {
    // Walks the text one character at a time. The lead byte gives the number of continuation
    // bytes, and each of those must start with the bits 10. An empty text never enters the loop
    // and counts as valid, as does plain ASCII.
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        // n is the number of bytes that must follow the lead byte. For "é" in UTF-8 (C3 A9), C3 >>
        // 5 is 6, so n is 1 and A9 >> 6 is 2, which passes. The same letter in ISO-8859-1 is the
        // single byte E9: E9 >> 4 is 14, so two more bytes are expected, and at the end of the
        // text the length test below rejects it.
        if (c < 0x80) n = 0;
        else if ((c >> 5) == 6) n = 1;
        else if ((c >> 4) == 14) n = 2;
        else if ((c >> 3) == 30) n = 3;
        else return false;
        // Keeps s[i + k] below from reading past the end. The subtraction cannot wrap, because the
        // loop condition guarantees i < s.size().
        if (s.size() - i - 1 < n) return false;
        for (std::size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n + 1;
    }
    return true;
}

// Text for an attribute value or element content: markup characters and
// line ends as references, other control bytes (not allowed in XML 1.0)
// left out.
std::string Esc(std::string_view s) {
    // Works byte by byte, which is fine for UTF-8 and ISO-8859-1 alike: bytes from 0x80 up pass
    // through unchanged, and no byte of a multi-byte UTF-8 character can be mistaken for a markup
    // character.
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // An XML parser turns a raw line end or tab in an attribute value into a space.
            // Written as a character reference, it survives being read back.
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            case '\t': out += "&#9;"; break;
            default:
                if (c >= 0x20) out += ch;
        }
    }
    return out;
}

// Upper-case hex without prefix, padded with zeros to at least width digits: Hex(3, 2) gives "03".
// A larger value is not cut but comes out longer, so callers that need a fixed length mask the
// value first.
std::string Hex(unsigned long v, int width) {
    // Room for the 16 digits of a 64-bit long and the terminator; the widths used here go up to 8.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*lX", width, v);
    return buf;
}

// Any value other than the two named ones is written as "no".
const char *PdoMappingWord(int m) {
    return m == PDOMAPPING_DEFAULT ? "default" : m == PDOMAPPING_OPTIONAL ? "optional" : "no";
}

// Builds the whole document in memory by appending to out_. The member functions that write depend
// on being called in document order, since some open elements that a later one closes. The model
// is held by reference and must outlive the writer.
class Writer {
public:
    Writer(const CCANopen &root, bool configuration, unsigned nodeId)
        : r_(root), xdc_(configuration), node_(nodeId) {}

    // Runs over the texts once before writing anything, because the encoding has to be declared on
    // the first line. The choice holds for the whole document: a single name that is not valid
    // UTF-8 switches the declaration to ISO-8859-1.
    std::string Text() {
        bool utf8 = IsUtf8(r_.GetAuthor()) && IsUtf8(r_.GetCompany());
        for (const CCANopenObject &o : r_.Objects()) {
            utf8 = utf8 && IsUtf8(o.GetObjectName()) && IsUtf8(o.GetDescription());
            for (const CCANopenObjectEntry &e : o.Entries())
                utf8 = utf8 && IsUtf8(e.GetParameterName()) && IsUtf8(e.GetDefaultValue()) &&
                       IsUtf8(e.GetActualValue()) && IsUtf8(e.GetDenotation()) &&
                       IsUtf8(e.GetDescription()) && IsUtf8(e.GetLowLimit()) &&
                       IsUtf8(e.GetHighLimit());
        }
        if (const CCANopenDeviceInfo *i = r_.GetDeviceInfo())
            utf8 = utf8 && IsUtf8(i->GetVendorName()) && IsUtf8(i->GetProductName()) &&
                   IsUtf8(i->GetOrderCode()) && IsUtf8(i->GetDescription());
        // Texts that are not UTF-8 came from an ISO-8859-1 file: the
        // declaration says so, and the bytes stay as they are.
        out_ = std::string("<?xml version=\"1.0\" encoding=\"") + (utf8 ? "UTF-8" : "ISO-8859-1") +
               "\"?>\n";
        out_ += "<!-- CANopen device ";
        out_ += xdc_ ? "configuration (XDC)" : "description (XDD)";
        out_ += ", CiA 311, written by ferrule -->\n";
        // Has to come before both profiles: ObjUid and SubUid look up the suffixes filled in here,
        // and the two profiles must produce the same IDs for the references to resolve.
        MakeUids();
        out_ +=
            "<ISO15745ProfileContainer xmlns=\"http://www.canopen.org/xml/1.1\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
        DeviceProfile();
        NetworkProfile();
        out_ += "</ISO15745ProfileContainer>\n";
        return out_;
    }

private:
    // Opens ISO15745Profile and writes its complete header. The profile element stays open; the
    // function that called this closes it after the body.
    void Header(const char *identification, const char *classId) {
        out_ += "  <ISO15745Profile>\n    <ProfileHeader>\n";
        // The std::string conversion is needed because two C strings cannot be joined with +.
        out_ += std::string("      <ProfileIdentification>") + identification +
                "</ProfileIdentification>\n";
        out_ += "      <ProfileRevision>1.1</ProfileRevision>\n";
        out_ += "      <ProfileName>" + Esc(Product()) + "</ProfileName>\n";
        out_ += "      <ProfileSource/>\n";
        out_ += std::string("      <ProfileClassID>") + classId + "</ProfileClassID>\n";
        out_ +=
            "      <ISO15745Reference>\n        <ISO15745Part>1</ISO15745Part>\n"
            "        <ISO15745Edition>1</ISO15745Edition>\n"
            "        <ProfileTechnology>CANopen</ProfileTechnology>\n      </ISO15745Reference>\n";
        out_ += "    </ProfileHeader>\n";
    }

    // Gives an empty name when there is no device information, so callers need no null check.
    std::string Product() const {
        const CCANopenDeviceInfo *i = r_.GetDeviceInfo();
        return i ? i->GetProductName() : std::string();
    }

    // Opens ProfileBody with the file's attributes and leaves it open for the caller to fill and
    // close. Used for both profiles, so both carry the same creator, date, time and version.
    void BodyStart(const char *type) {
        std::string creator = r_.GetAuthor();
        if (!r_.GetCompany().empty()) creator += ", " + r_.GetCompany();
        out_ += std::string("    <ProfileBody xsi:type=\"") + type +
                "\" formatName=\"CANopen\" formatVersion=\"1.0\"";
        out_ += " fileCreator=\"" + Esc(creator) + "\"";
        out_ += " fileCreationDate=\"" + Esc(r_.GetDate()) + "\"";
        out_ += " fileCreationTime=\"" + Esc(r_.GetTime()) + "\"";
        out_ += " fileVersion=\"" + Esc(r_.GetRevision()) + "\">\n";
    }

    // The revision number when 1018h sub-index 3 does not give it.
    bool RevisionNeeded() const {
        // Compares the device information with the default value of 1018h sub-index 3. If the
        // object or the sub-index is absent, 0 is used: a revision of 0 then needs no extra
        // element, while 0x00010002 does.
        const CCANopenDeviceInfo *i = r_.GetDeviceInfo();
        if (!i) return false;
        const CCANopenObject *o = r_.ObjectByIndex(CO_IDX_IDENTITY);
        // at is -1 when the object is missing, so o is not dereferenced below unless it exists.
        const int at = o ? o->FindEntry(3) : -1;
        const uint32_t fromObject =
            at < 0 ? 0 : Unsigned32OrZero(o->EntryAt(at)->GetDefaultValue());
        return fromObject != i->GetRevisionNumber();
    }

    // Unique IDs of the parameters: "UID_OBJ_iiii" for object i and
    // "UID_SUB_iiiiss" for its sub-index s; an index that occurs again gets
    // "_2", "_3", ... so that every ID stays unique.
    void MakeUids() {
        // Counts the occurrences of each index so far. For objects 2000h, 2001h, 2000h the
        // suffixes are "", "" and "_2", so the third object becomes UID_OBJ_2000_2 and its
        // sub-index 1 becomes UID_SUB_200001_2.
        std::map<int, int> seen;
        for (const CCANopenObject &o : r_.Objects()) {
            const int n = ++seen[o.GetIndex()];
            uids_.push_back(n == 1 ? "" : "_" + std::to_string(n));
        }
    }
    // pos is the object's position in r_.Objects(), not its index, because the index alone cannot
    // tell repeated objects apart.
    std::string ObjUid(int pos, const CCANopenObject &o) const {
        return "UID_OBJ_" + Hex(o.GetIndex(), 4) + uids_[std::size_t(pos)];
    }
    std::string SubUid(int pos, const CCANopenObjectEntry &e) const {
        return "UID_SUB_" + Hex(e.GetIndex(), 4) + Hex(e.GetSubindex(), 2) +
               uids_[std::size_t(pos)];
    }

    // The uid goes in without escaping since it is made of fixed letters, hex digits and the
    // suffix. An empty name still gives a label element, while an empty description is left out.
    void Parameter(const std::string &uid, const std::string &name,
                   const std::string &description) {
        out_ += "          <parameter uniqueID=\"" + uid + "\">\n";
        out_ += "            <label lang=\"en\">" + Esc(name) + "</label>\n";
        if (!description.empty())
            out_ += "            <description lang=\"en\">" + Esc(description) + "</description>\n";
        out_ += "          </parameter>\n";
    }

    // Writes the identity and the parameter list, which holds the names and descriptions. The
    // uniqueID values given here are the targets of the uniqueIDRef attributes in NetworkProfile.
    void DeviceProfile() {
        Header("CANopen device profile", "Device");
        BodyStart("ProfileBody_Device_CANopen");
        // A description without device information gets an empty identity.
        const CCANopenDeviceInfo *info = r_.GetDeviceInfo();
        // The two forms must match the branch below: the open tag is closed there, the
        // self-closing one is complete.
        out_ += info ? "      <DeviceIdentity>\n" : "      <DeviceIdentity/>\n";
        if (const CCANopenDeviceInfo *i = info) {
            out_ += "        <vendorName>" + Esc(i->GetVendorName()) + "</vendorName>\n";
            out_ += "        <vendorID>0x" + Hex(i->GetVendorNumber(), 8) + "</vendorID>\n";
            out_ += "        <productName>" + Esc(i->GetProductName()) + "</productName>\n";
            out_ += "        <productID>0x" + Hex(i->GetProductNumber(), 8) + "</productID>\n";
            if (!i->GetDescription().empty())
                out_ += "        <productText>\n          <description lang=\"en\">" +
                        Esc(i->GetDescription()) + "</description>\n        </productText>\n";
            if (!i->GetOrderCode().empty())
                out_ += "        <orderNumber>" + Esc(i->GetOrderCode()) + "</orderNumber>\n";
            out_ += "      </DeviceIdentity>\n";
        }
        out_ += "      <DeviceFunction/>\n";
        out_ += "      <ApplicationProcess>\n        <parameterList>\n";
        // Must advance once for every object, in both branches, to stay in step with uids_.
        int pos = 0;
        for (const CCANopenObject &o : r_.Objects()) {
            if (o.HasSubEntries()) {
                Parameter(ObjUid(pos, o), o.GetObjectName(), o.GetDescription());
                // A sub-index that occurs twice in one object would give the same uniqueID twice,
                // which XML does not allow for an ID. The first entry supplies the parameter;
                // NetworkProfile still lists both entries, and both refer to it.
                std::set<int> subs;
                for (const CCANopenObjectEntry &e : o.Entries())
                    if (subs.insert(e.GetSubindex()).second)
                        Parameter(SubUid(pos, e), e.GetParameterName(), e.GetDescription());
            } else {
                // An object without sub-entries gets one parameter for itself and its value, so
                // the description of its single entry stands in when the object has none.
                std::string description = o.GetDescription();
                if (description.empty() && o.EntryCount() > 0)
                    description = o.EntryAt(0)->GetDescription();
                Parameter(ObjUid(pos, o), o.GetObjectName(), description);
            }
            ++pos;
        }
        out_ += "        </parameterList>\n      </ApplicationProcess>\n";
        out_ += "    </ProfileBody>\n  </ISO15745Profile>\n";
    }

    // Appends attributes to a start tag the caller has left open, either CANopenObject or
    // CANopenSubObject; the caller adds uniqueIDRef and closes the tag. Empty texts and zero flags
    // give no attribute at all.
    void ValueAttributes(const CCANopenObjectEntry &e) {
        // The mask keeps the number to four digits: data type 7 is written as "0007".
        out_ += " dataType=\"" + Hex(unsigned(e.GetDataType()) & 0xFFFF, 4) + "\"";
        const std::string access = LowerAscii(AccessTypeText(e.GetAccess()));
        if (!access.empty()) out_ += " accessType=\"" + access + "\"";
        if (!e.GetLowLimit().empty()) out_ += " lowLimit=\"" + Esc(e.GetLowLimit()) + "\"";
        if (!e.GetHighLimit().empty()) out_ += " highLimit=\"" + Esc(e.GetHighLimit()) + "\"";
        if (!e.GetDefaultValue().empty())
            out_ += " defaultValue=\"" + Esc(e.GetDefaultValue()) + "\"";
        // Actual values and denotations belong to a configured device, so an XDD leaves them out
        // even when the model holds them.
        if (xdc_ && !e.GetActualValue().empty())
            out_ += " actualValue=\"" + Esc(e.GetActualValue()) + "\"";
        if (xdc_ && !e.GetDenotation().empty())
            out_ += " denotation=\"" + Esc(e.GetDenotation()) + "\"";
        out_ += std::string(" PDOmapping=\"") + PdoMappingWord(e.GetPdoMapping()) + "\"";
        if (e.GetObjFlags() != 0) out_ += " objFlags=\"" + Hex(e.GetObjFlags(), 4) + "\"";
    }

    // Writes the object dictionary, then the baud rates and network features. It walks the objects
    // in the same order as DeviceProfile, so that each position yields the same ID.
    void NetworkProfile() {
        Header("CANopen communication network profile", "CommunicationNetwork");
        BodyStart("ProfileBody_CommunicationNetwork_CANopen");
        out_ += "      <ApplicationLayers>\n";
        if (const CCANopenDeviceInfo *i = r_.GetDeviceInfo(); i && RevisionNeeded()) {
            // The revision number has no place of its own in CiA 311 beside
            // 1018h sub-index 3: ferrule keeps it here when that differs.
            out_ += "        <identity>\n          <vendorID>0x" + Hex(i->GetVendorNumber(), 8) +
                    "</vendorID>\n          <productID>0x" + Hex(i->GetProductNumber(), 8) +
                    "</productID>\n          <revisionNumber>0x" + Hex(i->GetRevisionNumber(), 8) +
                    "</revisionNumber>\n        </identity>\n";
        }
        out_ += "        <CANopenObjectList>\n";
        int pos = 0;
        for (const CCANopenObject &o : r_.Objects()) {
            const std::string uid = ObjUid(pos, o);
            // The index is hex but objectType is decimal, cut to its low byte. The tag stays open
            // here, since the two branches below add different attributes.
            out_ += "          <CANopenObject index=\"" + Hex(o.GetIndex(), 4) + "\" name=\"" +
                    Esc(o.GetObjectName()) + "\" objectType=\"" +
                    std::to_string(o.GetObjectCode() & 0xFF) + "\"";
            if (o.HasSubEntries()) {
                // Here the values sit on the sub-objects, so the object itself names a data type
                // only if it has one.
                if (o.GetDataType() != 0)
                    out_ += " dataType=\"" + Hex(unsigned(o.GetDataType()) & 0xFFFF, 4) + "\"";
                out_ += " uniqueIDRef=\"" + uid + "\"";
                // Counts the entries actually written below, repeated sub-indexes included, and
                // not the highest sub-index.
                out_ += " subNumber=\"" + std::to_string(o.EntryCount()) + "\">\n";
                for (const CCANopenObjectEntry &e : o.Entries()) {
                    out_ += "            <CANopenSubObject subIndex=\"" + Hex(e.GetSubindex(), 2) +
                            "\" name=\"" + Esc(e.GetParameterName()) + "\" objectType=\"7\"";
                    ValueAttributes(e);
                    out_ += " uniqueIDRef=\"" + SubUid(pos, e) + "\"/>\n";
                }
                out_ += "          </CANopenObject>\n";
            } else {
                // Without sub-entries the value attributes go on the object itself. An object with
                // no entry gets none of them, just its name, type and reference.
                if (o.EntryCount() > 0) ValueAttributes(*o.EntryAt(0));
                out_ += " uniqueIDRef=\"" + uid + "\"/>\n";
            }
            ++pos;
        }
        out_ += "        </CANopenObjectList>\n";
        out_ += "        <dummyUsage>\n";
        // A fixed list, Dummy0001 to Dummy0007, each with 0; nothing in it is taken from the
        // model.
        for (int d = 1; d <= 7; ++d)
            out_ += "          <dummy entry=\"Dummy000" + std::to_string(d) + "=0\"/>\n";
        out_ += "        </dummyUsage>\n      </ApplicationLayers>\n";
        out_ += "      <TransportLayers>\n        <PhysicalLayer>\n          <baudRate>\n";
        const CCANopenDeviceInfo *i = r_.GetDeviceInfo();
        // Goes from the last baud rate index down to 0. The test of i in the condition skips the
        // loop when there is no device information, leaving an empty baudRate element.
        for (int b = CCANopenDeviceInfo::BAUDRATE_COUNT - 1; i && b >= 0; --b)
            if (i->GetBaudRate(b))
                out_ += "            <supportedBaudRate value=\"" +
                        CCANopenDeviceInfo::BaudRateText(b) + " Kbps\"/>\n";
        out_ += "          </baudRate>\n        </PhysicalLayer>\n      </TransportLayers>\n";
        out_ += "      <NetworkManagement>\n";
        if (i) {
            // Boolean attributes are written as words. dynamicChannels below is written as a
            // number instead, 1 or 0.
            auto flag = [](bool f) { return f ? "true" : "false"; };
            out_ += "        <CANopenGeneralFeatures granularity=\"" +
                    std::to_string(i->GetGranularity()) + "\" nrOfRxPDO=\"" +
                    std::to_string(i->GetNrOfRXPDO()) + "\" nrOfTxPDO=\"" +
                    std::to_string(i->GetNrOfTXPDO()) + "\" bootUpSlave=\"" +
                    flag(i->GetSimpleBootUpSlave()) + "\" layerSettingServiceSlave=\"" +
                    flag(i->GetLSS_Supported()) + "\" groupMessaging=\"" +
                    flag(i->GetGroupMessaging()) + "\" dynamicChannels=\"" +
                    (i->GetDynamicChannelsSupported() ? "1" : "0") + "\"/>\n";
            out_ += std::string("        <CANopenMasterFeatures bootUpMaster=\"") +
                    flag(i->GetSimpleBootUpMaster()) + "\"/>\n";
        }
        // Only a configuration names a node, and only within the CANopen range 1 to 127. With a
        // nodeId of 0, for instance, the element is left out.
        if (xdc_ && node_ >= 1 && node_ <= 127)
            out_ += "        <deviceCommissioning nodeID=\"" + std::to_string(node_) +
                    "\" nodeName=\"" + Esc(Product()) + "\"/>\n";
        out_ += "      </NetworkManagement>\n    </ProfileBody>\n  </ISO15745Profile>\n";
    }

    // Not a copy: the model must not change while Text() runs, because the profiles and the
    // suffixes in uids_ rely on the same object order.
    const CCANopen &r_;
    bool xdc_;
    unsigned node_;
    // The document so far; Text() starts it afresh with the XML declaration.
    std::string out_;
    std::vector<std::string> uids_; // suffix of each object's IDs
};

} // namespace

bool WriteXdd(const CCANopen &root, const std::string &path, bool configuration, unsigned nodeId) {
    // The text is complete before the file is opened. Text() returns a copy, so the text outlives
    // the temporary Writer.
    const std::string text = Writer(root, configuration, nodeId).Text();
    plat::SaveFile save(path);
    std::FILE *f = save.file();
    if (!f) return false;
    // With an element size of 1, fwrite returns the number of bytes written, so a short write
    // shows as a different count. Commit is then not reached, and the caller gets false.
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) return false;
    // The result of Commit is passed on, so true means that both writing and committing succeeded.
    return save.Commit();
}
