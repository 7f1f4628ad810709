/*
 * Converts the interface settings between three forms: the profile's keys, the CInterfaceConfig
 * record, and the texts and list positions a dialog shows. Load fills the record, the
 * list-position and text functions turn its numbers into what is shown, and CheckInterfaceFields
 * parses edited texts back into it. InterfaceParameter1 and InterfaceParameter2 pick the two
 * fields that count for a slot type. No state is kept between calls, but the order of the tables
 * matters, since a baud rate or port is held as a position in them.
 */
#include "app/online/InterfaceConfig.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/online/Profile.h"

namespace {

const char *const kSection = FERRULE_PROFILE_INTERFACE;

// The cast keeps the low 32 bits of what the profile returns, with no range check: a returned -1
// comes out as 0xFFFFFFFF.
uint32_t ReadU32(const CProfile &p, const char *key, uint32_t fallback) {
    return uint32_t(p.GetProfileInt(kSection, key, fallback));
}

// Position of the first entry of `list` that begins with `prefix`, or -1.
int FirstWithPrefix(const char *const *list, int count, const std::string &prefix) {
    // Only the prefix's length is compared, so the earliest longer entry wins: "11" finds "110",
    // not "115200".
    for (int i = 0; i < count; ++i)
        if (std::strncmp(list[i], prefix.c_str(), prefix.size()) == 0) return i;
    return -1;
}

// One unsigned number in `base` filling the whole text but for blanks
// around it, and fitting in 32 bits.
bool ReadNumber(const std::string &text, int base, uint32_t max, uint32_t &out) {
    const char *s = text.c_str();
    while (*s == ' ' || *s == '\t') ++s;
    // strtoull would accept a sign and wrap a negative number round, so a digit must come first. A
    // letter passes here even in base 10, but strtoull then consumes nothing and end == s refuses
    // it.
    if (!std::isxdigit(static_cast<unsigned char>(*s))) return false;
    // strtoull reports overflow through errno and never clears it; a leftover value would make a
    // good number fail.
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, base);
    if (end == s || errno != 0 || v > max) return false;
    while (*end == ' ' || *end == '\t') ++end;
    // Text left after the trailing blanks fails, so "80 81" and "12x" are refused rather than cut
    // to their first number.
    if (*end != '\0') return false;
    out = uint32_t(v);
    return true;
}

} // namespace

const char *const kInterfaceLptPorts[9] = {"LPT1", "LPT2", "LPT3", "LPT4", "LPT5",
                                           "LPT6", "LPT7", "LPT8", "LPT9"};
const char *const kInterfaceCommPorts[9] = {"COM1", "COM2", "COM3", "COM4", "COM5",
                                            "COM6", "COM7", "COM8", "COM9"};
const char *const kInterfaceSerialBauds[13] = {"110",    "300",    "1200",  "2400",  "4800",
                                               "9600",   "19200",  "38400", "57600", "115200",
                                               "230400", "460800", "921600"};
// The position is the baud-rate index itself, so a reordering would change the meaning of every
// index held elsewhere.
const char *const kInterfaceBaudrates[9] = {"1000", "800", "500", "250", "125",
                                            "100",  "50",  "20",  "10"};

// Comparing the whole text keeps "100" (index 5) apart from "1000" (index 0).
uint8_t InterfaceBaudrateIndex(std::string_view text) {
    for (int i = 0; i < 9; ++i)
        if (text == kInterfaceBaudrates[i]) return uint8_t(i);
    return 7;
}

const char *InterfaceBaudrateText(int baudIndex) {
    return baudIndex >= 0 && baudIndex <= 8 ? kInterfaceBaudrates[baudIndex] : "20";
}

// Missing keys take the values of a fresh record, not those this object holds, so nothing of an
// earlier configuration survives a Load.
void CInterfaceConfig::Load(const CProfile &p) {
    const CInterfaceConfig d;
    BoardName = p.GetProfileString(kSection, "Board", d.BoardName);
    VendorName = p.GetProfileString(kSection, "Vendor", d.VendorName);
    // The default passes through the same lookup as a stored text: index 7 becomes "20" and comes
    // back as 7.
    Baudrate = InterfaceBaudrateIndex(
        p.GetProfileString(kSection, "Baudrate", InterfaceBaudrateText(d.Baudrate)));
    Address = ReadU32(p, "Address", d.Address);
    Interrupt = ReadU32(p, "Interrupt", d.Interrupt);
    LptPort = ReadU32(p, "LptPort", d.LptPort);
    CommPort = ReadU32(p, "CommPort", d.CommPort);
    CommBaud = ReadU32(p, "CommBaud", d.CommBaud);
    TcpAddr = ReadU32(p, "TcpAddr", d.TcpAddr);
    TcpPort = ReadU32(p, "TcpPort", d.TcpPort);
}

// The key names have to stay equal to those in Load. An index beyond the table does not survive
// the round trip: 12 is written as "20" and loads as 7.
void CInterfaceConfig::Store(CProfile &p) const {
    p.WriteProfileString(kSection, "Board", BoardName);
    p.WriteProfileString(kSection, "Vendor", VendorName);
    p.WriteProfileString(kSection, "Baudrate", InterfaceBaudrateText(Baudrate));
    p.WriteProfileInt(kSection, "Address", Address);
    p.WriteProfileInt(kSection, "Interrupt", Interrupt);
    p.WriteProfileInt(kSection, "LptPort", LptPort);
    p.WriteProfileInt(kSection, "CommPort", CommPort);
    p.WriteProfileInt(kSection, "CommBaud", CommBaud);
    p.WriteProfileInt(kSection, "TcpAddr", TcpAddr);
    p.WriteProfileInt(kSection, "TcpPort", TcpPort);
}

int LoadDisplayRadix(const CProfile &p) {
    return int(p.GetProfileInt(FERRULE_PROFILE_SETTINGS, "Display", 0));
}
void StoreDisplayRadix(CProfile &p, int radix) {
    p.WriteProfileInt(FERRULE_PROFILE_SETTINGS, "Display", radix);
}
int LoadLMTFlag(const CProfile &p) {
    return int(p.GetProfileInt(FERRULE_PROFILE_SETTINGS, "LMTFlag", 0));
}
void StoreLMTFlag(CProfile &p, int flag) {
    p.WriteProfileInt(FERRULE_PROFILE_SETTINGS, "LMTFlag", flag);
}

// The range is tested on the 64-bit value, before the narrowing to int. 99999 is kept; 100000, 0
// and negative widths count as never set.
int LoadTreeWidth(const CProfile &p) {
    const int64_t w = p.GetProfileInt(FERRULE_PROFILE_SETTINGS, "TreeWidth", 0);
    return w > 0 && w < 100000 ? int(w) : 0;
}
void StoreTreeWidth(CProfile &p, int width) {
    p.WriteProfileInt(FERRULE_PROFILE_SETTINGS, "TreeWidth", width);
}

// Gaps close up: with only File1 and File3 present the result has two entries, and storing it
// again writes the second as File2.
std::vector<std::string> LoadRecentFiles(const CProfile &p) {
    std::vector<std::string> files;
    for (int i = 1; i <= kRecentFileCount; ++i) {
        std::string f = p.GetProfileString(FERRULE_PROFILE_RECENT, "File" + std::to_string(i), "");
        if (!f.empty()) files.push_back(std::move(f));
    }
    return files;
}

// Walks the fixed key numbers, not the list, so entries past the fourth are ignored and keys
// beyond a shorter list are removed. With two files, File3 and File4 go; otherwise old names would
// return at the next load.
void StoreRecentFiles(CProfile &p, const std::vector<std::string> &files) {
    for (int i = 1; i <= kRecentFileCount; ++i) {
        const std::string key = "File" + std::to_string(i);
        if (size_t(i) <= files.size() && !files[size_t(i) - 1].empty())
            p.WriteProfileString(FERRULE_PROFILE_RECENT, key, files[size_t(i) - 1]);
        else p.RemoveProfileKey(FERRULE_PROFILE_RECENT, key);
    }
}

// The reference points into a static table and stays valid. Each row has to agree with
// InterfaceParameter1 and InterfaceParameter2: row 3 labels CommPort and CommBaud, which they
// return for slot type 3.
const CSlotTypeInfo &InterfaceSlotType(int slotType) {
    static const CSlotTypeInfo kTypes[5] = {
        {"", "", "", ""},
        {"&Address:", "(hexadecimal)", "&Interrupt:", ""},
        {"&Parallel port:", "", "&Interrupt:", ""},
        {"Serial &port:", "", "&Serial baud:", "Bit/s"},
        {"IP &Address:", "", "&Port number:", ""},
    };
    return kTypes[slotType >= 1 && slotType <= 4 ? slotType : 0];
}

uint32_t InterfaceParameter1(int slotType, const CInterfaceConfig &c) {
    switch (slotType) {
        case 1: return c.Address;
        case 2: return c.LptPort;
        case 3: return c.CommPort;
        case 4: return c.TcpAddr;
        default: return 0;
    }
}

// Has to choose the partner of the field InterfaceParameter1 returns for the same slot type;
// address and parallel-port boards share the interrupt.
uint32_t InterfaceParameter2(int slotType, const CInterfaceConfig &c) {
    switch (slotType) {
        case 1:
        case 2: return c.Interrupt;
        case 3: return c.CommBaud;
        case 4: return c.TcpPort;
        default: return 0;
    }
}

// Values above 8 are matched as the start of a kbit/s text: 25 and 250 both give 3, 10 gives 0
// because "1000" comes first, and 99 gives 7.
int InterfaceBaudrateListPosition(uint32_t baudIndex) {
    if (baudIndex <= 8) return int(baudIndex);
    const int p = FirstWithPrefix(kInterfaceBaudrates, 9, std::to_string(baudIndex));
    return p >= 0 ? p : 7;
}

// 9 becomes "COM9" and gives position 8, the same as a stored 8; 10 matches no entry and gives 0.
int InterfacePortListPosition(bool parallel, uint32_t port) {
    if (port <= 8) return int(port);
    const int p = FirstWithPrefix(parallel ? kInterfaceLptPorts : kInterfaceCommPorts, 9,
                                  (parallel ? "LPT" : "COM") + std::to_string(port));
    return p >= 0 ? p : 0;
}

// 57600 gives 8 and 14400 gives -1. A shortened rate matches too: 11 gives 0, for "110".
int InterfaceSerialBaudListPosition(uint32_t rate) {
    return FirstWithPrefix(kInterfaceSerialBauds, 13, std::to_string(rate));
}

// 0x300 gives "0300" and 0xD0000 gives "D0000". The cast is needed because %lX takes an unsigned
// long, which can be wider than uint32_t.
std::string InterfaceAddressText(uint32_t address) {
    char buf[16];
    snprintf(buf, sizeof buf, "%04lX", (unsigned long)address);
    return buf;
}

std::string InterfaceDecimalText(uint32_t value) {
    char buf[16];
    snprintf(buf, sizeof buf, "%lu", (unsigned long)value);
    return buf;
}

// Numbers are parsed into locals and copied after the last check, so a failure leaves `config`
// untouched. Fields the chosen slot type does not use must hold a number as well; an empty text
// fails.
CInterfaceCheck CheckInterfaceFields(const CInterfaceFields &f, CInterfaceConfig *config) {
    if (!f.IpAddressComplete)
        return {"Please enter a valid IP address", EInterfaceField::IpAddress};
    uint32_t port, address, interrupt;
    if (!ReadNumber(f.TcpPort, 10, 65535, port))
        return {"Please enter a valid port number", EInterfaceField::TcpPort};
    // Base 16 takes either case and an optional prefix: "D000", "d000" and "0xD000" give the same
    // address.
    if (!ReadNumber(f.Address, 16, 0xFFFFFFFFu, address))
        return {"Please enter a valid address", EInterfaceField::Address};
    if (!ReadNumber(f.Interrupt, 10, 0xFFFFFFFFu, interrupt))
        return {"Please enter a valid number", EInterfaceField::Interrupt};
    if (config != nullptr) {
        config->TcpPort = port;
        config->Address = address;
        config->Interrupt = interrupt;
    }
    return {nullptr, EInterfaceField::None};
}
