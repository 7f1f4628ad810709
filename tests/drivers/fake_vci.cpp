#include "tests/drivers/fake_vci.h"

#include <stdio.h>
#include <string.h>

static fake_vci state;

fake_vci &vci() { return state; }

// Assigning a fresh object restores the default results and empties both log and receive queue, so
// anything scripted earlier is lost.
void vci_reset() {
    state = fake_vci();
    state.config.board_no = 1;
    state.config.board_type = 10;
    snprintf(state.config.board_name, sizeof state.config.board_name, "USB-to-CAN");
    snprintf(state.config.info, sizeof state.config.info, "device 42");
}

// Length and flags share one byte, so three bytes with flags 0x80 give 0x83. At most 8 data bytes
// are copied, and the memset leaves the rest zero.
vci_can_obj fake_vci::object(int32_t id, std::vector<uint8_t> bytes, uint8_t flags,
                             uint8_t status) {
    vci_can_obj o;
    memset(&o, 0, sizeof o);
    o.id = id;
    o.len_flags = static_cast<uint8_t>(bytes.size() | flags);
    o.status = status;
    if (!bytes.empty()) memcpy(o.data, bytes.data(), bytes.size() > 8 ? 8 : bytes.size());
    return o;
}

static void log(const std::string &call) { state.calls.push_back(call); }
static std::string hex(unsigned long v) {
    char t[16];
    snprintf(t, sizeof t, "%lX", v);
    return t;
}

extern "C" {

int32_t XAT_SelectHardware(void *parent, xat_hw_config *config) {
    log(parent ? "dialog(parent)" : "dialog");
    // A cancelled or failed dialog leaves the caller's struct untouched.
    if (state.dialog > 0) *config = state.config;
    return state.dialog;
}
// The index is only logged, so with find at 0 every index yields the same key.
int32_t XAT_FindHwEntry(int32_t mode, int32_t *key, const int32_t *type, int32_t index,
                        int32_t reserved) {
    log("find(" + std::to_string(mode) + "," + std::to_string(*type) + "," + std::to_string(index) +
        "," + std::to_string(reserved) + ")");
    if (state.find == 0) *key = state.key;
    return state.find;
}
int32_t XAT_GetConfig(int32_t key, xat_hw_config *config) {
    log("config(" + std::to_string(key) + ")");
    if (state.get_config == 0) *config = state.config;
    return state.get_config;
}
int32_t XAT_EnumHwEntry(xat_enum_callback, void *) { return -1; }

// The info text is taken by its length, without relying on a terminator; the three callbacks
// collapse to "0" only when all are null.
int32_t VCI_PrepareBoard(int32_t type, int32_t no, const char *info, int32_t len, void *a, void *b,
                         void *c) {
    log("prepare(" + std::to_string(type) + "," + std::to_string(no) + "," +
        std::string(info, static_cast<size_t>(len)) + "," + (a || b || c ? "callbacks" : "0") +
        ")");
    return state.prepare;
}
int32_t VCI_CancelBoard(int16_t board) {
    log("cancel(" + std::to_string(board) + ")");
    return 0;
}
int32_t VCI_InitCan(int16_t board, uint8_t can, uint8_t bt0, uint8_t bt1, uint8_t mode) {
    log("init(" + std::to_string(board) + "," + std::to_string(can) + "," + hex(bt0) + "," +
        hex(bt1) + "," + std::to_string(mode) + ")");
    return state.init_can;
}
int32_t VCI_SetAcceptance(int16_t, uint8_t can, uint32_t code, uint32_t mask) {
    log("acceptance(" + std::to_string(can) + "," + hex(code) + "," + hex(mask) + ")");
    return 0;
}
// Hands out queue 5 for transmit and 6 for any other type; VCI_ReadQueue accepts only 6.
int32_t VCI_ConfigQueue(int16_t, uint8_t can, uint8_t type, uint16_t size, uint16_t limit,
                        uint16_t timeout, uint16_t resolution, uint16_t *queue) {
    log("queue(" + std::to_string(can) + "," + std::to_string(type) + "," + std::to_string(size) +
        "," + std::to_string(limit) + "," + std::to_string(timeout) + "," +
        std::to_string(resolution) + ")");
    *queue = static_cast<uint16_t>(type == VCI_QUEUE_TX ? 5 : 6);
    return 0;
}
int32_t VCI_AssignRxObjects(int16_t, uint16_t queue, uint8_t mode, int32_t id, int32_t mask) {
    // The cast stops a negative mask from being sign-extended where unsigned long has 64 bits: -1
    // logs as FFFFFFFF.
    log("assign(" + std::to_string(queue) + "," + std::to_string(mode) + "," + hex(id) + "," +
        hex(static_cast<uint32_t>(mask)) + ")");
    return 0;
}
int32_t VCI_StartCan(int16_t, uint8_t can) {
    log("start(" + std::to_string(can) + ")");
    return 0;
}
int32_t VCI_ResetCan(int16_t board, uint8_t can) {
    log("reset(" + std::to_string(board) + "," + std::to_string(can) + ")");
    return 0;
}
int32_t VCI_ReadCanStatus(int16_t, uint8_t, vci_can_status *status) {
    memset(status, 0xFF, sizeof *status); // contents the glue must ignore
    return state.read_status;
}
// The payload is not recorded, only its length.
int32_t VCI_TransmitObject(int16_t, uint16_t queue, int32_t id, uint8_t len, const uint8_t *) {
    log("transmit(" + std::to_string(queue) + "," + hex(id) + "," + std::to_string(len) + ")");
    return state.transmit;
}
int32_t VCI_RequestObject(int16_t, uint16_t queue, int32_t id, uint8_t len) {
    log("request(" + std::to_string(queue) + "," + hex(id) + "," + std::to_string(len) + ")");
    return state.transmit;
}
int32_t VCI_ReadQueue(int16_t, uint16_t queue, uint16_t count, vci_can_obj *objects) {
    if (queue != 6 || count != 1) return VCI_ERR_PARA;
    // A scripted error wins over waiting frames, which stay queued until it is cleared.
    if (state.read_error) return state.read_error;
    if (state.incoming.empty()) return 0;
    objects[0] = state.incoming.front();
    state.incoming.pop_front();
    return 1;
}
int32_t VCI_ReadBoardInfo(int16_t, vci_board_info *info) {
    if (state.board_info == 0) *info = state.info;
    return state.board_info;
}

} // extern "C"
