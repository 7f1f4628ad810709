// Message-object layer of the CAN controller interface: 15 message objects
// in the manner of a CAN controller chip, the received-message queue for
// every frame that no receive object wants, the poll that sorts what the
// vendor library delivered, and the one time-out timer.  The same code runs
// on top of every controller glue.
#include "master/can_ctrl.h"
#include "master/cop_api.h"
#include "platform/co_proto.h"
#include "platform/hrtime.h"

#include <string.h>

namespace {

struct msg_object {
    uint8_t mode;
    int32_t identifier;
    int16_t counter;
    int16_t length;
    uint8_t data[8];
};

struct queue_entry {
    int32_t identifier;
    int16_t length;
    uint8_t data[8];
};

constexpr int kPollLimit = 100;

// Polls of one msg_drain at most: a busy bus cannot keep it going for ever.
constexpr int kDrainPolls = 2000;

// The store of the one receive object that msg_set_fifo named (fifo_owner,
// -1: none).
struct fifo_entry {
    int16_t length;
    uint8_t data[8];
};
fifo_entry fifo[MSG_FIFO_SIZE];
uint32_t fifo_head; // next to read
uint32_t fifo_count;
int fifo_owner = -1;

msg_object objects[MSG_OBJECTS];

// Ring of received messages, allocated once with the library.
queue_entry queue[COP_QUEUE_SIZE];
uint32_t queue_write_index;
uint32_t queue_read_index;
int32_t queue_state;
bool queue_enabled;

int64_t timer_deadline;

// The bus monitor's ring (cop_api.h), off until bus_monitor(1).
cop_bus_frame monitor_ring[COP_MONITOR_SIZE];
uint32_t monitor_head, monitor_count, monitor_lost;
bool monitor_on;

void monitor_note(int32_t id, int16_t len, const uint8_t *data, uint8_t flags, int64_t time_us) {
    if (!monitor_on) return;
    if (monitor_count == COP_MONITOR_SIZE) {
        monitor_head = (monitor_head + 1) % COP_MONITOR_SIZE;
        --monitor_count;
        ++monitor_lost;
    }
    cop_bus_frame &f = monitor_ring[(monitor_head + monitor_count) % COP_MONITOR_SIZE];
    f.time_us = time_us ? time_us : plat_now_us();
    f.id = static_cast<uint32_t>(id);
    f.length = static_cast<uint8_t>(len < 0 ? 0 : len > 8 ? 8 : len);
    f.flags = flags;
    memset(f.data, 0, sizeof f.data);
    if (data && !(flags & COP_FRAME_RTR)) memcpy(f.data, data, f.length);
    ++monitor_count;
}

// `extra`: COP_FRAME_TAKEN for a data frame that did not go to the queue.
void monitor_event(const can_event &ev, uint8_t extra) {
    if (!monitor_on) return;
    if (ev.kind == CAN_EVENT_DATA || ev.frame)
        monitor_note(ev.identifier, ev.length, ev.data,
                     static_cast<uint8_t>((ev.kind == CAN_EVENT_DATA ? 0 : ev.flags) | extra),
                     ev.time_us);
}

bool started() { return can_open_flag && !(can_status_byte & COP_STATUS_CR); }

bool is_receive(uint8_t mode) { return mode == MSG_MODE_RX || mode == MSG_MODE_RX_REMOTE; }

// A frame for the FIFO object; a full store gives up its oldest frame, so
// that a backlog never pushes out the answer a service waits for, and
// counts the loss (bit 1 of the status byte, as for an overwritten object).
void fifo_push(int16_t len, const uint8_t *data) {
    if (fifo_count == MSG_FIFO_SIZE) {
        can_status_byte |= COP_STATUS_ML;
        fifo_head = (fifo_head + 1) % MSG_FIFO_SIZE;
        --fifo_count;
    }
    fifo_entry &e = fifo[(fifo_head + fifo_count) % MSG_FIFO_SIZE];
    e.length = len;
    memcpy(e.data, data, sizeof e.data);
    ++fifo_count;
}

void queue_append(const can_event &ev) {
    queue_entry &e = queue[queue_write_index];
    e.identifier = ev.identifier;
    e.length = ev.length;
    memcpy(e.data, ev.data, sizeof e.data);
    queue_write_index = (queue_write_index + 1) % COP_QUEUE_SIZE;
    // Drop the oldest message so that the ring never fills up completely.
    if ((queue_write_index + 1) % COP_QUEUE_SIZE == queue_read_index) {
        queue_read_index = (queue_read_index + 1) % COP_QUEUE_SIZE;
        queue_state = COP_ERR_OVERRUN;
    }
    if (queue_state == COP_ERR_OVERRUN) can_status_byte |= COP_STATUS_OV;
    else can_status_byte &= static_cast<uint8_t>(~COP_STATUS_OV);
}

// True when the frame went to the queue.
bool dispatch(const can_event &ev) {
    int16_t len = ev.length;
    if (len < 0) len = 0;
    if (len > 8) len = 8;
    for (int i = 0; i < MSG_QUEUE_OBJECT; ++i) {
        msg_object &o = objects[i];
        if (is_receive(o.mode) && o.identifier == ev.identifier) {
            if (i == fifo_owner) {
                fifo_push(len, ev.data);
                return false;
            }
            o.length = len;
            memcpy(o.data, ev.data, sizeof o.data);
            if (o.counter < INT16_MAX) ++o.counter;
            return false;
        }
    }
    if (!queue_enabled) return false;
    can_event copy = ev;
    copy.length = len;
    queue_append(copy);
    return true;
}

// Fetches at most 100 events from the vendor library and sorts them;
// returns how many it fetched.
int poll() {
    if (!can_open_flag) return 0;
    int fetched = 0;
    while (fetched < kPollLimit) {
        can_event ev;
        memset(&ev, 0, sizeof ev);
        const int16_t r = can_fetch(&ev);
        if (r == CAN_FETCH_ABORT) return fetched;
        if (r <= 0) break;
        ++fetched;
        switch (ev.kind) {
            case CAN_EVENT_DATA: {
                const bool queued =
                    ev.identifier >= 0 && ev.identifier <= static_cast<int32_t>(CO_COBID_MAX) &&
                    dispatch(ev);
                monitor_event(ev, queued ? 0 : COP_FRAME_TAKEN);
                break;
            }
            case CAN_EVENT_STATUS: {
                monitor_event(ev, 0);
                const uint8_t bus = CAN_STATE_BUSOFF | CAN_STATE_WARNING | CAN_STATE_PASSIVE;
                can_status_byte = static_cast<uint8_t>((can_status_byte & ~bus) | (ev.state & bus));
                if (ev.state & CAN_STATE_OVERRUN) can_status_byte |= COP_STATUS_ML;
                break;
            }
            default: monitor_event(ev, 0); break; // counted, otherwise ignored
        }
    }
    can_load_figure = static_cast<uint8_t>(fetched * 100 / kPollLimit);
    return fetched;
}

// Hands one frame of object `o` to the glue and keeps counter and bit 3.
int16_t send_object(msg_object &o, int remote) {
    o.counter = 1;
    int16_t r = can_send(o.identifier, o.length, o.data, remote);
    if (r == CAN_SEND_FULL) {
        can_status_byte |= COP_STATUS_TP;
        return COP_ERR_TX_BUSY;
    }
    if (r < 0) return r;
    if (r != COP_OK) return COP_ERR_TX_BUSY; // a glue reporting another refusal
    monitor_note(o.identifier, o.length, o.data,
                 static_cast<uint8_t>(COP_FRAME_SENT | (remote ? COP_FRAME_RTR : 0)), 0);
    o.counter = 0;
    can_status_byte &= static_cast<uint8_t>(~COP_STATUS_TP);
    return COP_OK;
}

} // namespace

extern "C" {

int32_t can_open_flag;
uint8_t can_status_byte = COP_STATUS_CR;
uint8_t can_load_figure;

void msg_reset_all(void) {
    memset(objects, 0, sizeof objects);
    fifo_owner = -1;
    queue_enable();
}

int16_t msg_define(int16_t index, int32_t identifier, uint16_t config) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    const uint8_t mode = static_cast<uint8_t>(config & 0xFF);
    const unsigned length = config >> 8;
    if (index < 0 || index >= MSG_OBJECTS) return COP_ERR_PARAM;
    if (identifier < 0 || identifier > static_cast<int32_t>(CO_COBID_MAX)) return COP_ERR_PARAM;
    if (mode < MSG_MODE_TX || mode > MSG_MODE_RX_REMOTE) return COP_ERR_PARAM;
    if ((mode == MSG_MODE_TX || mode == MSG_MODE_TX2) && index == MSG_QUEUE_OBJECT)
        return COP_ERR_PARAM;
    if (index == MSG_QUEUE_OBJECT && queue_enabled) return COP_ERR_PARAM;
    if (length > 8) return COP_ERR_PARAM;

    poll();

    msg_object &o = objects[index];
    o.mode = mode;
    o.identifier = identifier;
    o.length = static_cast<int16_t>(length);
    o.counter = 0;
    memset(o.data, 0, sizeof o.data);
    if (fifo_owner == index) fifo_owner = -1;

    if (mode == MSG_MODE_RX_REMOTE && started()) return send_object(o, 1);
    return COP_OK;
}

int16_t msg_release(int16_t index) {
    if (index < 0 || index >= MSG_OBJECTS) return COP_ERR_PARAM;
    objects[index].mode = MSG_MODE_FREE;
    objects[index].counter = 0;
    if (fifo_owner == index) fifo_owner = -1;
    return COP_OK;
}

int16_t msg_write(int16_t index, int16_t length, const uint8_t *data) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    if (!started()) return COP_ERR_STOPPED;
    if (index < 0 || index >= MSG_QUEUE_OBJECT || length < 0 || length > 8) return COP_ERR_PARAM;
    msg_object &o = objects[index];
    if (o.mode != MSG_MODE_TX && o.mode != MSG_MODE_TX2) return COP_ERR_PARAM;
    if (data && data != o.data) memcpy(o.data, data, static_cast<size_t>(length));
    o.length = length;
    return send_object(o, 0);
}

int16_t msg_read(int16_t index, int16_t *length, uint8_t *data) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    if (!started()) return COP_ERR_STOPPED;
    if (index < 0 || index >= MSG_OBJECTS) return COP_ERR_PARAM;
    if (!length || !data) return COP_ERR_NULL;
    if (index == MSG_QUEUE_OBJECT && queue_enabled) return COP_ERR_PARAM;
    msg_object &o = objects[index];
    if (!is_receive(o.mode)) return COP_ERR_PARAM;

    poll();

    if (index == fifo_owner) {
        if (fifo_count == 0) {
            can_status_byte |= COP_STATUS_RE;
            return COP_ERR_RX_EMPTY;
        }
        const fifo_entry &e = fifo[fifo_head];
        *length = e.length;
        memcpy(data, e.data, static_cast<size_t>(e.length));
        fifo_head = (fifo_head + 1) % MSG_FIFO_SIZE;
        --fifo_count;
        can_status_byte &= static_cast<uint8_t>(~COP_STATUS_RE);
        return COP_OK;
    }
    if (o.counter == 0) {
        can_status_byte |= COP_STATUS_RE;
        return COP_ERR_RX_EMPTY;
    }
    *length = o.length;
    memcpy(data, o.data, static_cast<size_t>(o.length));
    if (o.counter > 1) can_status_byte |= COP_STATUS_ML;
    o.counter = 0;
    can_status_byte &= static_cast<uint8_t>(~COP_STATUS_RE);
    return COP_OK;
}

int16_t msg_set_fifo(int16_t index) {
    if (index < 0 || index >= MSG_QUEUE_OBJECT || objects[index].mode != MSG_MODE_RX)
        return COP_ERR_PARAM;
    fifo_owner = index;
    fifo_head = 0;
    fifo_count = 0;
    return COP_OK;
}

void msg_poll(void) { poll(); }

void msg_drain(void) {
    for (int i = 0; i < kDrainPolls && poll() == kPollLimit; ++i) {}
}

int32_t bus_monitor(int32_t on) {
    monitor_on = on != 0;
    monitor_head = monitor_count = monitor_lost = 0;
    return COP_OK;
}

int32_t bus_monitor_read(cop_bus_frame *frames, int32_t max, int32_t *count, uint32_t *lost) {
    if (count) *count = 0;
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    if (!monitor_on || !frames || !count || max < 0) return COP_ERR_PARAM;
    // Everything the vendor library holds, in bounded rounds.
    for (int round = 0; round < 64 && monitor_count < COP_MONITOR_SIZE; ++round)
        if (poll() < kPollLimit) break;
    int32_t n = 0;
    while (n < max && monitor_count > 0) {
        frames[n++] = monitor_ring[monitor_head];
        monitor_head = (monitor_head + 1) % COP_MONITOR_SIZE;
        --monitor_count;
    }
    *count = n;
    if (lost) *lost = monitor_lost;
    monitor_lost = 0;
    return COP_OK;
}

int64_t can_wait_remaining_us(int64_t deadline) {
    if (plat_counter() >= deadline) return 0;
    return plat_us_until(deadline) + 1;
}

void can_wait_fallback(int64_t remaining_us) {
    // A millisecond at most: an answer is not delayed by much.
    plat_sleep_ms(remaining_us >= 1000 ? 1 : 0);
}

void msg_wait(void) {
    if (timer_expired()) return;
    can_wait(timer_deadline);
}

void msg_wait_until(int64_t deadline) {
    if (timer_expired()) return;
    can_wait(deadline < timer_deadline ? deadline : timer_deadline);
}

void queue_enable(void) {
    queue_enabled = true;
    queue_write_index = queue_read_index;
    queue_state = COP_OK;
}

int16_t queue_read(int32_t *id, int16_t *length, uint8_t *data) {
    if (!can_open_flag) return COP_ERR_NOT_OPEN;
    if (!started()) return COP_ERR_STOPPED;
    if (!id || !length || !data) return COP_ERR_NULL;
    poll();
    if (queue_write_index == queue_read_index) {
        queue_state = COP_ERR_RX_EMPTY;
        return COP_ERR_RX_EMPTY;
    }
    const queue_entry &e = queue[queue_read_index];
    *id = e.identifier;
    *length = e.length;
    memcpy(data, e.data, static_cast<size_t>(e.length));
    queue_read_index = (queue_read_index + 1) % COP_QUEUE_SIZE;
    queue_state = COP_OK;
    return COP_OK;
}

int16_t queue_clear(void) {
    if (queue_write_index == queue_read_index) return COP_ERR_RX_EMPTY;
    queue_write_index = queue_read_index;
    return COP_OK;
}

int16_t queue_status(void) {
    const int32_t s = queue_state;
    queue_state = COP_OK;
    return static_cast<int16_t>(s);
}

void timer_start(uint16_t ms) { timer_deadline = plat_counter_after_ms(ms); }

int timer_expired(void) { return plat_counter() >= timer_deadline; }

} // extern "C"
