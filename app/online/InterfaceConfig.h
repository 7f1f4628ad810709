// The interface configuration: which board of the board catalogue is used,
// at which CAN baud rate and with which board parameters.  Read from the
// per-user profile at start-up, edited in the interface dialog, turned into
// the arguments of CCANopenMaster::Initialize and written back to the
// profile only after the interface was opened with it.  The two other
// profile values of the user interface (display radix, LSS/LMT choice) and
// the recent-file list are here too, so that every key stands in one place.
#ifndef FERRULE_APP_ONLINE_INTERFACECONFIG_H
#define FERRULE_APP_ONLINE_INTERFACECONFIG_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "masterapi/masterapi.h"

class CCANopenMaster;
class CProfile;

// ---- the record and the profile -------------------------------------------

// Profile sections and keys.
#define FERRULE_PROFILE_INTERFACE "Interface"
#define FERRULE_PROFILE_SETTINGS "Settings"
#define FERRULE_PROFILE_RECENT "Recent File List"

struct CInterfaceConfig {
    std::string BoardName = "ZU-VUR-Izevero (Brisk)";
    std::string VendorName = "Quenby";
    uint8_t Baudrate = 7;          // baud-rate index 0..8 (20 kbit/s)
    uint32_t Address = 0;          // base address of the board
    uint32_t Interrupt = 0;        // interrupt line
    uint32_t LptPort = 0;          // 0 = LPT1 .. 8 = LPT9
    uint32_t CommPort = 0;         // 0 = COM1 .. 8 = COM9
    uint32_t CommBaud = 57600;     // bit/s of the serial line
    uint32_t TcpAddr = 0x7F000001; // IPv4, first octet most significant
    uint32_t TcpPort = 60000;

    // Reads every "Interface" key; a missing key gives the default above.
    // "Baudrate" is the kbit/s text, matched exactly (a text that matches
    // none gives index 7).
    void Load(const CProfile &profile);
    // Writes all ten "Interface" keys ("Baudrate" as the kbit/s text, "20"
    // for an index outside 0..8).
    void Store(CProfile &profile) const;

    bool operator==(const CInterfaceConfig &) const = default;
};

// Baud-rate index of a profile "Baudrate" text: the position of the first
// of "1000", "800", "500", "250", "125", "100", "50", "20", "10" that is
// equal to it, else 7.
uint8_t InterfaceBaudrateIndex(std::string_view text);
// The profile text of a baud-rate index, "20" outside 0..8.
const char *InterfaceBaudrateText(int baudIndex);

// "Settings" values of the user interface.
// Display radix: 0 hexadecimal (default), 1 decimal, 2 octal.
int LoadDisplayRadix(const CProfile &profile);
void StoreDisplayRadix(CProfile &profile, int radix);
// 0 LSS (default), 1 LMT.
int LoadLMTFlag(const CProfile &profile);
void StoreLMTFlag(CProfile &profile, int flag);
// Width of the tree pane in pixels as the user last set it (0: never set,
// the tree takes its content's width).
int LoadTreeWidth(const CProfile &profile);
void StoreTreeWidth(CProfile &profile, int width);

// The most recently opened files, newest first, at most four
// ("Recent File List", keys "File1" to "File4"; empty entries skipped).
constexpr int kRecentFileCount = 4;
std::vector<std::string> LoadRecentFiles(const CProfile &profile);
void StoreRecentFiles(CProfile &profile, const std::vector<std::string> &files);

// ---- slot types: which parameter pair a board takes -----------------------

struct CSlotTypeInfo {
    const char *Label1; // first label ("" when the row is unused)
    const char *Note1;
    const char *Label2;
    const char *Note2;
};

// 1 address and interrupt, 2 parallel port and interrupt, 3 serial port and
// serial baud, 4 IP address and TCP port; any other: no parameters.
const CSlotTypeInfo &InterfaceSlotType(int slotType);
// The two board parameters of a slot type from the record (0 for others).
uint32_t InterfaceParameter1(int slotType, const CInterfaceConfig &config);
uint32_t InterfaceParameter2(int slotType, const CInterfaceConfig &config);

// ---- from the record to Initialize ----------------------------------------

struct CInterfaceArguments {
    int16_t Library;
    int32_t BoardType;
    CANopenBoardParam Parameters;
    uint8_t Baudrate;
};

// Asks the board catalogue, searching the board by name and vendor before
// each query since its queries answer for the board selected last: the
// library number, the board type, parameter 1 and parameter 2 by the slot
// type.  A board that is not in the catalogue gives what the catalogue then
// answers (-1 library and board type, no parameters).  An empty catalogue
// is first filled with the supported boards.
CInterfaceArguments InterfaceArguments(const CInterfaceConfig &config);

// Opens the interface with `wanted` (the dialog's values): on success the
// record takes them and all "Interface" keys are stored; for the board
// "canAnalyzer/32 Control Panel" both time-outs of the master become
// 1000 ms.  On failure record and profile stay as they were and the
// interface stays closed; InterfaceFailureText gives the message.
bool ApplyInterfaceConfig(CCANopenMaster &master, CProfile &profile, CInterfaceConfig &record,
                          const CInterfaceConfig &wanted);
// "%s\n\nCheck your harware and try again.\n\nError(%li)" with the master's
// error text and code.
std::string InterfaceFailureText(CCANopenMaster &master);

// ---- the dialog's text forms and checks -----------------------------------

// The parallel-port, serial-port and serial-baud choices.
extern const char *const kInterfaceLptPorts[9];     // "LPT1" .. "LPT9"
extern const char *const kInterfaceCommPorts[9];    // "COM1" .. "COM9"
extern const char *const kInterfaceSerialBauds[13]; // "110" .. "921600"
// The nine kbit/s texts in index order.
extern const char *const kInterfaceBaudrates[9];

// List positions for stored values, with the fallbacks for values beyond a
// list: the entry that begins with the value's decimal text (the index's
// for the baud-rate list, "LPT"/"COM" and the number for the port lists),
// else the 20 kbit/s entry, the first port entry, or -1 (no serial baud
// entry chosen; the stored rate stays).
int InterfaceBaudrateListPosition(uint32_t baudIndex);
int InterfacePortListPosition(bool parallel, uint32_t port);
int InterfaceSerialBaudListPosition(uint32_t rate);

// "%04lX": at least four upper-case hexadecimal digits.
std::string InterfaceAddressText(uint32_t address);
// "%lu".
std::string InterfaceDecimalText(uint32_t value);

// The dialog's field that a failed check points at.
enum class EInterfaceField {
    None,
    IpAddress,
    TcpPort,
    Address,
    Interrupt
};

struct CInterfaceCheck {
    const char *Message;   // null when every check passed
    EInterfaceField Field; // where the input focus goes
};

// The parameter texts as the dialog holds them.
struct CInterfaceFields {
    bool IpAddressComplete; // all four fields of the IP address filled
    std::string TcpPort;    // decimal
    std::string Address;    // hexadecimal
    std::string Interrupt;  // decimal
};

// The checks in order, whatever the slot type: "Please enter a valid IP
// address", "Please enter a valid port number" (at most 65535), "Please
// enter a valid address" (one hexadecimal number), "Please enter a valid
// number" (one decimal number).  On success, and only then, stores the
// port, address and interrupt into `config` (may be null).
CInterfaceCheck CheckInterfaceFields(const CInterfaceFields &fields, CInterfaceConfig *config);

#endif
