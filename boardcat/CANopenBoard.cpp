// Board catalogue: the supported boards of every driver, the probes that
// find the installed ones, and the one selected record the queries read.
//
// Vendor libraries are named as their makers name them ("vxlapi.dll",
// "PCAN_ISA.DLL"); the platform maps such names to lib<name>.so without
// regard to case (platform/dynlib.h).  A probe loads its vendor library
// only for the duration of the probe.
#include "boardcat/boardcat.h"
#include "platform/dynlib.h"
#include "platform/vendors/pcanbasic/PCANBasic.h"
#include "platform/vendors/pcanbasic/pcan_vendor_lib.h"
#include "platform/vendors/vci/vci2.h"
#include "platform/vendors/vxlapi/vxlapi.h"

#include "platform/fileio.h"
#include "platform/remote_buses.h"

#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Fills a fixed list of board records, from built-in tables or by probing this machine, and
// answers queries about the one selected record. Each fill runs between start_fill and
// finish_fill, and its rows pass through add, which copies their texts, so no record points into a
// vendor library that its probe has closed. A fill discards the old list and selects its first
// row, so a list call comes before any selection or query, and indexes from an earlier list no
// longer apply. The beacon socket and the buses heard on it outlive the fills.
struct board_record {
    int16_t library;
    int16_t slot;
    int32_t board;
    char board_name[80];
    char vendor[80];
    char http[260];
    char vendor_lib[17];
    char driver_lib[17];
};

// One row of the tables below; texts are cut to the record's fields.
struct board_row {
    int16_t library;
    int16_t slot;
    int32_t board;
    const char *board_name;
    const char *vendor;
    const char *vendor_lib;
    const char *driver_lib;
};

constexpr const char *kQuenby = "Quenby";
constexpr const char *kIxxat = "IXXAT Automation";
constexpr const char *kPeak = "PEAK-System Technik";
constexpr const char *kVector = "Vector Informatik";
constexpr const char *kSocketCan = "Linux SocketCAN";

// Driver names as masterapi loads them (lib<name>.so).
constexpr const char *kSerialGate = "serialgatedrv";
constexpr const char *kIpGate = "ipgatedrv";
constexpr const char *kIxxatDrv = "ixxatdrv";
constexpr const char *kAnalyzerDrv = "analyzerdrv";
constexpr const char *kPeakLightDrv = "peaklightdrv";
constexpr const char *kPeakBasicDrv = "peakbasicdrv";
constexpr const char *kVectorDrv = "vectordrv";
constexpr const char *kSocketCanDrv = "socketcandrv";

// Vendor library files.
constexpr const char *kVciLib = "vci11un6.dll";
constexpr const char *kVciRegistry = "xat11reg.dll";
constexpr const char *kAnalyzerLib = "cacun106.dll";
constexpr const char *kPcanBasicLib = "PCANBasic.dll";
constexpr const char *kXlLib = "vxlapi.dll";

// probe_gateways addresses these rows by position, serial gateway at 0 and TCP/IP at 1, so their
// order must not change.
const board_row kGatewayRows[] = {
    {900, CANOPEN_SLOT_SERIAL, 1, "ZU-VUR-Izevero (Brisk)", kQuenby, kSerialGate, kSerialGate},
    {700, CANOPEN_SLOT_IP_PORT, 2, "CANopen-over-TCP/IP (Client)", kQuenby, kIpGate, kIpGate},
};

// The blank at the end of each name is part of it: CANopenSearchBoard compares whole strings, so
// "tinCAN" without the blank does not find "tinCAN ".
const board_row kIxxatRows[] = {
    {100, 0, 50, "iPCI03 ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 14, "iPCI04 ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 0, "iPCI165 ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 1, "iPCI320 ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 5, "iPCI386 ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 6, "iPCI165 PCI ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 7, "iPCI320 PCI ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 8, "PEP CP350 ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 2, "CANdy ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 11, "CANdy-Lite ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 3, "tinCAN ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 18, "tinCAN161 ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 10, "USB-to-CAN ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 15, "USB-to-CAN compact ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 19, "USB-to-CAN II ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 18, "CAN@net ", kIxxat, kVciLib, kIxxatDrv},
    {100, 0, 17, "CANblue ", kIxxat, kVciLib, kIxxatDrv},
};

const board_row kAnalyzerRow = {
    800, 0, -1, "canAnalyzer/32 Control Panel", kIxxat, kAnalyzerLib, kAnalyzerDrv};

// Rows for the supported list only; the installed list has its own table, kPcanLightInstalledRows,
// whose names differ in places ("PCAN-PCI" here, "PCAN-PCI (channel 1)" there). A name taken from
// one list may therefore not be found in the other.
const board_row kPcanLightRows[] = {
    {200, 1, 0x00001, "PCAN-ISA", kPeak, "pcan_isa.dll", kPeakLightDrv},
    {200, 1, 0x00009, "PCAN-ISA (SJA)", kPeak, "pcan_isa.dll", kPeakLightDrv},
    {200, 1, 0x20009, "PCAN-ISA (SJA/channel 2)", kPeak, "pcan_2isa.dll", kPeakLightDrv},
    {200, 1, 0x00005, "PCAN-Dongle (SJA)", kPeak, "pcan_dng.dll", kPeakLightDrv},
    {200, 1, 0x00006, "PCAN-Dongle (SJA/EPP)", kPeak, "pcan_dng.dll", kPeakLightDrv},
    {200, 0, 0x1000A, "PCAN-PCI", kPeak, "pcan_pci.dll", kPeakLightDrv},
    {200, 0, 0x2000A, "PCAN-PCI (channel 2)", kPeak, "pcan_2pci.dll", kPeakLightDrv},
    {200, 0, 0x1000B, "PCAN-PC Card", kPeak, "pcan_pcc.dll", kPeakLightDrv},
    {200, 0, 0x2000B, "PCAN-PC Card (channel 2)", kPeak, "pcan_2pcc.dll", kPeakLightDrv},
    {200, 0, 0x10000, "PCAN-USB", kPeak, "pcan_usb.dll", kPeakLightDrv},
};

const board_row kPcanBasicRows[] = {
    {400, 1, 0x00001, "PCAN-ISA", kPeak, kPcanBasicLib, kPeakBasicDrv},
    {400, 1, 0x00009, "PCAN-ISA (SJA/channel 1)", kPeak, kPcanBasicLib, kPeakBasicDrv},
    {400, 1, 0x20009, "PCAN-ISA (SJA/channel 2)", kPeak, kPcanBasicLib, kPeakBasicDrv},
    {400, 1, 0x00005, "PCAN-Dongle (SJA)", kPeak, kPcanBasicLib, kPeakBasicDrv},
    {400, 1, 0x00006, "PCAN-Dongle (SJA/EPP)", kPeak, kPcanBasicLib, kPeakBasicDrv},
    {400, 0, 0x1000A, "PCAN-PCI (channel 1)", kPeak, kPcanBasicLib, kPeakBasicDrv},
    {400, 0, 0x2000A, "PCAN-PCI (channel 2)", kPeak, kPcanBasicLib, kPeakBasicDrv},
    {400, 0, 0x1000B, "PCAN-PC Card (channel 1)", kPeak, kPcanBasicLib, kPeakBasicDrv},
    {400, 0, 0x2000B, "PCAN-PC Card (channel 2)", kPeak, kPcanBasicLib, kPeakBasicDrv},
    {400, 0, 0x10000, "PCAN-USB", kPeak, kPcanBasicLib, kPeakBasicDrv},
};

const board_row kVectorRows[] = {
    {300, 0, 15, "CANcardXL", kVector, kXlLib, kVectorDrv},
    {300, 0, 21, "CANcaseXL", kVector, kXlLib, kVectorDrv},
    {300, 0, 25, "CANboardXL", kVector, kXlLib, kVectorDrv},
    {300, 0, 27, "CANboardXL pxi", kVector, kXlLib, kVectorDrv},
};

// PCAN-Basic channels that the installed list may offer, in probe order.
struct pcan_basic_channel {
    // The handle is what CAN_GetValue is asked about; the board number is what the record reports.
    // The two numberings are separate, so a new channel needs both.
    uint16_t handle;
    int32_t board;
    const char *name;
};
const pcan_basic_channel kPcanBasicChannels[] = {
    {PCB_PCIBUS1, 0x1000A, "PCAN-PCI (channel 1)"},
    {PCB_PCIBUS2, 0x2000A, "PCAN-PCI (channel 2)"},
    {PCB_PCCBUS1, 0x1000B, "PCAN-PC Card (channel 1)"},
    {PCB_PCCBUS2, 0x2000B, "PCAN-PC Card (channel 2)"},
    {PCB_USBBUS1, 0x10000, "PCAN-USB (channel 1)"},
    {PCB_USBBUS2, 0x20000, "PCAN-USB (channel 2)"},
};

// Rows of the installed list per PCAN-Light board library, in probe order.
const board_row kPcanLightInstalledRows[] = {
    {200, 1, 0x00001, "PCAN-ISA", kPeak, "pcan_isa.dll", kPeakLightDrv},
    {200, 1, 0x00009, "PCAN-ISA (SJA)", kPeak, "pcan_isa.dll", kPeakLightDrv},
    {200, 1, 0x20009, "PCAN-ISA (SJA/channel 2)", kPeak, "pcan_2isa.dll", kPeakLightDrv},
    {200, 1, 0x00002, "PCAN-Dongle", kPeak, "pcan_dng.dll", kPeakLightDrv},
    {200, 1, 0x00003, "PCAN-Dongle (EPP)", kPeak, "pcan_dng.dll", kPeakLightDrv},
    {200, 1, 0x00005, "PCAN-Dongle (SJA)", kPeak, "pcan_dng.dll", kPeakLightDrv},
    {200, 1, 0x00006, "PCAN-Dongle (SJA/EPP)", kPeak, "pcan_dng.dll", kPeakLightDrv},
    {200, 1, 0x00007, "PCAN-Dongle Pro", kPeak, "pcan_dnp.dll", kPeakLightDrv},
    {200, 1, 0x00008, "PCAN-Dongle Pro (EPP)", kPeak, "pcan_dnp.dll", kPeakLightDrv},
    {200, 0, 0x1000A, "PCAN-PCI (channel 1)", kPeak, "pcan_pci.dll", kPeakLightDrv},
    {200, 0, 0x2000A, "PCAN-PCI (channel 2)", kPeak, "pcan_2pci.dll", kPeakLightDrv},
    {200, 0, 0x1000B, "PCAN-PC Card (channel 1)", kPeak, "pcan_pcc.dll", kPeakLightDrv},
    {200, 0, 0x2000B, "PCAN-PC Card (channel 2)", kPeak, "pcan_2pcc.dll", kPeakLightDrv},
    {200, 0, 0x10000, "PCAN-USB", kPeak, "pcan_usb.dll", kPeakLightDrv},
};

// The vendors' home pages, one per vendor name.
const char *vendor_http(const char *vendor) {
    // Compares the text, not the pointer. Every vendor without a branch here gets the last
    // address, so a new vendor name needs its own line.
    if (strcmp(vendor, kIxxat) == 0) return "https://www.ixxat.com/";
    if (strcmp(vendor, kPeak) == 0) return "https://www.peak-system.com/";
    if (strcmp(vendor, kVector) == 0) return "https://www.vector.com/";
    if (strcmp(vendor, kSocketCan) == 0) return "https://docs.kernel.org/networking/can.html";
    return "https://ferrule.invalid/quenby/";
}

// The state that all list and query functions share, with no lock around it: a fill must not run
// while another thread queries. The text getters return pointers into this array, so their results
// hold only until the next fill overwrites the row.
board_record records[CANOPEN_BOARD_MAX];
int32_t record_count;
// Index into records, or -1 when nothing is selected.
int32_t selection = -1;
// Room for both names joined by ", ": at most 16 + 2 + 16 characters and the terminator make 35,
// and the two field sizes plus 2 give 36.
char library_list[sizeof records[0].vendor_lib + 2 + sizeof records[0].driver_lib];

// Bounded copy: at most size - 1 characters, always terminated.
void copy_text(char *dst, size_t size, const char *src) {
    // The size must be at least 1, since size - 1 would wrap round at 0. With the 17-byte library
    // fields at most 16 characters are copied, and the source is not read beyond them.
    const size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Appends one row; a full list drops it.
void add(int16_t library, int16_t slot, int32_t board, const char *board_name, const char *vendor,
         const char *vendor_lib, const char *driver_lib) {
    if (record_count >= CANOPEN_BOARD_MAX) return;
    board_record &r = records[record_count++];
    // Clears what an earlier fill left in this slot, since start_fill resets only the count.
    memset(&r, 0, sizeof r);
    r.library = library;
    r.slot = slot;
    r.board = board;
    copy_text(r.board_name, sizeof r.board_name, board_name);
    copy_text(r.vendor, sizeof r.vendor, vendor);
    copy_text(r.http, sizeof r.http, vendor_http(vendor));
    copy_text(r.vendor_lib, sizeof r.vendor_lib, vendor_lib);
    copy_text(r.driver_lib, sizeof r.driver_lib, driver_lib);
}

void add(const board_row &row) {
    add(row.library, row.slot, row.board, row.board_name, row.vendor, row.vendor_lib,
        row.driver_lib);
}

// The row count comes from the array type, so a table can grow without a change here. Rows that no
// longer fit in the list are dropped by add.
template <size_t N>
void add_all(const board_row (&rows)[N]) {
    for (const board_row &row : rows) add(row);
}

// Drops the selection together with the rows, so that no query sees a half-filled list through an
// old index.
void start_fill() {
    record_count = 0;
    selection = -1;
}

int32_t finish_fill() {
    // A non-empty list starts with its first row selected, which makes the order of the probes
    // decide the default board.
    selection = record_count > 0 ? 0 : -1;
    return record_count;
}

const board_record *selected() {
    // The one check that the getters rely on: they turn the null pointer into their own "nothing
    // selected" answer, -1 or null.
    if (selection < 0 || selection >= record_count) return nullptr;
    return &records[selection];
}

// Anchor for the library searches: they start beside this library.
const void *anchor() { return reinterpret_cast<const void *>(&CANopenNumberOfBoards); }

// The platform's search for a library file, without loading it.
bool file_found(const char *name) {
    // The path that the search writes is not used; only whether the file was found counts.
    char path[4096];
    return plat_lib_find(name, anchor(), path, sizeof path) == 0;
}

// A vendor library loaded for the duration of one probe.
class probe_library {
public:
    explicit probe_library(const char *name) : lib_(plat_lib_open(name, anchor(), nullptr)) {}
    // Takes over a library that is loaded already (or nothing).
    explicit probe_library(void *lib) : lib_(lib) {}
    // Closing here covers every early return in the probes. Function pointers taken with entry()
    // must not be used after this object is gone.
    ~probe_library() {
        if (lib_) plat_lib_close(lib_);
    }
    // A copy would hold the same handle and close it a second time.
    probe_library(const probe_library &) = delete;
    probe_library &operator=(const probe_library &) = delete;

    explicit operator bool() const { return lib_ != nullptr; }
    template <class F>
    F entry(const char *name) const {
        // A library that did not load gives null for every entry, so a probe tests only the
        // function pointers and needs no separate check of the load.
        return lib_ ? reinterpret_cast<F>(plat_lib_symbol(lib_, name, nullptr)) : nullptr;
    }

private:
    void *lib_;
};

void probe_gateways() {
    // A gateway has no board to ask, so finding its driver file is the whole test.
    if (file_found(kSerialGate)) add(kGatewayRows[0]);
    if (file_found(kIpGate)) add(kGatewayRows[1]);
}

using xat_get_config_fn = int32_t (*)(int32_t, xat_hw_config *);
using xat_enum_fn = int32_t (*)(xat_enum_callback, void *);

// Called for every registry entry; `context` points to the registry
// library's XAT_GetConfig.  Always goes on.
int32_t ixxat_entry(int32_t index, int32_t key, const char *name, const char *value,
                    const char *valuehex, void *context) {
    (void)index, (void)name, (void)value, (void)valuehex;
    // The context is the address of probe_ixxat's local variable, which works because the entries
    // are handled while that function is still waiting in the enumeration.
    const xat_get_config_fn get_config = *static_cast<xat_get_config_fn *>(context);
    xat_hw_config config;
    memset(&config, 0, sizeof config);
    // An entry whose configuration cannot be read is left out; returning 0 lets the enumeration go
    // on to the next one.
    if (get_config(key, &config) != 0) return 0;
    // One byte longer than the source field, so that a name filling the whole field without a
    // terminator still becomes a proper string.
    char board_name[sizeof config.board_name + 1];
    memcpy(board_name, config.board_name, sizeof config.board_name);
    board_name[sizeof config.board_name] = '\0';
    add(100, 0, config.board_type, board_name, kIxxat, kVciLib, kIxxatDrv);
    return 0;
}

void probe_ixxat() {
    // Checks for the driver before loading anything of the vendor's: without that driver the
    // boards are not listed at all.
    if (!file_found(kIxxatDrv)) return;
    probe_library lib(kVciRegistry);
    const auto enumerate = lib.entry<xat_enum_fn>("XAT_EnumHwEntry");
    xat_get_config_fn get_config = lib.entry<xat_get_config_fn>("XAT_GetConfig");
    // Both entries are required. Passing a pointer to the local function pointer avoids converting
    // a function pointer to void * and back.
    if (enumerate && get_config) enumerate(ixxat_entry, &get_config);
}

void probe_analyzer() {
    if (!file_found(kAnalyzerDrv)) return;
    probe_library lib(kAnalyzerLib);
    const auto state = lib.entry<int32_t (*)(void)>("CAC_CtrPanelState");
    if (!state) return;
    // Only the answers 1 and 3 list the analyzer row; any other answer leaves it out.
    const int32_t s = state();
    if (s == 1 || s == 3) add(kAnalyzerRow);
}

// The PCAN-Basic probe over `lib`: PEAK's own library or the stand-in.
void probe_pcan_basic(const probe_library &lib) {
    using get_value_fn = uint32_t (*)(uint16_t, uint8_t, void *, uint32_t);
    const auto get_value = lib.entry<get_value_fn>("CAN_GetValue");
    // A library without this entry adds no rows, and the caller does not go on to another PCAN
    // library then.
    if (!get_value) return;
    for (const pcan_basic_channel &c : kPcanBasicChannels) {
        uint32_t condition = 0;
        // A channel whose query fails is skipped, and the remaining channels are still asked.
        if (get_value(c.handle, PCB_CHANNEL_CONDITION, &condition, sizeof condition) != PCB_OK)
            continue;
        // An occupied channel is in use but still installed, so it is listed like a free one.
        if (condition == PCB_CHANNEL_AVAILABLE || condition == PCB_CHANNEL_OCCUPIED)
            add(400, 0, c.board, c.name, kPeak, kPcanBasicLib, kPeakBasicDrv);
    }
}

void probe_pcan_light() {
    // No hardware is asked here: a row is listed when its library file exists. One file can stand
    // for several rows, so finding pcan_dng.dll alone lists four dongle variants.
    if (!file_found(kPeakLightDrv)) return;
    // Every row searches its file again, also a file of several rows.
    for (const board_row &row : kPcanLightInstalledRows)
        if (file_found(row.vendor_lib)) add(row);
}

xl_driver_config xl_config; // too large for the stack of every caller

void probe_vector() {
    if (!file_found(kVectorDrv)) return;
    probe_library lib(kXlLib);
    const auto open_driver = lib.entry<XLstatus (*)(void)>("xlOpenDriver");
    const auto get_config = lib.entry<XLstatus (*)(xl_driver_config *)>("xlGetDriverConfig");
    const auto close_driver = lib.entry<XLstatus (*)(void)>("xlCloseDriver");
    // All three entries must be there before the driver is opened, so that an opened driver can
    // also be closed.
    if (!open_driver || !get_config || !close_driver) return;
    if (open_driver() == XL_SUCCESS) {
        memset(&xl_config, 0, sizeof xl_config);
        if (get_config(&xl_config) == XL_SUCCESS) {
            uint32_t count = xl_config.channel_count;
            // The count comes from the driver; the limit keeps the loop inside the channel array.
            if (count > XL_CONFIG_MAX_CHANNELS) count = XL_CONFIG_MAX_CHANNELS;
            for (uint32_t i = 0; i < count; ++i) {
                const xl_channel_config &ch = xl_config.channel[i];
                // Skips channels that cannot do CAN and those with transceiver type 0. The others
                // are listed one row per channel, so a device with two such channels appears
                // twice.
                if (!(ch.channel_bus_capabilities & XL_BUS_CAP_CAN) || ch.transceiver_type == 0)
                    continue;
                // The extra byte guarantees a terminator even when the driver's name fills its
                // field.
                char name[sizeof ch.name + 1];
                memcpy(name, ch.name, sizeof ch.name);
                name[sizeof ch.name] = '\0';
                add(300, 0, ch.hw_type, name, kVector, kXlLib, kVectorDrv);
            }
        }
    }
    close_driver();
}

// SocketCAN rows: one per CAN network interface (link type 280 in the
// kernel's list of interfaces, $FERRULE_SYSFS_NET or /sys/class/net),
// ordered by kernel index, the board type; then the virtual bus, board
// type 0.  The driver is its own library, as for the gateways.
constexpr int kArphrdCan = 280;
constexpr const char *kVirtualBusName = "Virtual bus";

// The number in the small text file `dir`/`name`/`file`, or -1.
long read_number(const char *dir, const char *name, const char *file) {
    char path[PATH_MAX];
    // snprintf returns the length it would have needed, so a result of at least the buffer size
    // means a cut path, which could name a different file.
    if (snprintf(path, sizeof path, "%s/%s/%s", dir, name, file) >= int(sizeof path)) return -1;
    int err = 0;
    const int fd = plat_open_regular(path, &err);
    if (fd < 0) return -1;
    char text[32];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    // An empty file counts as a failure, like a read error.
    if (n <= 0) return -1;
    text[n] = '\0';
    char *end;
    const long v = strtol(text, &end, 10);
    // Accepts a number followed by a newline or the end of the text: "280\n" gives 280, while
    // "280x" or "\n" gives -1. A file that holds -1 looks like a failure, which does no harm to
    // callers that want positive numbers.
    return end != text && (*end == '\n' || *end == '\0') ? v : -1;
}

struct can_interface {
    // Kept as long because it is read that way; add_socketcan stores only values from 1 to
    // INT32_MAX, so the later cast to int32_t loses nothing.
    long index;
    char name[16 /* IFNAMSIZ */];
};

void add_socketcan() {
    const char *dir = getenv("FERRULE_SYSFS_NET");
    // An empty variable counts as unset.
    if (!dir || !*dir) dir = "/sys/class/net";
    can_interface found[CANOPEN_BOARD_MAX];
    size_t count = 0;
    if (DIR *d = opendir(dir)) {
        while (const dirent *e = readdir(d)) {
            // Leaves out ".", ".." and hidden entries, and names of 16 characters or more: cutting
            // one would yield the name of another interface or of none.
            if (e->d_name[0] == '.' || strlen(e->d_name) >= sizeof found[0].name) continue;
            if (read_number(dir, e->d_name, "type") != kArphrdCan) continue;
            const long index = read_number(dir, e->d_name, "ifindex");
            // Covers a failed read (-1) and keeps 0 free for the virtual bus, which is told apart
            // by that board type. Once the array is full, further interfaces are ignored.
            if (index <= 0 || index > INT32_MAX || count == CANOPEN_BOARD_MAX) continue;
            found[count].index = index;
            copy_text(found[count].name, sizeof found[count].name, e->d_name);
            ++count;
        }
        closedir(d);
    }
    // readdir promises no order, so sorting keeps the list the same from one fill to the next
    // while the interfaces stay the same.
    std::sort(found, found + count,
              [](const can_interface &a, const can_interface &b) { return a.index < b.index; });
    for (size_t i = 0; i < count; ++i)
        add(500, CANOPEN_SLOT_NONE, int32_t(found[i].index), found[i].name, kSocketCan,
            kSocketCanDrv, kSocketCanDrv);
    // Added even when the directory cannot be opened; only a full list leaves it out.
    add(500, CANOPEN_SLOT_NONE, 0, kVirtualBusName, kSocketCan, kSocketCanDrv, kSocketCanDrv);
}

// Remote buses (socketcand servers): the user's list in its file, and the
// buses heard in beacons.  Listening starts only when a caller asks
// (CANopenListenRemoteBuses); from then on the socket stays open, so that
// beacons wait in it between fills and a fill reads them without waiting.
constexpr int64_t kHeardForUs = 10 * 1000000; // beacons come every 2 to 3 s
// Upper limit in milliseconds for the wait that a caller of CANopenListenRemoteBuses may ask for.
constexpr int kListenMaxMs = 300;

struct heard_bus {
    std::string transport;
    int64_t when_us;
};
// Entries are never removed, only their times move on: a bus that falls silent stops being listed
// but keeps its place for when it returns.
std::vector<heard_bus> heard;
int beacon_fd = -1;
// Set at the first listen call whether or not a socket resulted, so a failed attempt is not
// repeated and a later change of the port variable has no effect.
bool beacon_tried = false;
char remote_error[512];

int64_t wall_us() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Microseconds: 5 s and 250,000,000 ns give 5,250,000. Beacon times are subtracted from this
    // value, so they must be in the same unit and from the same clock.
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The beacon port: $FERRULE_BEACON_PORT (0: do not listen), else 42000.
int beacon_port() {
    const char *text = getenv("FERRULE_BEACON_PORT");
    if (!text || !*text) return 42000;
    char *end;
    const long v = strtol(text, &end, 10);
    // Text that is not a whole number or lies outside the port range turns listening off instead
    // of falling back to 42000: "42000x" and "70000" both give 0.
    return *end == '\0' && v >= 0 && v <= 65535 ? int(v) : 0;
}

// Reads the beacons that came, waiting up to `wait_ms` for more; a bus
// heard for the first time is added to the file, so that its board type
// (its place there) stays the same from now on.
void read_heard(int wait_ms) {
    if (beacon_fd < 0) return;
    plat::read_beacons(beacon_fd, wait_ms, [](const std::string &bus, int64_t when) {
        for (heard_bus &h : heard) {
            if (h.transport == bus) {
                // Takes the later time, so a beacon handled out of order cannot make a bus look
                // older.
                h.when_us = std::max(h.when_us, when);
                return;
            }
        }
        // Checked before the file is touched, so a bus that this process cannot remember is not
        // written either.
        if (heard.size() >= plat::kRemoteBusMax) return;
        // A bus that could not be added is not remembered, so its next beacon tries again.
        if (plat::add_remote_bus(bus, true) < 0) return;
        heard.push_back({bus, when});
    });
}

bool heard_lately(const std::string &transport, int64_t now) {
    for (const heard_bus &h : heard)
        if (h.transport == transport && now - h.when_us < kHeardForUs) return true;
    return false;
}

void add_remote() {
    // Must come before the file is read: a bus heard just now is written to the file here and then
    // shows up in the same fill.
    read_heard(0);
    std::vector<plat::RemoteBus> list;
    if (!plat::read_remote_buses(list)) return;
    const int64_t now = wall_us();
    for (size_t k = 0; k < list.size(); ++k) {
        // Buses that the user entered are always listed; heard ones need a beacon within the last
        // 10 seconds. As the heard list starts empty, a bus heard in an earlier run stays hidden
        // until this process hears it too.
        if (list[k].heard && !heard_lately(list[k].transport, now)) continue;
        // The board type uses the place in the file, not in the output: with three buses and the
        // second silent, the rows get base + 0 and base + 2. Numbering only the listed rows would
        // make a board type change whenever a bus falls silent.
        add(500, CANOPEN_SLOT_NONE, plat::kRemoteBoardBase + int32_t(k),
            plat::remote_bus_name(list[k].transport).c_str(), kSocketCan, kSocketCanDrv,
            kSocketCanDrv);
    }
}

void probe_socketcan() {
    // Without the driver even the virtual bus is missing from the installed list, while the
    // supported list adds these rows without this check.
    if (!file_found(kSocketCanDrv)) return;
    add_socketcan();
    add_remote();
}

} // namespace

extern "C" {

// A positive order puts the gateways first, a negative one puts them last, and 0 leaves them out.
// The result is the number of rows, the first of which is selected.
int32_t CANopenListSupportedBoards(int32_t order) {
    start_fill();
    if (order > 0) add_all(kGatewayRows);
    add_all(kIxxatRows);
    add(kAnalyzerRow);
    // Lists the PCAN-Basic rows or the PCAN-Light rows, never both. The vendor library is opened
    // only if the file search fails, and the temporary closes it again as soon as the condition is
    // decided.
    if (file_found(kPcanBasicLib) || probe_library(pcb_open_vendor_library()))
        add_all(kPcanBasicRows);
    else add_all(kPcanLightRows);
    add_all(kVectorRows);
    if (order < 0) add_all(kGatewayRows);
    add_socketcan();
    add_remote();
    return finish_fill();
}

int32_t CANopenListInstalledBoards(int32_t order) {
    start_fill();
    if (order > 0) probe_gateways();
    probe_ixxat();
    probe_analyzer();
    // PEAK's own PCAN-Basic library first, then the stand-in.
    if (const probe_library peak(pcb_open_vendor_library()); peak) probe_pcan_basic(peak);
    else if (file_found(kPcanBasicLib)) probe_pcan_basic(probe_library(kPcanBasicLib));
    else probe_pcan_light();
    probe_vector();
    if (order < 0) probe_gateways();
    probe_socketcan();
    return finish_fill();
}

// Returns how many buses were heard in the last 10 seconds. It leaves the board list alone, so a
// list call must follow before those buses appear as rows.
int32_t CANopenListenRemoteBuses(int32_t wait_ms) {
    if (!beacon_tried) {
        beacon_tried = true;
        if (const int port = beacon_port(); port > 0)
            beacon_fd = plat::beacon_socket(uint16_t(port));
    }
    // Out-of-range waits are limited, not refused: -5 becomes 0 and 5000 becomes 300. Without a
    // socket read_heard returns at once, whatever the wait.
    read_heard(std::clamp<int32_t>(wait_ms, 0, kListenMaxMs));
    const int64_t now = wall_us();
    int32_t count = 0;
    for (const heard_bus &h : heard)
        if (now - h.when_us < kHeardForUs) ++count;
    return count;
}

// Returns the board type of the bus, not an index for CANopenSelectBoard; the bus becomes a row
// only at the next fill. On failure the result is -1 and CANopenGetRemoteBusError gives the
// reason.
int32_t CANopenAddRemoteBus(const char *text) {
    std::string why;
    const int k = text ? plat::add_remote_bus(text, false, &why) : -1;
    if (k < 0) {
        snprintf(remote_error, sizeof remote_error, "%s",
                 text ? why.c_str() : "expected socketcand:HOST[:PORT]/BUS");
        return -1;
    }
    remote_error[0] = '\0';
    return plat::kRemoteBoardBase + k;
}

// Empty after a successful add and before the first one. The text lies in a static buffer that the
// next CANopenAddRemoteBus changes.
const char *CANopenGetRemoteBusError(void) { return remote_error; }

int32_t CANopenNumberOfBoards(void) { return record_count; }

int32_t CANopenSelectBoard(int32_t index) {
    // An index out of range clears the selection instead of keeping the old one.
    selection = (index >= 0 && index < record_count) ? index : -1;
    return selection;
}

// Both texts must match exactly, and the first match wins and becomes the selection. No match
// clears the selection, but a null argument returns -1 and leaves it as it was.
int32_t CANopenSearchBoard(const char *name, const char *vendor) {
    if (!name || !vendor) return -1;
    for (int32_t i = 0; i < record_count; ++i) {
        if (strcmp(records[i].vendor, vendor) == 0 && strcmp(records[i].board_name, name) == 0) {
            selection = i;
            return i;
        }
    }
    selection = -1;
    return -1;
}

int32_t CANopenGetBoard(CANopenBoardInfo *record) {
    // A null record asks only for the selected index, or -1.
    if (!record) return selection;
    const board_record *r = selected();
    if (!r) {
        selection = -1;
        return -1;
    }
    record->library = r->library;
    record->board = r->board;
    // Cut to the caller's fields, whose sizes need not equal those of the internal record.
    copy_text(record->board_name, sizeof record->board_name, r->board_name);
    copy_text(record->vendor_name, sizeof record->vendor_name, r->vendor);
    return selection;
}

int16_t CANopenGetLibrary(void) {
    const board_record *r = selected();
    return r ? r->library : -1;
}

int16_t CANopenGetSlopType(void) {
    const board_record *r = selected();
    return r ? r->slot : -1;
}

// The analyzer row has board type -1 as well, so -1 alone does not prove that nothing is selected;
// CANopenGetLibrary gives 800 for that row and -1 without a selection.
int32_t CANopenGetBoardType(void) {
    const board_record *r = selected();
    return r ? r->board : -1;
}

const char *CANopenGetBoardName(void) {
    const board_record *r = selected();
    return r ? r->board_name : nullptr;
}

const char *CANopenGetVendorName(void) {
    const board_record *r = selected();
    return r ? r->vendor : nullptr;
}

const char *CANopenGetVendorHttp(void) {
    const board_record *r = selected();
    return r ? r->http : nullptr;
}

// For the gateways and SocketCAN this is the driver's own name, since their rows carry it in both
// fields.
const char *CANopenGetLibraryFileName(void) {
    const board_record *r = selected();
    return r ? r->vendor_lib : nullptr;
}

const char *CANopenGetLibraryList(void) {
    const board_record *r = selected();
    if (!r) return nullptr;
    // Equal names are given once: a SocketCAN row yields "socketcandrv", a PCAN-Basic row
    // "PCANBasic.dll, peakbasicdrv". The buffer is shared, so the next call overwrites the text
    // returned before.
    if (strcmp(r->vendor_lib, r->driver_lib) == 0)
        snprintf(library_list, sizeof library_list, "%s", r->vendor_lib);
    else snprintf(library_list, sizeof library_list, "%s, %s", r->vendor_lib, r->driver_lib);
    return library_list;
}

const char *CANboardGetVersion(void) { return "CANopenBoard 1.0 (ferrule board catalogue)"; }

const char *CANboardGetCopyright(void) {
    return "ferrule CANopen board catalogue. Copyright (c) the ferrule authors.";
}

} // extern "C"
