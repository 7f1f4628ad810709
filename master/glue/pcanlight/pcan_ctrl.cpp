// Hardware access of the CAN controller interface for PEAK interfaces
// through the PCAN-Light board libraries: the board's library is loaded at
// open time and its CAN_ or CAN2_ functions bound by name.  Bit timing,
// status words and their translation are the PCAN-Basic glue's
// (pcan_words); the stop is a re-initialisation.
#include "master/glue/pcanlight/pcan_ctrl.h"
#include "master/can_ctrl.h"
#include "master/cop_api.h"
#include "platform/co_proto.h"
#include "platform/dynlib.h"
#include "platform/vendors/pcanlight/pcanlight.h"

#include <stdio.h>
#include <string.h>

namespace {

// One row of the table can_open searches. The flags steer later calls too: second picks the name
// prefix in bind, while pnp selects the signature of the init call and makes can_start reset the
// client.
struct board_info {
    int32_t board;
    const char *library; // as the maker names it; the platform maps the name
    bool second;         // CAN2_ entries
    bool pnp;            // plug and play: no parameter record
};

// The named boards (same order as pcan_board), then the dongle kinds that
// only the catalogue names.
constexpr board_info kBoards[] = {
    {0x00001, "PCAN_ISA.DLL", false, false}, {0x00005, "PCAN_DNG.DLL", false, false},
    {0x00006, "PCAN_DNG.DLL", false, false}, {0x00009, "PCAN_ISA.DLL", false, false},
    {0x20009, "PCAN_2ISA.DLL", true, false}, {0x1000A, "PCAN_PCI.DLL", false, true},
    {0x2000A, "PCAN_2PCI.DLL", true, true},  {0x1000B, "PCAN_PCC.DLL", false, true},
    {0x2000B, "PCAN_2PCC.DLL", true, true},  {0x10000, "PCAN_USB.DLL", false, true},
    {0x00002, "PCAN_DNG.DLL", false, false}, {0x00003, "PCAN_DNG.DLL", false, false},
    {0x00007, "PCAN_DNP.DLL", false, false}, {0x00008, "PCAN_DNP.DLL", false, false},
};

// board, library and fn are valid together: can_open fills them, and can_close or a failed binding
// clears all three so that no pointer into an unloaded library remains.
const board_info *board;
uint32_t ioport;
uint16_t interrupt;
void *library;

// The seven functions, bound in this order, and the optional wait.
struct functions {
    // Untyped because the entry has two signatures; initialise casts it to the one that board->pnp
    // calls for.
    void *init;
    pcl_void_fn close;
    pcl_void_fn status;
    pcl_msg_fn write;
    pcl_msg_fn read;
    pcl_version_fn version_info;
    pcl_void_fn reset_client;
    pcl_wait_fn wait;
} fn;
// The order must match the slots array in can_open, which pairs names and pointers by index.
constexpr const char *kNames[] = {"Init", "Close",       "Status",     "Write",
                                  "Read", "VersionInfo", "ResetClient"};

char hardware_text[PCL_VERSION_SIZE];
char software_text[PCL_VERSION_SIZE + 1];

// COP_STATUS_CR marks a stopped controller, so a board that is open but not yet started gives
// false.
bool started() { return can_open_flag && !(can_status_byte & COP_STATUS_CR); }

int16_t translate(uint32_t word) { return pcan_translate_word(word, 0); }

// Needs board and library set. "Status" becomes CAN2_Status for board 0x2000A and CAN_Status for
// 0x1000A.
void *bind(const char *name) {
    char full[32];
    snprintf(full, sizeof full, "%s%s", board->second ? "CAN2_" : "CAN_", name);
    return plat_lib_symbol(library, full, nullptr);
}

// The index goes straight into pcan_bit_timing, so callers check its range first. can_start uses
// this to go on the bus, can_stop to leave it.
uint32_t initialise(uint8_t baudrate) {
    const uint16_t btr = pcan_bit_timing[baudrate];
    if (board->pnp) return reinterpret_cast<pcl_init_pnp_fn>(fn.init)(btr, 0);
    // The low byte is the hardware type; the channel part above it is dropped, so 0x20009 gives 9,
    // the same type as 0x00009.
    const int hwtype = board->board & 0xFF;
    return reinterpret_cast<pcl_init_fn>(fn.init)(btr, 0, hwtype, ioport, interrupt);
}

// The version text, or false.
bool version_text(char (&text)[PCL_VERSION_SIZE]) {
    if (!can_open_flag) return false;
    memset(text, 0, sizeof text);
    if (fn.version_info(text) != PCB_OK) return false;
    // Ends the text even when the library fills the whole buffer, so the string searches in
    // can_hardware and can_software stay inside it.
    text[sizeof text - 1] = '\0';
    return true;
}

} // namespace

extern "C" {

const pcan_board_entry pcan_board[PCAN_LIGHT_BOARD_COUNT] = {
    {0x00001, "PCAN-ISA"},
    {0x00005, "PCAN-Dongle (SJA)"},
    {0x00006, "PCAN-Dongle (SJA/EPP)"},
    {0x00009, "PCAN-ISA (SJA)"},
    {0x20009, "PCAN-ISA (SJA/2nd channel)"},
    {0x1000A, "PCAN-PCI"},
    {0x2000A, "PCAN-PCI (2nd channel)"},
    {0x1000B, "PCAN-PC Card"},
    {0x2000B, "PCAN-PC Card (2nd channel)"},
    {0x10000, "PCAN-USB"},
};

uint8_t pcan_baudrate = 0xFF;

// Finds the board, loads its library, binds the entries and only then sets can_open_flag, so a
// failure at any step leaves the glue closed and the call can be repeated. The controller stays
// stopped until can_start.
int16_t can_open(int32_t type, const void *param) {
    if (can_open_flag) return COP_ERR_OPEN;
    const board_info *found = nullptr;
    for (const board_info &b : kBoards)
        if (b.board == type) found = &b;
    if (!found) return PCAN_ERR_BOARD;
    uint32_t port = 0;
    uint16_t irq = 0;
    if (!found->pnp) {
        if (!param) return COP_ERR_NULL;
        // The record holds two 32-bit values, port then interrupt, and is copied because param
        // need not be aligned. Only the low 16 bits of the second count: 0x00010005 gives
        // interrupt 5.
        uint32_t values[2];
        memcpy(values, param, sizeof values);
        port = values[0];
        irq = static_cast<uint16_t>(values[1] & 0xFFFF);
    }
    library = plat_lib_open(found->library, reinterpret_cast<const void *>(&can_open), nullptr);
    if (!library) return PCAN_ERR_BOARD;
    // Must be set before the loop, since bind reads it to choose the prefix.
    board = found;
    void **slots[] = {&fn.init,
                      reinterpret_cast<void **>(&fn.close),
                      reinterpret_cast<void **>(&fn.status),
                      reinterpret_cast<void **>(&fn.write),
                      reinterpret_cast<void **>(&fn.read),
                      reinterpret_cast<void **>(&fn.version_info),
                      reinterpret_cast<void **>(&fn.reset_client)};
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        *slots[i] = bind(kNames[i]);
        // All seven entries are required. One missing name undoes the load and clears the pointers
        // already bound.
        if (!*slots[i]) {
            plat_lib_close(library);
            library = nullptr;
            board = nullptr;
            fn = functions();
            return PCAN_ERR_OTHER;
        }
    }
    // A null result is no failure here; can_wait then uses its fallback.
    fn.wait = reinterpret_cast<pcl_wait_fn>(bind("WaitForMessage"));
    ioport = port;
    interrupt = irq;
    msg_reset_all();
    can_status_byte = COP_STATUS_CR;
    can_open_flag = 1;
    return COP_OK;
}

// The library's own close runs before the unload, because its code lives in that library. The
// resets below also run when nothing is open, so a repeated close still returns COP_OK.
int16_t can_close(void) {
    if (can_open_flag) {
        fn.close();
        plat_lib_close(library);
    }
    library = nullptr;
    board = nullptr;
    fn = functions();
    ioport = 0;
    interrupt = 0;
    can_open_flag = 0;
    can_status_byte |= COP_STATUS_CR;
    return COP_OK;
}

int16_t can_start(uint8_t baudrate) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    if (started()) return COP_ERR_STARTED;
    // Index 1 has no use on these boards and is refused like an index past the table.
    if (baudrate > CO_BAUD_INDEX_MAX || baudrate == 1) return COP_ERR_BAUDRATE;
    uint32_t word = initialise(baudrate);
    // Plug and play boards need a client reset after a successful init. Its word replaces the init
    // word, so one translation covers a failure of either step.
    if (word == PCB_OK && board->pnp) word = fn.reset_client();
    const int16_t r = translate(word);
    // On failure COP_STATUS_CR stays set and pcan_baudrate keeps the index of the last successful
    // start.
    if (r != 0) return r;
    pcan_baudrate = baudrate;
    can_status_byte &= static_cast<uint8_t>(~COP_STATUS_CR);
    return COP_OK;
}

int16_t can_stop(void) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    if (started()) {
        // pcan_baudrate is exported as writable data, so it is checked again before it indexes the
        // timing table.
        if (pcan_baudrate > CO_BAUD_INDEX_MAX || pcan_baudrate == 1) return COP_ERR_BAUDRATE;
        initialise(pcan_baudrate); // initialising again takes the board off the bus
    }
    can_status_byte |= COP_STATUS_CR;
    return COP_OK;
}

int16_t can_status(uint8_t *load, uint8_t *status) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    return pcan_status_result(fn.status(), 0, load, status);
}

int16_t can_send(int32_t identifier, int16_t length, const uint8_t *data, int remote) {
    pcb_msg msg;
    pcan_msg_from_frame(&msg, identifier, length, data, remote);
    return pcan_send_result(fn.write(&msg), 0);
}

int16_t can_fetch(can_event *event) {
    pcb_msg msg;
    memset(&msg, 0, sizeof msg);
    return pcan_fetch_result(fn.read(&msg), &msg, event, 0);
}

void can_wait(int64_t deadline) {
    const int64_t remaining_us = can_wait_remaining_us(deadline);
    if (remaining_us == 0) return;
    if (can_open_flag && fn.wait) {
        const uint32_t word = fn.wait(remaining_us);
        // An empty queue also ends the wait normally. Other words go on to the fallback, so an
        // error does not make the wait return at once.
        if (word == PCB_OK || word == PCB_QRCVEMPTY) return;
    }
    can_wait_fallback(remaining_us);
}

const char *can_hardware(void) {
    char text[PCL_VERSION_SIZE];
    if (!version_text(text)) return nullptr;
    // Only the first line of the version text names the hardware.
    if (char *lf = strchr(text, '\n')) *lf = '\0';
    snprintf(hardware_text, sizeof hardware_text, "%s", text);
    return hardware_text;
}

const char *can_software(void) {
    char text[PCL_VERSION_SIZE];
    if (!version_text(text)) return nullptr;
    // From the last space on, the space becoming "V": "... 2.49" -> "V2.49".
    const char *space = strrchr(text, ' ');
    // The "V" takes the place of the space, so the result is no longer than the part of the text
    // it replaces. Text without a space is passed on whole.
    if (space) snprintf(software_text, sizeof software_text, "V%s", space + 1);
    else snprintf(software_text, sizeof software_text, "%s", text);
    return software_text;
}

} // extern "C"
