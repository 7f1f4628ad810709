// Writing EDS files (CiA 306, EDS version 4.0) from the description model.
// Every line ends with CR LF; texts are written byte for byte.
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "app/model/CANopen.h"
#include "app/model/CANopenTypes.h"

namespace {

void Line(std::FILE *f, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fwrite("\r\n", 1, 2, f);
}

// "key=value" with the value's bytes unchanged, except that a CR or LF
// inside it is written as a blank: a line end there would end the entry
// early and let the rest of the text be read as further keys or sections.
void KeyLine(std::FILE *f, std::string_view key, std::string_view value) {
    std::fwrite(key.data(), 1, key.size(), f);
    std::fputc('=', f);
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r' || value[i] == '\n') {
            std::fwrite(value.data() + start, 1, i - start, f);
            std::fputc(' ', f);
            start = i + 1;
        }
    }
    std::fwrite(value.data() + start, 1, value.size() - start, f);
    std::fwrite("\r\n", 1, 2, f);
}

void NumLine(std::FILE *f, const char *format, unsigned long value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    Line(f, buf);
}

std::string LowerAscii(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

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

void EntryKeys(std::FILE *f, const CCANopenObjectEntry &e) {
    NumLine(f, "DataType=0x%lX", static_cast<unsigned>(e.GetDataType()));
    KeyLine(f, "AccessType", LowerAscii(AccessTypeText(e.GetAccess())));
    if (!e.GetLowLimit().empty()) KeyLine(f, "LowLimit", e.GetLowLimit());
    if (!e.GetHighLimit().empty()) KeyLine(f, "HighLimit", e.GetHighLimit());
    if (!e.GetDefaultValue().empty()) KeyLine(f, "DefaultValue", e.GetDefaultValue());
    NumLine(f, "PDOMapping=%lu", e.GetPdoMapping() != 0 ? 1 : 0);
    if (e.GetObjFlags() != 0) NumLine(f, "ObjFlags=0x%08lX", e.GetObjFlags());
}

} // namespace

void CCANopenDeviceInfo::WriteEds(std::FILE *f) const {
    if (!f) return;
    auto flag = [&](const char *key, bool v) {
        std::string k(key);
        Line(f, k + "=" + (v ? "1" : "0"));
    };
    Line(f, "[DeviceInfo]");
    KeyLine(f, "VendorName", GetVendorName());
    NumLine(f, "VendorNumber=0x%lX", GetVendorNumber());
    KeyLine(f, "ProductName", GetProductName());
    NumLine(f, "ProductNumber=0x%lX", GetProductNumber());
    NumLine(f, "RevisionNumber=0x%lX", GetRevisionNumber());
    KeyLine(f, "OrderCode", GetOrderCode());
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
    NumLine(f, "Granularity=%lu", GetGranularity());
    flag("DynamicChannelsSupported", GetDynamicChannelsSupported());
    flag("GroupMessaging", GetGroupMessaging());
    NumLine(f, "NrOfRXPDO=%lu", GetNrOfRXPDO());
    NumLine(f, "NrOfTXPDO=%lu", GetNrOfTXPDO());
    NumLine(f, "LSS_Supported=%lu", GetLSS_Supported() ? 1 : 0);
    Line(f, "");
}

void CCANopenObject::WriteEds(std::FILE *f) const {
    if (!f) return;
    NumLine(f, "[%04lX]", GetIndex());
    KeyLine(f, "ParameterName", GetObjectName());
    NumLine(f, "ObjectType=0x%lX", static_cast<unsigned>(GetObjectCode()));
    if (HasSubEntries()) {
        NumLine(f, "SubNumber=%lu", static_cast<unsigned long>(EntryCount()));
        Line(f, "");
        for (const CCANopenObjectEntry &e : Entries()) {
            char head[32];
            std::snprintf(head, sizeof head, "[%04Xsub%X]", static_cast<unsigned>(e.GetIndex()),
                          static_cast<unsigned>(e.GetSubindex()));
            Line(f, head);
            KeyLine(f, "ParameterName", e.GetParameterName());
            Line(f, "ObjectType=0x7");
            EntryKeys(f, e);
            Line(f, "");
        }
    } else if (EntryCount() > 0) {
        EntryKeys(f, *EntryAt(0));
        Line(f, "");
    }
}

bool CCANopen::WriteEds(const std::string &path) const {
    std::FILE *f = std::fopen(path.c_str(), "wbe");
    if (!f) return false;
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);

    // FileVersion and FileRevision: Version split at its first ".".
    std::string fileVersion = "1", fileRevision = "0";
    std::size_t dot = m_Version.find('.');
    if (dot != std::string::npos && dot > 0) {
        fileVersion = m_Version.substr(0, dot);
        fileRevision = m_Version.substr(dot + 1);
    }

    Line(f, ";----------------------------------------------------------------------");
    Line(f, "; Electronic data sheet (EDS) of a CANopen device, CiA 306 format.");
    Line(f, ";");
    Line(f, "; Written by ferrule, the CANopen master tool set. Entries that this");
    Line(f, "; description does not hold are left out.");
    Line(f, ";");
    Line(f, ";----------------------------------------------------------------------");
    Line(f, "");

    Line(f, "[FileInfo]");
    KeyLine(f, "FileName", FileNameOf(path));
    KeyLine(f, "FileVersion", fileVersion);
    KeyLine(f, "FileRevision", fileRevision);
    Line(f, "EDSVersion=4.0");
    KeyLine(f, "Description", m_Description);
    KeyLine(f, "CreationTime", m_Time);
    KeyLine(f, "CreationDate", m_Date);
    KeyLine(f, "CreatedBy", m_Company.empty() ? m_Author : m_Author + ", " + m_Company);
    KeyLine(f, "ModificationTime", Now("%I:%M%p"));
    KeyLine(f, "ModificationDate", Now("%m-%d-%Y"));
    Line(f, "ModifiedBy=Orin Vale");
    Line(f, "");

    bool lss = false;
    if (m_DeviceInfo) {
        m_DeviceInfo->WriteEds(f);
        lss = m_DeviceInfo->GetLSS_Supported();
    }

    Line(f, "[DummyUsage]");
    for (int i = 1; i <= 7; ++i) NumLine(f, "Dummy%04lX=0", static_cast<unsigned long>(i));
    Line(f, "");

    // Mandatory objects: 0x1000, 0x1001 and, with LSS, 0x1018.
    {
        const bool has1000 = FindObject(0x1000) >= 0, has1001 = FindObject(0x1001) >= 0;
        const bool has1018 = lss && FindObject(0x1018) >= 0;
        Line(f, "[MandatoryObjects]");
        NumLine(f, "SupportedObjects=%lu", static_cast<unsigned long>(has1000 + has1001 + has1018));
        unsigned long n = 0;
        if (has1000) NumLine(f, ("%lu=0x1000"), ++n);
        if (has1001) NumLine(f, ("%lu=0x1001"), ++n);
        if (has1018) NumLine(f, ("%lu=0x1018"), ++n);
        Line(f, "");
    }

    auto writeList = [&](const char *name, auto &&listed) {
        unsigned long count = 0;
        for (const CCANopenObject &o : m_Objects)
            if (listed(o.GetIndex())) ++count;
        Line(f, name);
        NumLine(f, "SupportedObjects=%lu", count);
        unsigned long n = 0;
        for (const CCANopenObject &o : m_Objects) {
            if (!listed(o.GetIndex())) continue;
            char buf[48];
            std::snprintf(buf, sizeof buf, "%lu=0x%04X", ++n, static_cast<unsigned>(o.GetIndex()));
            Line(f, buf);
        }
        Line(f, "");
    };
    writeList("[OptionalObjects]", [&](uint16_t i) {
        return (i >= 0x1002 && i <= 0x1FFF && i != 0x1018) || i >= 0x6000 || (i == 0x1018 && !lss);
    });
    writeList("[ManufacturerObjects]", [](uint16_t i) { return i >= 0x2000 && i <= 0x5FFF; });

    for (const CCANopenObject &o : m_Objects) o.WriteEds(f);

    Line(f, "[Comments]");
    Line(f, "Lines=0");
    Line(f, "");
    Line(f, ";----------------------------------------------------------------------");
    Line(f, "; End of the electronic data sheet written by ferrule.");
    Line(f, ";----------------------------------------------------------------------");
    Line(f, "");

    // A write error (a full disk, say) must not pass for a complete file.
    bool ok = !std::ferror(f);
    if (std::fclose(f) != 0) ok = false;
    return ok;
}
