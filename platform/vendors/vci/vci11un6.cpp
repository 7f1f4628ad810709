// ferrule's VCI V2 driver library.  A board prepared from a registry entry
// (vci_registry.h) is one participant on the entry's CAN transport with one
// CAN controller.  The receive queue is the transport's own: objects are
// read from it while the controller runs and the queue has the standard
// identifiers assigned; frames the participant lost set the overrun flag
// of the next object read.  The BT0/BT1 bit timing becomes the
// participant's bit rate on the transport.  No threads; one caller at a time.
#include "platform/text.h"
#include "platform/vendors/vci/vci2.h"
#include "platform/can_transport.h"
#include "platform/vendors/common/bit_timing.h"
#include "platform/vendors/vci/vci_registry.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace {

// A static table of board slots is the state the exported calls share. VCI_PrepareBoard turns a
// registry entry into a slot with an open transport, and the slot's index is the handle the other
// calls look up. The caller then runs VCI_InitCan, which clears the queues and so must precede
// VCI_ConfigQueue, then VCI_AssignRxObjects for receiving, then VCI_StartCan. Sending hands a
// frame straight to the transport, and VCI_ReadQueue filters what the transport holds.
// VCI_CancelBoard closes the transport and frees the slot.
constexpr int kMaxBoards = 4;
constexpr int kMaxQueues = 4;

// A queue holds no frames; it is a direction plus, for receiving, one identifier filter. Until
// `assigned` is set nothing matches it.
struct queue_state {
    bool used = false;
    uint8_t type = 0;
    bool assigned = false;
    int32_t id = 0, mask = 0;
};

struct board_state {
    bool used = false;
    vci_standin::entry entry;
    fcan_port *transport = nullptr;
    bool initialised = false, running = false, overrun = false;
    uint8_t bt0 = 0, bt1 = 0;
    uint32_t acc_code = 0, acc_mask = 0;
    queue_state queues[kMaxQueues];
};

board_state boards[kMaxBoards];

// Turns a handle into its slot. Negative values, such as an error code passed on as a handle, and
// slots not in use give null, which callers report as VCI_ERR_PARA.
board_state *find(int16_t board) {
    if (board < 0 || board >= kMaxBoards || !boards[board].used) return nullptr;
    return &boards[board];
}

// The type must match too, so a transmit handle cannot be read from, nor a receive handle written
// to.
queue_state *find_queue(board_state &b, uint16_t queue, uint8_t type) {
    if (queue >= kMaxQueues || !b.queues[queue].used || b.queues[queue].type != type)
        return nullptr;
    return &b.queues[queue];
}

// Empties the transport and drops its overrun result, so that neither frames nor losses from a
// stopped period show up in later reads.
void drain(board_state &b) {
    fcan_frame f;
    while (fcan_recv(b.transport, &f) > 0) {}
    fcan_overrun(b.transport);
    b.overrun = false;
}

// A mask bit of 1 means the identifier bit must match. With id 0x181 and mask 0x7F0, frame 0x185
// differs by 0x004, which the mask removes, so it passes; 0x191 differs by 0x010 and fails. The
// board-wide acceptance filter must pass as well; its initial mask of 0 lets everything through.
bool accepted(const board_state &b, const queue_state &q, const fcan_frame &f) {
    // Only standard identifiers are ever assigned to a queue here.
    if (!q.assigned || (f.flags & FCAN_FLAG_EFF)) return false;
    const uint32_t id = f.id;
    if (((id ^ static_cast<uint32_t>(q.id)) & static_cast<uint32_t>(q.mask)) != 0) return false;
    return ((id ^ b.acc_code) & b.acc_mask & 0x7FF) == 0;
}

int32_t send(int16_t board, uint16_t queue, int32_t id, uint8_t len, const uint8_t *data,
             bool remote) {
    board_state *b = find(board);
    if (!b) return VCI_ERR_PARA;
    if (!find_queue(*b, queue, VCI_QUEUE_TX) || id < 0 || id > 0x7FF || len > 8)
        return VCI_ERR_PARA;
    // Parameter errors are reported before this state check, so a bad call gives VCI_ERR_PARA even
    // on a stopped controller.
    if (!b->running) return VCI_ERR_HWSW;
    fcan_frame f;
    memset(&f, 0, sizeof f);
    f.id = static_cast<uint32_t>(id);
    f.len = len;
    // A remote frame keeps its requested length but carries no data. A data frame with null `data`
    // goes out with zero bytes from the memset.
    if (remote) f.flags = FCAN_FLAG_RTR;
    else if (data) memcpy(f.data, data, len);
    const int r = fcan_send(b->transport, &f);
    if (r == 0) return 1;
    if (r == -EAGAIN || r == -ENOBUFS) return 0; // transmit queue full
    return VCI_ERR_HWSW;
}

} // namespace

extern "C" {

int32_t VCI_PrepareBoard(int32_t board_type, int32_t board_no, const char *info, int32_t info_len,
                         void *int_callback, void *rx_callback, void *exc_callback) {
    if (int_callback || rx_callback || exc_callback) return VCI_ERR_SUPP;
    int32_t key = 0;
    if (!vci_standin::key_of_info(info, info_len, key)) return VCI_ERR_PARA;
    const vci_standin::entry *found = nullptr;
    // `found` points into this vector, so the vector has to live until the entry has been copied
    // into the slot.
    const std::vector<vci_standin::entry> registry = vci_standin::read_registry();
    for (const vci_standin::entry &e : registry)
        if (e.key == key) found = &e;
    if (!found) return VCI_ERR_HWSW; // no such hardware
    if (found->config.board_type != board_type || found->config.board_no != board_no)
        return VCI_ERR_PARA;
    int slot = -1;
    // The scan goes on after a free slot is found: with slot 0 free and the key open in slot 1,
    // the call must still fail with VCI_ERR_RES.
    for (int i = 0; i < kMaxBoards; ++i) {
        if (boards[i].used && boards[i].entry.key == key) return VCI_ERR_RES; // in use
        if (!boards[i].used && slot < 0) slot = i;
    }
    if (slot < 0) return VCI_ERR_RES;
    int err = 0;
    // The transport is opened before the slot is touched, so a failed open leaves the slot free.
    fcan_port *port =
        fcan_open(found->transport.empty() ? nullptr : found->transport.c_str(), &err);
    if (!port) return VCI_ERR_HWSW;
    board_state &b = boards[slot];
    b = board_state();
    b.used = true;
    b.entry = *found;
    b.transport = port;
    return slot;
}

int32_t VCI_CancelBoard(int16_t board) {
    board_state *b = find(board);
    if (!b) return VCI_ERR_PARA;
    fcan_close(b->transport);
    *b = board_state();
    return 0;
}

// Leaves the controller stopped and forgets its queues. Queue handles given out earlier become
// invalid and have to be configured again before use.
int32_t VCI_InitCan(int16_t board, uint8_t can, uint8_t bt0, uint8_t bt1, uint8_t mode) {
    board_state *b = find(board);
    if (!b || can != 0 || mode != 0) return VCI_ERR_PARA;
    b->running = false;
    b->initialised = true;
    b->bt0 = bt0;
    b->bt1 = bt1;
    fcan_set_bitrate(b->transport, standin::sja1000_bitrate(bt0, bt1));
    for (queue_state &q : b->queues) q = queue_state();
    return 0;
}

int32_t VCI_SetAcceptance(int16_t board, uint8_t can, uint32_t code, uint32_t mask) {
    board_state *b = find(board);
    if (!b || can != 0) return VCI_ERR_PARA;
    if (!b->initialised) return VCI_ERR_HWSW;
    b->acc_code = code & 0x7FF;
    b->acc_mask = mask & 0x7FF;
    return 0;
}

// Hands out the first free index as the queue handle. Transmit and receive queues share the same
// four places, which are freed by VCI_InitCan or VCI_CancelBoard. `size` is only checked for being
// non-zero, since frames wait in the transport.
int32_t VCI_ConfigQueue(int16_t board, uint8_t can, uint8_t queue_type, uint16_t size,
                        uint16_t limit, uint16_t timeout, uint16_t ts_resolution, uint16_t *queue) {
    (void)limit;
    (void)timeout;
    (void)ts_resolution;
    board_state *b = find(board);
    if (!b || can != 0 || !queue || size == 0 ||
        (queue_type != VCI_QUEUE_TX && queue_type != VCI_QUEUE_RX))
        return VCI_ERR_PARA;
    if (!b->initialised) return VCI_ERR_HWSW;
    for (uint16_t i = 0; i < kMaxQueues; ++i)
        if (!b->queues[i].used) {
            b->queues[i] = queue_state();
            b->queues[i].used = true;
            b->queues[i].type = queue_type;
            *queue = i;
            return 0;
        }
    return VCI_ERR_RES;
}

int32_t VCI_AssignRxObjects(int16_t board, uint16_t queue, uint8_t mode, int32_t id, int32_t mask) {
    board_state *b = find(board);
    if (!b || mode != VCI_ACCEPT) return VCI_ERR_PARA;
    queue_state *q = find_queue(*b, queue, VCI_QUEUE_RX);
    if (!q) return VCI_ERR_PARA;
    // There is one filter per queue, so a second call replaces the first instead of adding to it.
    q->assigned = true;
    q->id = id;
    q->mask = mask;
    return 0;
}

int32_t VCI_StartCan(int16_t board, uint8_t can) {
    board_state *b = find(board);
    if (!b || can != 0) return VCI_ERR_PARA;
    if (!b->initialised) return VCI_ERR_HWSW;
    // Only the change from stopped to running discards waiting frames; starting a running
    // controller again loses nothing.
    if (!b->running) drain(*b);
    b->running = true;
    return 0;
}

int32_t VCI_ResetCan(int16_t board, uint8_t can) {
    board_state *b = find(board);
    if (!b || can != 0) return VCI_ERR_PARA;
    // The queues and filters stay, so VCI_StartCan can follow without another VCI_InitCan.
    b->running = false;
    return 0;
}

int32_t VCI_ReadCanStatus(int16_t board, uint8_t can, vci_can_status *status) {
    board_state *b = find(board);
    if (!b || can != 0 || !status) return VCI_ERR_PARA;
    memset(status, 0, sizeof *status);
    // A stopped controller is reported through the bus-off bit.
    status->can_state = b->running ? 0 : 0x80;
    return 0;
}

int32_t VCI_TransmitObject(int16_t board, uint16_t queue, int32_t id, uint8_t len,
                           const uint8_t *data) {
    return send(board, queue, id, len, data, false);
}

int32_t VCI_RequestObject(int16_t board, uint16_t queue, int32_t id, uint8_t len) {
    return send(board, queue, id, len, nullptr, true);
}

int32_t VCI_ReadQueue(int16_t board, uint16_t queue, uint16_t count, vci_can_obj *objects) {
    board_state *b = find(board);
    if (!b || !objects) return VCI_ERR_PARA;
    queue_state *q = find_queue(*b, queue, VCI_QUEUE_RX);
    if (!q) return VCI_ERR_PARA;
    // Reading while stopped throws away what has arrived and reports an empty queue.
    if (!b->running) {
        drain(*b);
        return 0;
    }
    // The flag is kept in the board, not in a local, so a loss noticed in a call that delivers no
    // object is still marked on the first object of a later call.
    if (fcan_overrun(b->transport) > 0) b->overrun = true;
    int32_t got = 0;
    while (got < count) {
        fcan_frame f;
        const int r = fcan_recv(b->transport, &f);
        // Objects already stored are returned in preference to the error, since a negative result
        // would hide them from the caller.
        if (r < 0) return got ? got : VCI_ERR_HWSW;
        if (r == 0) break;
        // A refused frame is consumed without using a place in `objects`, so it does not count
        // towards `count`.
        if (!accepted(*b, *q, f)) continue;
        vci_can_obj &o = objects[got++];
        memset(&o, 0, sizeof o);
        o.id = static_cast<int32_t>(f.id);
        o.len_flags = static_cast<uint8_t>(f.len & 0x0F);
        if (f.flags & FCAN_FLAG_RTR) o.len_flags |= VCI_OBJ_RTR;
        else memcpy(o.data, f.data, f.len > 8 ? 8 : f.len);
        if (b->overrun) {
            o.status |= VCI_OBJ_OVERRUN;
            b->overrun = false;
        }
    }
    return got;
}

int32_t VCI_ReadBoardInfo(int16_t board, vci_board_info *info) {
    board_state *b = find(board);
    if (!b || !info) return VCI_ERR_PARA;
    // Fields not set below, such as the interrupt and memory size, read as zero.
    memset(info, 0, sizeof *info);
    info->hw_version = b->entry.hw_version;
    info->fw_version = b->entry.fw_version;
    info->dd_version = b->entry.dd_version;
    info->sw_version = b->entry.sw_version;
    info->can_count = 1;
    plat_copy_text(info->board_name, sizeof info->board_name, b->entry.config.board_name);
    plat_copy_text(info->serial, sizeof info->serial, b->entry.serial.c_str());
    return 0;
}

int32_t VCI_WaitQueue(int16_t board, uint16_t queue, int64_t timeout_us) {
    board_state *b = find(board);
    if (!b) return VCI_ERR_PARA;
    if (!find_queue(*b, queue, VCI_QUEUE_RX)) return VCI_ERR_PARA;
    // A negative time-out is treated as 0, so it polls and does not wait for ever.
    const int r = fcan_wait(b->transport, timeout_us < 0 ? 0 : timeout_us);
    if (r > 0) return 1;
    if (r == 0) return 0;
    return VCI_ERR_HWSW;
}

} // extern "C"
