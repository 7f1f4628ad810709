// Hardware access of the CAN controller interface for PEAK interfaces
// through the PCAN-Basic library: board types to channel handles, CiA
// baud-rate indexes to BTR0/BTR1 words, frames, status words and error
// translation.  The library is PEAK's own when it is installed
// (pcan_vendor_lib.h), else ferrule's stand-in that the driver links.
#include "master/glue/pcan/pcan_ctrl.h"
#include "master/glue/pcan/pcan_words.h"
#include "master/can_ctrl.h"
#include "master/cop_api.h"
#include "platform/co_proto.h"
#include "platform/dynlib.h"
#include "platform/vendors/pcanbasic/PCANBasic.h"
#include "platform/vendors/pcanbasic/pcan_vendor_lib.h"

#include <stdio.h>
#include <string.h>

#include <type_traits>

// The waiting entry exists only in ferrule's own library; elsewhere the
// reference stays null and waits fall back to short sleeps.
#pragma weak CAN_WaitForMessage

namespace {

struct board_info {
    uint8_t channel;
    uint8_t hwtype;
    bool needs_param;
};

// Same order as pcan_board.
constexpr board_info kBoardInfo[PCAN_BOARD_COUNT] = {
    {0x21, 1, true},  {0x31, 5, true},  {0x31, 6, true},  {0x21, 9, true},
    {0x22, 9, true},  {0x41, 0, false}, {0x42, 0, false}, {0x61, 0, false},
    {0x62, 0, false}, {0x51, 0, false}, {0x52, 0, false},
};

uint8_t channel;
uint8_t hwtype;
uint32_t ioport;
uint16_t interrupt;
bool reset_flag;

char hardware_text[256];
char software_text[256];

// The PCAN-Basic entries in use, in the order they are bound; `wait` is
// optional.
struct entries {
    decltype(&CAN_Initialize) initialize;
    decltype(&CAN_Uninitialize) uninitialize;
    decltype(&CAN_Reset) reset;
    decltype(&CAN_GetStatus) get_status;
    decltype(&CAN_Read) read;
    decltype(&CAN_Write) write;
    decltype(&CAN_GetValue) get_value;
    decltype(&CAN_WaitForMessage) wait;
};

entries standin_entries() {
    return {CAN_Initialize, CAN_Uninitialize, CAN_Reset,    CAN_GetStatus,
            CAN_Read,       CAN_Write,        CAN_GetValue, CAN_WaitForMessage};
}

entries api = standin_entries();
void *vendor_lib; // PEAK's library while a channel is open through it

// Binds PEAK's library when it is installed, else the stand-in: 0, or
// PCAN_ERR_OTHER when PEAK's library lacks an entry (it is unloaded again).
int16_t bind_library() {
    api = standin_entries();
    void *lib = pcb_open_vendor_library();
    if (!lib) return COP_OK;
    entries e{};
    int err = 0;
    const auto bind = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
            plat_lib_symbol(lib, name, &err));
        return fn != nullptr;
    };
    if (!bind(e.initialize, "CAN_Initialize") || !bind(e.uninitialize, "CAN_Uninitialize") ||
        !bind(e.reset, "CAN_Reset") || !bind(e.get_status, "CAN_GetStatus") ||
        !bind(e.read, "CAN_Read") || !bind(e.write, "CAN_Write") ||
        !bind(e.get_value, "CAN_GetValue")) {
        plat_lib_close(lib);
        return PCAN_ERR_OTHER;
    }
    bind(e.wait, "CAN_WaitForMessage");
    api = e;
    vendor_lib = lib;
    return COP_OK;
}

void unbind_library() {
    if (vendor_lib) plat_lib_close(vendor_lib);
    vendor_lib = nullptr;
    api = standin_entries();
}

bool started() { return can_open_flag && !(can_status_byte & COP_STATUS_CR); }

uint32_t initialise(uint8_t baudrate) {
    return api.initialize(channel, pcan_bit_timing[baudrate], hwtype, ioport, interrupt);
}

} // namespace

extern "C" {

const pcan_board_entry pcan_board[PCAN_BOARD_COUNT] = {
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
    {0x20000, "PCAN-USB (2nd channel)"},
};

uint8_t pcan_baudrate = 0xFF;

int16_t pcan_translate(uint32_t word) { return pcan_translate_word(word, 1); }

int16_t can_open(int32_t board, const void *param) {
    if (can_open_flag) return COP_ERR_OPEN;
    int found = -1;
    for (int i = 0; i < PCAN_BOARD_COUNT; ++i)
        if (pcan_board[i].board == board) {
            found = i;
            break;
        }
    if (found < 0) return PCAN_ERR_BOARD;
    const board_info &info = kBoardInfo[found];
    if (info.needs_param) {
        if (!param) return COP_ERR_NULL;
        uint32_t values[2];
        memcpy(values, param, sizeof values);
        hwtype = info.hwtype;
        ioport = values[0];
        interrupt = static_cast<uint16_t>(values[1] & 0xFFFF);
    } else {
        hwtype = 0;
        ioport = 0;
        interrupt = 0;
    }
    const int16_t bound = bind_library();
    if (bound != COP_OK) return bound;
    channel = info.channel;
    reset_flag = false;
    msg_reset_all();
    can_status_byte = COP_STATUS_CR;
    can_open_flag = 1;
    return COP_OK;
}

int16_t can_close(void) {
    if (can_open_flag && channel) api.uninitialize(channel);
    unbind_library();
    channel = 0;
    hwtype = 0;
    ioport = 0;
    interrupt = 0;
    can_open_flag = 0;
    reset_flag = false;
    can_status_byte |= COP_STATUS_CR;
    return COP_OK;
}

int16_t can_start(uint8_t baudrate) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    if (started()) return COP_ERR_STARTED;
    if (baudrate > CO_BAUD_INDEX_MAX || baudrate == 1) return COP_ERR_BAUDRATE;
    if (!reset_flag || baudrate != pcan_baudrate) {
        if (reset_flag) api.uninitialize(channel);
        // From here on the channel is not known to be initialised, so a
        // failed initialisation must not be skipped by the next start.
        reset_flag = false;
        const int16_t r = pcan_translate(initialise(baudrate));
        if (r != COP_OK) return r;
    }
    pcan_baudrate = baudrate;
    reset_flag = false;
    can_status_byte &= static_cast<uint8_t>(~COP_STATUS_CR);
    return COP_OK;
}

int16_t can_stop(void) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    if (started()) reset_flag = (api.reset(channel) == PCB_OK);
    can_status_byte |= COP_STATUS_CR;
    return COP_OK;
}

int16_t can_status(uint8_t *load, uint8_t *status) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    return pcan_status_result(api.get_status(channel), 1, load, status);
}

int16_t can_send(int32_t identifier, int16_t length, const uint8_t *data, int remote) {
    pcb_msg msg;
    pcan_msg_from_frame(&msg, identifier, length, data, remote);
    return pcan_send_result(api.write(channel, &msg), 1);
}

int16_t can_fetch(can_event *event) {
    pcb_msg msg;
    memset(&msg, 0, sizeof msg);
    // No time stamp asked: the library's time base is its own, so the core
    // stamps the frame when it fetches it.
    return pcan_fetch_result(api.read(channel, &msg, nullptr), &msg, event, 1);
}

void can_wait(int64_t deadline) {
    const int64_t remaining_us = can_wait_remaining_us(deadline);
    if (remaining_us == 0) return;
    if (api.wait && can_open_flag && channel) {
        const uint32_t word = api.wait(channel, remaining_us);
        if (word == PCB_OK || word == PCB_QRCVEMPTY) return;
    }
    can_wait_fallback(remaining_us);
}

const char *can_hardware(void) {
    if (!can_open_flag) return nullptr;
    char text[256];
    memset(text, 0, sizeof text);
    if (api.get_value(channel, PCB_CHANNEL_VERSION, text, sizeof text) != PCB_OK) return nullptr;
    text[sizeof text - 1] = '\0';
    if (char *lf = strchr(text, '\n')) *lf = '\0';
    if (channel >= 0x51 && channel <= 0x58) {
        uint32_t number = 0;
        if (api.get_value(channel, PCB_DEVICE_NUMBER, &number, sizeof number) != PCB_OK)
            return nullptr;
        snprintf(hardware_text, sizeof hardware_text, "%.230s (Device %02lXh)", text,
                 static_cast<unsigned long>(number));
    } else {
        snprintf(hardware_text, sizeof hardware_text, "%s", text);
    }
    return hardware_text;
}

const char *can_software(void) {
    if (!can_open_flag) return nullptr;
    static const char prefix[] = "PCANBasic ";
    char version[246];
    memset(version, 0, sizeof version);
    if (api.get_value(channel, PCB_API_VERSION, version, sizeof version) != PCB_OK) return nullptr;
    version[sizeof version - 1] = '\0';
    snprintf(software_text, sizeof software_text, "%s%s", prefix, version);
    return software_text;
}

} // extern "C"
