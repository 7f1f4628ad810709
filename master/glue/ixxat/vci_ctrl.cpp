// Hardware access of the CAN controller interface for IXXAT interfaces
// through the VCI V2 libraries: the board from the VCI registry or the
// selection dialog, CAN controller 0 with BT0/BT1 bit timing, one transmit
// and one receive queue, VCI result translation.
#include "master/glue/ixxat/vci_ctrl.h"
#include "master/can_ctrl.h"
#include "master/cop_api.h"
#include "platform/co_proto.h"
#include "platform/vendors/vci/vci2.h"

#include <stdio.h>
#include <string.h>

// The waiting entry exists only in ferrule's own library; elsewhere the
// reference stays null and waits fall back to short sleeps.
#pragma weak VCI_WaitQueue

namespace {

// Every entry of the ordinal table, bound when the library is loaded.
#define VCI_BIND(ordinal, library, name, role) reinterpret_cast<const void *>(&name),
// VCI_ORDINALS applies VCI_BIND to its rows; the macro uses the `name` argument alone and turns it
// into the address of that entry.
[[maybe_unused]] const void *const kBound[] = {VCI_ORDINALS(VCI_BIND)};
#undef VCI_BIND

// Results of the board look-up in can_open. They are returned as they stand, while negative
// results of VCI calls go through translate first.
constexpr int16_t kRegistryNotLocated = -124;
constexpr int16_t kDialogCancelled = -133;
constexpr int16_t kBoardNotFound = -134;
constexpr uint8_t kController = 0;

// BT0, BT1 by CiA index.
constexpr uint8_t kBitTiming[9][2] = {{0x00, 0x14}, {0x00, 0x16}, {0x00, 0x1C},
                                      {0x01, 0x1C}, {0x03, 0x1C}, {0x04, 0x1C},
                                      {0x09, 0x1C}, {0x18, 0x1C}, {0x31, 0x1C}};

// Means something only while can_open_flag is set: can_open assigns it from VCI_PrepareBoard, and
// can_close puts it back to 0.
int16_t board_handle;
int32_t registry_key;
// -1 while no board is open. After an open it holds the type from the registry or dialog
// configuration, which is not the `board` argument when that was -1.
int32_t board_type = -1;
// Both queue handles are filled in by VCI_ConfigQueue during can_start, so sending and fetching
// need a successful start first. can_close does not clear them.
uint16_t tx_queue;
uint16_t rx_queue;

// Two separate buffers, so a caller can hold the hardware and the software text at the same time.
// A second call of the same function overwrites its earlier text.
char hardware_text[256];
char software_text[256];

// Running means open with the CR bit clear. can_open sets that bit, so a freshly opened board
// counts as stopped until can_start clears it.
bool started() { return can_open_flag && !(can_status_byte & COP_STATUS_CR); }

int16_t translate(int32_t r) { return static_cast<int16_t>(r < -199 ? -199 : r - 100); }

// The board information, or false.
bool board_info(vci_board_info &info) {
    // The handle is 0 when nothing is open, so the flag decides here, not the handle value.
    if (!can_open_flag) return false;
    memset(&info, 0, sizeof info);
    if (VCI_ReadBoardInfo(board_handle, &info) < 0) return false;
    // Both strings are later printed with %s. The forced terminators bound that reading even if
    // the library filled the fields completely.
    info.board_name[sizeof info.board_name - 1] = '\0';
    info.serial[sizeof info.serial - 1] = '\0';
    return true;
}

} // namespace

extern "C" {

// can_open does not consult this table; it takes the board number directly. The last row supplies
// the -1 that makes can_open show the selection dialog.
const vci_board_entry vci_board[VCI_BOARD_COUNT] = {
    {50, "iPCI03"},        {14, "iPCI04"},
    {0, "iPCI165"},        {1, "iPCI320"},
    {5, "iPCI386"},        {6, "iPCI165 PCI"},
    {7, "iPCI320 PCI"},    {8, "PEP CP350"},
    {2, "CANdy"},          {11, "CANdy-Lite"},
    {3, "tinCAN"},         {18, "tinCAN161"},
    {10, "USB-to-CAN"},    {15, "USB-to-CAN compact"},
    {19, "USB-to-CAN II"}, {18, "CAN@net"},
    {17, "CANblue"},       {-1, "IXXAT Applet"},
};

// Written at the end of a successful can_start. A failed start, a stop or a close leaves the
// earlier value in place.
uint8_t vci_baudrate = 0xFF;

// Finds a board configuration by dialog or registry, prepares the board with it and then records
// the open state. A failure at any step returns before module state is touched, so the driver
// stays closed and can_open may be called again.
int16_t can_open(int32_t board, const void *param) {
    if (can_open_flag) return COP_ERR_OPEN;
    xat_hw_config config;
    memset(&config, 0, sizeof config);
    // Stays at this marker on the dialog path, where no look-up yields a key; registry_key then
    // holds -1, the same bits as a signed number.
    uint32_t key = VCI_NO_REGISTRY_KEY;
    if (board == -1) {
        const int32_t r = XAT_SelectHardware(nullptr, &config);
        // The dialog separates cancelling (0) from failing (negative), and the two get different
        // codes.
        if (r == 0) return kDialogCancelled;
        if (r < 0) return kRegistryNotLocated;
    } else {
        int32_t found = 0;
        if (XAT_FindHwEntry(1, &found, &board, 0, 0) != 0) return kBoardNotFound;
        if (XAT_GetConfig(found, &config) != 0) return kRegistryNotLocated;
        key = static_cast<uint32_t>(found);
    }
    // Terminated before use because strlen measures the text on the next call.
    config.info[sizeof config.info - 1] = '\0';
    const int32_t handle =
        VCI_PrepareBoard(config.board_type, config.board_no, config.info,
                         static_cast<int32_t>(strlen(config.info)), nullptr, nullptr, nullptr);
    if (handle < 0) return translate(handle);
    // The board parameter record is the caller's and read-only (it may be a
    // constant): the chosen board's type and key stay here, never written
    // back into it.
    (void)param;
    // The board is ready from here on. Message objects are reset before the flag is set, so none
    // from an earlier session carries over. CR is set because opening does not start the
    // controller.
    msg_reset_all();
    board_handle = static_cast<int16_t>(handle);
    registry_key = static_cast<int32_t>(key);
    board_type = config.board_type;
    can_status_byte = COP_STATUS_CR;
    can_open_flag = 1;
    return COP_OK;
}

// Succeeds also when nothing is open: the flag guards the two hardware calls, and the rest puts
// the variables back to their closed values. The controller is reset while the handle is still
// valid, then the board is given up.
int16_t can_close(void) {
    if (can_open_flag) {
        VCI_ResetCan(board_handle, kController);
        VCI_CancelBoard(board_handle);
    }
    board_type = -1;
    can_status_byte |= COP_STATUS_CR;
    registry_key = 0;
    board_handle = 0;
    can_open_flag = 0;
    return COP_OK;
}

// Sets up the controller in a chain where the first negative result skips the remaining steps. CR
// is cleared only after the whole chain worked, so after a failure started() is still false and
// can_start may be tried again.
int16_t can_start(uint8_t baudrate) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    if (started()) return COP_ERR_STARTED;
    // Must come before the table access below, which uses the index unchecked.
    if (baudrate > CO_BAUD_INDEX_MAX) return COP_ERR_BAUDRATE;
    const int16_t h = board_handle;
    int32_t r = VCI_InitCan(h, kController, kBitTiming[baudrate][0], kBitTiming[baudrate][1], 0);
    if (r >= 0) r = VCI_SetAcceptance(h, kController, 0, 0);
    if (r >= 0) r = VCI_ConfigQueue(h, kController, VCI_QUEUE_TX, 1024, 0, 0, 0, &tx_queue);
    // The receive queue has to exist before VCI_AssignRxObjects, which takes the handle stored
    // here. Starting the controller comes last, when the queues and the filter are in place.
    if (r >= 0) r = VCI_ConfigQueue(h, kController, VCI_QUEUE_RX, 8192, 0, 0, 100, &rx_queue);
    // Identifier 7FFh under mask 1FFFF800h: every standard identifier.
    if (r >= 0) r = VCI_AssignRxObjects(h, rx_queue, VCI_ACCEPT, 0x7FF, 0x1FFFF800);
    if (r >= 0) r = VCI_StartCan(h, kController);
    if (r < 0) return translate(r);
    vci_baudrate = baudrate;
    can_status_byte &= static_cast<uint8_t>(~COP_STATUS_CR);
    return COP_OK;
}

// Leaves the board open, so can_start can follow without another can_open. Stopping twice gives
// COP_OK again, without a second reset.
int16_t can_stop(void) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    if (started()) VCI_ResetCan(board_handle, kController);
    can_status_byte |= COP_STATUS_CR;
    return COP_OK;
}

// Either pointer may be null. When the query fails, neither output nor the status byte changes.
int16_t can_status(uint8_t *load, uint8_t *status) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    vci_can_status s;
    memset(&s, 0, sizeof s);
    const int32_t r = VCI_ReadCanStatus(board_handle, kController, &s);
    if (r < 0) return translate(r);
    // The status record is read but not used: bits 5 and 4 are cleared.
    can_status_byte &= static_cast<uint8_t>(~(COP_STATUS_WL | COP_STATUS_BE));
    if (status) *status = can_status_byte;
    if (load) *load = can_load_figure;
    return COP_OK;
}

int16_t can_send(int32_t identifier, int16_t length, const uint8_t *data, int remote) {
    // Clamped to the 0 to 8 bytes of a CAN frame: -3 becomes 0 and 12 becomes 8.
    const uint8_t len = static_cast<uint8_t>(length < 0 ? 0 : (length > 8 ? 8 : length));
    const int32_t r = remote ? VCI_RequestObject(board_handle, tx_queue, identifier, len)
                             : VCI_TransmitObject(board_handle, tx_queue, identifier, len, data);
    // Positive means accepted and 0 means no room in the queue, which callers see as CAN_SEND_FULL
    // and not as an error.
    if (r > 0) return 0;
    if (r == 0) return CAN_SEND_FULL;
    // The TP bit is set in addition to returning the error. can_status does not clear it, so it
    // stays visible in later queries.
    if (r == VCI_ERR_TX_TIMEOUT) can_status_byte |= COP_STATUS_TP;
    return translate(r);
}

// Takes at most one object per call: 1 with the event filled, 0 when the queue is empty,
// CAN_FETCH_ABORT on any failure. Unlike the other calls it does not pass on the translated VCI
// code.
int16_t can_fetch(can_event *event) {
    vci_can_obj obj;
    memset(&obj, 0, sizeof obj);
    const int32_t r = VCI_ReadQueue(board_handle, rx_queue, 1, &obj);
    if (r == 0) return 0;
    if (r < 0) return CAN_FETCH_ABORT;
    // Every object read: bit 1 cleared, bit 4 from the object's overrun flag.
    can_status_byte &= static_cast<uint8_t>(~(COP_STATUS_ML | COP_STATUS_BE));
    if (obj.status & VCI_OBJ_OVERRUN) can_status_byte |= COP_STATUS_BE;
    memset(event, 0, sizeof *event);
    // A remote frame is reported by kind alone; identifier, length and data stay zero from the
    // memset. The status bits above were already updated for it.
    if (obj.len_flags & VCI_OBJ_RTR) {
        event->kind = CAN_EVENT_OTHER;
        return 1;
    }
    event->kind = CAN_EVENT_DATA;
    event->identifier = obj.id;
    // The low four bits hold the length and the others are flags, so 48h would give 8.
    event->length = static_cast<int16_t>(obj.len_flags & 0x0F);
    memcpy(event->data, obj.data, sizeof event->data);
    return 1;
}

void can_wait(int64_t deadline) {
    const int64_t remaining_us = can_wait_remaining_us(deadline);
    if (remaining_us == 0) return;
    // The first operand tests whether the weak symbol was resolved; calling it unresolved would
    // jump to address null. The started() test keeps the wait off a queue that is not in
    // operation.
    if (VCI_WaitQueue && can_open_flag && started()) {
        if (VCI_WaitQueue(board_handle, rx_queue, remaining_us) >= 0) return;
    }
    can_wait_fallback(remaining_us);
}

// Null when no board is open or the query fails. The high byte is the major version and the low
// byte the minor one, both printed in decimal: 0203h gives 2.03 and 020Bh gives 2.11.
const char *can_hardware(void) {
    vci_board_info info;
    if (!board_info(info)) return nullptr;
    snprintf(hardware_text, sizeof hardware_text, "%s, S/N=%s, HW=%u.%02u", info.board_name,
             info.serial, unsigned(info.hw_version >> 8), unsigned(info.hw_version & 0xFF));
    return hardware_text;
}

// Same failure rule and version format as can_hardware, applied to three version words of the same
// record.
const char *can_software(void) {
    vci_board_info info;
    if (!board_info(info)) return nullptr;
    snprintf(software_text, sizeof software_text, "VCI V2, FW=%u.%02u, DD=%u.%02u, SW=%u.%02u",
             unsigned(info.fw_version >> 8), unsigned(info.fw_version & 0xFF),
             unsigned(info.dd_version >> 8), unsigned(info.dd_version & 0xFF),
             unsigned(info.sw_version >> 8), unsigned(info.sw_version & 0xFF));
    return software_text;
}

} // extern "C"
