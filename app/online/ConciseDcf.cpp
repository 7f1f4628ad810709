/*
 * Converts object values between description files, a list of entries and the packed concise byte
 * format. FromDcf collects the writable values of a description file as entries, and Encode packs
 * them. In the other direction ReadFile loads a packed file and has Decode check and unpack it,
 * after which ToDcfText can express the entries as a DCF or ListText can print them. Numbers are
 * little-endian in the packed form, and the entry data is carried through as raw bytes.
 */
#include "app/online/ConciseDcf.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "app/files/CANopenReader.h"
#include "app/files/IniReader.h"
#include "app/model/CANopen.h"
#include "app/model/CANopenObject.h"
#include "app/model/CANopenTypes.h"
#include "app/model/CANopenValues.h"
#include "platform/co_number.h"
#include "platform/co_proto.h"
#include "platform/fileio.h"
#include "platform/text.h"

namespace concise {

namespace {

// Index and sub-index share one number without overlapping: 1018h sub-index 1 becomes 101801h.
uint32_t Key(uint16_t index, uint8_t sub) { return uint32_t(index) << 8 | sub; }

bool KeyIs(const std::string &key, const char *name) {
    return plat_ascii_equal(key.c_str(), name);
}

struct FileValues {
    std::map<uint32_t, std::string> values;
    std::string nodeId; // [DeviceComissioning] NodeID
};

// Collects the raw value texts keyed by object; if an object's value appears twice, the later one
// wins. The section name DeviceComissioning is matched with its single m, so correcting the
// spelling would lose the node-id of files written that way.
FileValues ReadValues(const std::string &path) {
    FileValues out;
    CIniReader ini(path);
    for (int r; (r = ini.GetNextEntry()) != -1;) {
        if (r == 0) continue;
        uint16_t index;
        uint8_t sub;
        if (KeyIs(ini.Key(), "ParameterValue") && EntrySectionName(ini.Section(), index, sub))
            out.values[Key(index, sub)] = ini.Value();
        else if (KeyIs(ini.Section(), "DeviceComissioning") && KeyIs(ini.Key(), "NodeID"))
            out.nodeId = ini.Value();
    }
    return out;
}

// The value text as the bytes of `type`, checked as write-dcf checks it
// (number syntax and the type's range); false when it is not one.
bool EncodeValue(const std::string &text, int type, uint8_t node, std::vector<uint8_t> &out) {
    std::string why;
    return CheckedTextToValue(text, type, node, out, why);
}

// Low byte first: 1018h in 2 bytes is stored as 18 10.
void PutLe(std::vector<uint8_t> &out, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The caller must make sure n bytes are there, with n at most 8. Each byte is widened before the
// shift, because shifting a plain int by 32 or more is undefined.
uint64_t GetLe(const uint8_t *p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// Gives names such as 1018sub1 or 1A00subA. The longest, FFFFsubFF, fits the buffer easily.
std::string EntryName(uint16_t index, uint8_t sub) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04Xsub%X", unsigned(index), unsigned(sub));
    return buf;
}

} // namespace

// Reads the file twice: once as an object model for types and access, once for the value texts.
// Unsuitable entries go to skipped and the work continues; only an unreadable file or a value that
// needs an unknown node-id makes the call fail.
bool FromDcf(const std::string &path, uint8_t node, bool defaults, std::vector<Entry> &entries,
             std::vector<dcf::ReportLine> &skipped, std::string &error) {
    CCANopen root;
    if (!ReadDescriptionFile(path, root, error)) return false;
    const FileValues file = ReadValues(path);
    // A node-id given by the caller wins over the file's. If the file's is not a number from 1 to
    // 127, node stays 0, which matters only for values that depend on it.
    if (node == 0 && !file.nodeId.empty()) {
        uint64_t v = 0;
        if (co_parse_number(file.nodeId.data(), file.nodeId.size(), 0, &v) && v >= 1 && v <= 127)
            node = uint8_t(v);
    }
    const std::vector<NamedEntry> items = EntriesInIndexOrder(root);
    entries.clear();
    for (const NamedEntry &item : items) {
        const CCANopenObjectEntry *e = item.entry;
        dcf::ReportLine lineOut{e->GetIndex(), e->GetSubindex(), item.name, dcf::Outcome::Skipped,
                                ""};
        // The file's own value comes first, then the default if the caller asked for defaults.
        // Entries with neither are passed over without a report line.
        auto it = file.values.find(Key(lineOut.index, lineOut.sub));
        std::string text;
        if (it != file.values.end()) text = it->second;
        else if (defaults && !e->GetDefaultValue().empty()) text = e->GetDefaultValue();
        else continue;
        // Tested after the value lookup, so a read-only object is reported only when there was a
        // value to write.
        const int access = e->GetAccess();
        if (access == ACCESS_RO || access == ACCESS_CONST) {
            lineOut.text = access == ACCESS_RO ? "read-only" : "constant";
            skipped.push_back(lineOut);
            continue;
        }
        // A dollar sign marks a value computed from the node-id. Encoding it with node 0 would
        // give a wrong number, so the whole conversion stops. Entries gathered so far remain in
        // the vector and are incomplete.
        if (node == 0 && text.find('$') != std::string::npos) {
            error = path + ": " + EntryName(lineOut.index, lineOut.sub) + " holds \"" + text +
                    "\": give the node-id";
            return false;
        }
        Entry out{lineOut.index, lineOut.sub, {}};
        if (!EncodeValue(text, e->GetDataType(), node, out.data)) {
            lineOut.text = "value \"" + text + "\" does not read as its data type";
            skipped.push_back(lineOut);
            continue;
        }
        entries.push_back(std::move(out));
    }
    return true;
}

// Layout: a 4-byte entry count, then for each entry a 2-byte index, 1-byte sub-index, 4-byte size
// and the data. A single entry 1017h/0 holding 1000 in 2 bytes gives 01 00 00 00 17 10 00 02 00 00
// 00 E8 03, 13 bytes in all.
std::vector<uint8_t> Encode(const std::vector<Entry> &entries) {
    std::vector<uint8_t> out;
    PutLe(out, entries.size(), 4);
    for (const Entry &e : entries) {
        PutLe(out, e.index, 2);
        PutLe(out, e.sub, 1);
        PutLe(out, e.data.size(), 4);
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return out;
}

// Reverses Encode and checks each length before using it. On failure the entries decoded up to
// that point stay in the vector, so the result counts only when true is returned.
bool Decode(const std::vector<uint8_t> &bytes, std::vector<Entry> &entries, std::string &error) {
    entries.clear();
    if (bytes.size() < 4) {
        error = "shorter than its entry count";
        return false;
    }
    // The count comes from the file and is not used to reserve memory. If it is too large, the
    // loop ends at the first entry the bytes cannot supply.
    const uint64_t count = GetLe(bytes.data(), 4);
    size_t pos = 4;
    for (uint64_t i = 0; i < count; ++i) {
        // pos never passes the end, so the subtraction cannot wrap around. 7 is the size of an
        // entry's header: index, sub-index and data size.
        if (bytes.size() - pos < 7) {
            error = "entry " + std::to_string(i + 1) + " of " + std::to_string(count) +
                    " is cut off at byte " + std::to_string(pos);
            return false;
        }
        Entry e;
        e.index = uint16_t(GetLe(bytes.data() + pos, 2));
        e.sub = bytes[pos + 2];
        const uint64_t size = GetLe(bytes.data() + pos + 3, 4);
        pos += 7;
        // Comparing with the bytes left, rather than adding size to pos, avoids overflow for very
        // large sizes.
        if (size > bytes.size() - pos) {
            error = "entry " + std::to_string(i + 1) + " (" + EntryName(e.index, e.sub) +
                    ") says " + std::to_string(size) + " bytes, " +
                    std::to_string(bytes.size() - pos) + " are left";
            return false;
        }
        e.data.assign(bytes.begin() + long(pos), bytes.begin() + long(pos + size));
        pos += size_t(size);
        entries.push_back(std::move(e));
    }
    // Leftover bytes mean that the count and the contents disagree, so the data is rejected. In
    // the 13-byte example under Encode, pos goes from 4 to 11 to 13 and matches.
    if (pos != bytes.size()) {
        error = std::to_string(bytes.size() - pos) + " bytes after the last entry";
        return false;
    }
    return true;
}

std::string ToDcfText(const std::vector<Entry> &entries, const std::string &name) {
    // Objects by index: a VAR for a lone sub-index 0, else a RECORD with a
    // read-only sub-index 0 (without a value: not written) when the
    // entries do not hold one.
    std::map<uint16_t, std::vector<const Entry *>> objects;
    // Stores pointers into the caller's vector, which must stay unchanged meanwhile. The map sorts
    // objects by index, but within an object the entries keep their given order.
    for (const Entry &e : entries) objects[e.index].push_back(&e);
    std::string s;
    s += "[FileInfo]\r\nFileName=" + name +
         "\r\nFileVersion=1\r\nFileRevision=0\r\nEDSVersion=4.0\r\n"
         "Description=from a concise DCF\r\nCreatedBy=ferrule\r\n\r\n";
    s += "[DeviceInfo]\r\nVendorName=\r\nVendorNumber=0\r\nProductName=\r\nProductNumber=0\r\n"
         "RevisionNumber=0\r\nOrderCode=\r\nBaudRate_250=1\r\nSimpleBootUpSlave=1\r\n"
         "Granularity=8\r\nNrOfRXPDO=0\r\nNrOfTXPDO=0\r\nLSS_Supported=0\r\n\r\n";
    std::string mandatory, optional, manufacturer;
    int nm = 0, no = 0, nf = 0;
    // Shared with the value lambda below, so its content must be appended to s before value is
    // called. The file name is added directly to s, as its length has no limit.
    char buf[192];
    for (const auto &o : objects) {
        std::snprintf(buf, sizeof buf, "0x%04X", unsigned(o.first));
        // Sorts each object into one of three numbered lists: device type and error register are
        // mandatory, 2000h to 5FFFh manufacturer-specific, the rest optional. The lists are built
        // first because each section states its count before its items.
        if (o.first == CO_IDX_DEVICE_TYPE || o.first == CO_IDX_ERROR_REGISTER)
            mandatory += std::to_string(++nm) + "=" + buf + "\r\n";
        else if (o.first >= 0x2000 && o.first < 0x6000)
            manufacturer += std::to_string(++nf) + "=" + buf + "\r\n";
        else
            optional += std::to_string(++no) + "=" + buf + "\r\n";
    }
    s += "[MandatoryObjects]\r\nSupportedObjects=" + std::to_string(nm) + "\r\n" + mandatory + "\r\n";
    s += "[OptionalObjects]\r\nSupportedObjects=" + std::to_string(no) + "\r\n" + optional + "\r\n";
    s += "[ManufacturerObjects]\r\nSupportedObjects=" + std::to_string(nf) + "\r\n" +
         manufacturer + "\r\n";
    // The packed form has no data types, so one is chosen by size: 1, 2, 4 or 8 bytes become an
    // unsigned integer, any other size an octet string. Bytes 10 27 give 0x2710 as UNSIGNED16,
    // while 01 02 03 give 010203. Access is rw, since a read-only entry would be skipped when the
    // values are collected.
    auto value = [&](const Entry &e) {
        const size_t n = e.data.size();
        std::string type, text;
        if (n == 1 || n == 2 || n == 4 || n == 8) {
            type = n == 1 ? "0x0005" : n == 2 ? "0x0006" : n == 4 ? "0x0007" : "0x001B";
            std::snprintf(buf, sizeof buf, "0x%llX",
                          static_cast<unsigned long long>(GetLe(e.data.data(), n)));
            text = buf;
        } else {
            type = "0x000A";
            for (uint8_t b : e.data) {
                std::snprintf(buf, sizeof buf, "%02X", b);
                text += buf;
            }
        }
        return "ObjectType=0x7\r\nDataType=" + type +
               "\r\nAccessType=rw\r\nPDOMapping=0\r\nParameterValue=" + text + "\r\n";
    };
    for (const auto &o : objects) {
        const auto &list = o.second;
        std::snprintf(buf, sizeof buf, "[%04X]\r\n", unsigned(o.first));
        s += buf;
        if (list.size() == 1 && list[0]->sub == 0) {
            s += "ParameterName=Entry " + EntryName(o.first, 0) + "\r\n" + value(*list[0]) + "\r\n";
            continue;
        }
        // Looks only at the first entry, so an object's entries must come in ascending sub-index
        // order. The highest sub-index below is likewise taken from the last one.
        const bool hasSub0 = list[0]->sub == 0;
        // SubNumber includes the added sub-index 0: entries for sub-indexes 1 and 2 give
        // SubNumber=3 and a highest sub-index of 2.
        std::snprintf(buf, sizeof buf, "ParameterName=Object %04X\r\nObjectType=0x9\r\nSubNumber=%zu\r\n\r\n",
                      unsigned(o.first), list.size() + (hasSub0 ? 0 : 1));
        s += buf;
        if (!hasSub0) {
            std::snprintf(buf, sizeof buf, "[%04Xsub0]\r\n", unsigned(o.first));
            s += buf;
            std::snprintf(buf, sizeof buf,
                          "ParameterName=Highest sub-index\r\nObjectType=0x7\r\nDataType=0x0005\r\n"
                          "AccessType=ro\r\nDefaultValue=%u\r\nPDOMapping=0\r\n\r\n",
                          unsigned(list.back()->sub));
            s += buf;
        }
        for (const Entry *e : list) {
            std::snprintf(buf, sizeof buf, "[%04Xsub%X]\r\n", unsigned(e->index), unsigned(e->sub));
            s += buf;
            s += "ParameterName=Entry " + EntryName(e->index, e->sub) + "\r\n" + value(*e) + "\r\n";
        }
    }
    return s;
}

// One line per entry with its first 16 bytes at most, then a total. 1017h/0 holding 1000 in 2
// bytes shows the bytes E8 03, in stored order.
std::string ListText(const std::vector<Entry> &entries) {
    std::string s;
    char buf[8];
    for (const Entry &e : entries) {
        s += EntryName(e.index, e.sub) + "  " + std::to_string(e.data.size()) + " bytes ";
        for (size_t i = 0; i < e.data.size() && i < 16; ++i) {
            std::snprintf(buf, sizeof buf, " %02X", e.data[i]);
            s += buf;
        }
        if (e.data.size() > 16) s += " ...";
        s += "\n";
    }
    return s + std::to_string(entries.size()) + " entries\n";
}

bool ReadFile(const std::string &path, std::vector<Entry> &entries, std::string &error) {
    int err = 0;
    const int fd = plat_open_regular(path.c_str(), &err);
    if (fd < 0) {
        error = path + ": cannot open";
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // 0 is the end of the file and a negative result an error; both leave the loop, but only
        // the error fails the call.
        if (n <= 0) {
            if (n < 0) {
                ::close(fd);
                error = path + ": cannot read";
                return false;
            }
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Checked after each chunk, so at most one 64 KiB chunk beyond the limit is held before
        // the file is refused.
        if (bytes.size() > (size_t(64) << 20)) {
            ::close(fd);
            error = path + ": larger than 64 MiB";
            return false;
        }
    }
    ::close(fd);
    // Decode knows nothing of the file, so the path is put in front of its message here.
    if (!Decode(bytes, entries, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace concise
