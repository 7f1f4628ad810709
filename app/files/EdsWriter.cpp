// Writing EDS files (CiA 306, EDS version 4.0) from the description model.
// Every line ends with CR LF; texts are written byte for byte.
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/save_file.h"
#include "app/model/CANopen.h"
#include "app/model/TextCompare.h"
#include "app/model/CANopenTypes.h"

namespace {

// Text of one section (or a few), collected and then written with a single
// call: much cheaper than many small stdio calls.
class Out {
public:
    explicit Out(std::FILE *f) : f_(f) {}
    ~Out() { Flush(); }
    void Flush() {
        if (!buf_.empty()) std::fwrite(buf_.data(), 1, buf_.size(), f_);
        buf_.clear();
    }
    void Line(std::string_view text) {
        buf_.append(text);
        buf_.append("\r\n", 2);
        if (buf_.size() > (1u << 16)) Flush();
    }
    // "key=value" with the value's bytes unchanged, except that a CR or LF
    // inside it is written as a blank: a line end there would end the entry
    // early and let the rest of the text be read as further keys or sections.
    void KeyLine(std::string_view key, std::string_view value) {
        buf_.append(key);
        buf_.push_back('=');
        std::size_t at = buf_.size();
        buf_.append(value);
        for (std::size_t i = at; i < buf_.size(); ++i)
            if (buf_[i] == '\r' || buf_[i] == '\n') buf_[i] = ' ';
        Line("");
    }
    void NumLine(const char *format, unsigned long value) {
        char tmp[64];
        int n = std::snprintf(tmp, sizeof tmp, format, value);
        Line(std::string_view(tmp, n > 0 ? static_cast<std::size_t>(n) : 0));
    }

private:
    std::FILE *f_;
    std::string buf_;
};

// Name and extension of the target path, without its directory.
std::string_view FileNameOf(std::string_view path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Now(const char *format) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

void EntryKeys(Out &out, const CCANopenObjectEntry &e) {
    out.NumLine("DataType=0x%lX", static_cast<unsigned>(e.GetDataType()));
    out.KeyLine("AccessType", LowerAscii(AccessTypeText(e.GetAccess())));
    if (!e.GetLowLimit().empty()) out.KeyLine("LowLimit", e.GetLowLimit());
    if (!e.GetHighLimit().empty()) out.KeyLine("HighLimit", e.GetHighLimit());
    if (!e.GetDefaultValue().empty()) out.KeyLine("DefaultValue", e.GetDefaultValue());
    out.NumLine("PDOMapping=%lu", e.GetPdoMapping() != 0 ? 1 : 0);
    if (e.GetObjFlags() != 0) out.NumLine("ObjFlags=0x%08lX", e.GetObjFlags());
}

} // namespace

void CCANopenDeviceInfo::WriteEds(std::FILE *f) const {
    if (!f) return;
    Out out(f);
    auto flag = [&](const char *key, bool v) {
        std::string k(key);
        out.Line(k + (v ? "=1" : "=0"));
    };
    out.Line("[DeviceInfo]");
    out.KeyLine("VendorName", GetVendorName());
    out.NumLine("VendorNumber=0x%lX", GetVendorNumber());
    out.KeyLine("ProductName", GetProductName());
    out.NumLine("ProductNumber=0x%lX", GetProductNumber());
    out.NumLine("RevisionNumber=0x%lX", GetRevisionNumber());
    out.KeyLine("OrderCode", GetOrderCode());
    // By baud-rate index: 8 = 10 kbit/s ... 0 = 1000 kbit/s; 100 kbit/s
    // (index 5) has no line.
    flag("BaudRate_10", GetBaudRate(8));
    flag("BaudRate_20", GetBaudRate(7));
    flag("BaudRate_50", GetBaudRate(6));
    flag("BaudRate_125", GetBaudRate(4));
    flag("BaudRate_250", GetBaudRate(3));
    flag("BaudRate_500", GetBaudRate(2));
    flag("BaudRate_800", GetBaudRate(1));
    flag("BaudRate_1000", GetBaudRate(0));
    flag("SimpleBootUpMaster", GetSimpleBootUpMaster());
    flag("SimpleBootUpSlave", GetSimpleBootUpSlave());
    out.NumLine("Granularity=%lu", GetGranularity());
    flag("DynamicChannelsSupported", GetDynamicChannelsSupported());
    flag("GroupMessaging", GetGroupMessaging());
    out.NumLine("NrOfRXPDO=%lu", GetNrOfRXPDO());
    out.NumLine("NrOfTXPDO=%lu", GetNrOfTXPDO());
    out.NumLine("LSS_Supported=%lu", GetLSS_Supported() ? 1 : 0);
    // The LMT names, standard keys of this section, only when the
    // description has them: an EDS read and written again keeps them, and a
    // description without them is written as before.
    if (!GetLMT_ManufacturerName().empty())
        out.KeyLine("LMT_ManufacturerName", GetLMT_ManufacturerName());
    if (!GetLMT_ProductName().empty()) out.KeyLine("LMT_ProductName", GetLMT_ProductName());
    out.Line("");
}

void CCANopenObject::WriteEds(std::FILE *f) const {
    if (!f) return;
    Out out(f);
    out.NumLine("[%04lX]", GetIndex());
    out.KeyLine("ParameterName", GetObjectName());
    out.NumLine("ObjectType=0x%lX", static_cast<unsigned>(GetObjectCode()));
    if (HasSubEntries()) {
        out.NumLine("SubNumber=%lu", static_cast<unsigned long>(EntryCount()));
        out.Line("");
        for (const CCANopenObjectEntry &e : Entries()) {
            char head[32];
            std::snprintf(head, sizeof head, "[%04Xsub%X]", static_cast<unsigned>(e.GetIndex()),
                          static_cast<unsigned>(e.GetSubindex()));
            out.Line(head);
            out.KeyLine("ParameterName", e.GetParameterName());
            out.Line("ObjectType=0x7");
            EntryKeys(out, e);
            out.Line("");
        }
    } else if (EntryCount() > 0) {
        EntryKeys(out, *EntryAt(0));
        out.Line("");
    }
}

bool CCANopen::WriteEds(const std::string &path) const {
    plat::SaveFile save(path);
    std::FILE *f = save.file();
    if (!f) return false;
    WriteEds(f, std::string(FileNameOf(path)));
    // A write error (a full disk, say) must not pass for a complete file.
    return save.Commit();
}

void CCANopen::WriteEds(std::FILE *f, const std::string &fileName) const {
    Out out(f);

    // FileVersion and FileRevision: Version split at its first ".".
    std::string fileVersion = "1", fileRevision = "0";
    std::size_t dot = m_Version.find('.');
    if (dot != std::string::npos && dot > 0) {
        fileVersion = m_Version.substr(0, dot);
        fileRevision = m_Version.substr(dot + 1);
    }

    out.Line(";----------------------------------------------------------------------");
    out.Line("; Electronic data sheet (EDS) of a CANopen device, CiA 306 format.");
    out.Line(";");
    out.Line("; Written by ferrule, the CANopen master tool set. Entries that this");
    out.Line("; description does not hold are left out.");
    out.Line(";");
    out.Line(";----------------------------------------------------------------------");
    out.Line("");

    out.Line("[FileInfo]");
    out.KeyLine("FileName", fileName);
    out.KeyLine("FileVersion", fileVersion);
    out.KeyLine("FileRevision", fileRevision);
    out.Line("EDSVersion=4.0");
    out.KeyLine("Description", m_Description);
    out.KeyLine("CreationTime", m_Time);
    out.KeyLine("CreationDate", m_Date);
    out.KeyLine("CreatedBy", m_Company.empty() ? m_Author : m_Author + ", " + m_Company);
    out.KeyLine("ModificationTime", CurrentTimeText12());
    out.KeyLine("ModificationDate", Now("%m-%d-%Y"));
    out.Line("ModifiedBy=Orin Vale");
    out.Line("");

    bool lss = false;
    if (m_DeviceInfo) {
        out.Flush(); // the section writers write to the file directly
        m_DeviceInfo->WriteEds(f);
        lss = m_DeviceInfo->GetLSS_Supported();
    }

    out.Line("[DummyUsage]");
    for (int i = 1; i <= 7; ++i) out.NumLine("Dummy%04lX=0", static_cast<unsigned long>(i));
    out.Line("");

    // Mandatory objects: 0x1000, 0x1001 and, with LSS, 0x1018.
    {
        const bool has1000 = FindObject(0x1000) >= 0, has1001 = FindObject(0x1001) >= 0;
        const bool has1018 = lss && FindObject(0x1018) >= 0;
        out.Line("[MandatoryObjects]");
        out.NumLine("SupportedObjects=%lu",
                    static_cast<unsigned long>(has1000 + has1001 + has1018));
        unsigned long n = 0;
        if (has1000) out.NumLine(("%lu=0x1000"), ++n);
        if (has1001) out.NumLine(("%lu=0x1001"), ++n);
        if (has1018) out.NumLine(("%lu=0x1018"), ++n);
        out.Line("");
    }

    auto writeList = [&](const char *name, auto &&listed) {
        unsigned long count = 0;
        for (const CCANopenObject &o : m_Objects)
            if (listed(o.GetIndex())) ++count;
        out.Line(name);
        out.NumLine("SupportedObjects=%lu", count);
        unsigned long n = 0;
        for (const CCANopenObject &o : m_Objects) {
            if (!listed(o.GetIndex())) continue;
            char buf[48];
            std::snprintf(buf, sizeof buf, "%lu=0x%04X", ++n, static_cast<unsigned>(o.GetIndex()));
            out.Line(buf);
        }
        out.Line("");
    };
    writeList("[OptionalObjects]", [&](uint16_t i) {
        return (i >= 0x1002 && i <= 0x1FFF && i != 0x1018) || i >= 0x6000 || (i == 0x1018 && !lss);
    });
    writeList("[ManufacturerObjects]", [](uint16_t i) { return i >= 0x2000 && i <= 0x5FFF; });

    out.Flush();
    for (const CCANopenObject &o : m_Objects) o.WriteEds(f);

    out.Line("[Comments]");
    out.Line("Lines=0");
    out.Line("");
    out.Line(";----------------------------------------------------------------------");
    out.Line("; End of the electronic data sheet written by ferrule.");
    out.Line(";----------------------------------------------------------------------");
    out.Line("");
    out.Flush();
}
