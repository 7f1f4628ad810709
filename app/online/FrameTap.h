// One reader of the driver's received-message queue for every window that
// watches the bus.  The queue hands each frame out once; the PDO window,
// the trace window and the network window each open a reader here, and
// whoever reads first moves every waiting frame into all open readers'
// buffers, so that each of them sees every frame.
//
// Static state, one thread (the user interface's); no Qt.  A reader's
// buffer is bounded: frames that would overflow it are counted and dropped.
#ifndef FERRULE_APP_ONLINE_FRAMETAP_H
#define FERRULE_APP_ONLINE_FRAMETAP_H

#include <cstddef>
#include <cstdint>

struct CTapFrame {
    int64_t TimeUs; // monotonic clock, when it was taken from the queue
    uint16_t Id;
    uint8_t Length;
    uint8_t Data[8];
};

namespace FrameTap {

// Opens a reader holding up to `capacity` frames; its id (never negative).
// The first reader empties the driver queue of the frames queued before.
int Open(size_t capacity);
// Closes a reader; its frames go.
void Close(int reader);

// Moves every frame waiting in the driver queue into the open readers.
// Returns the number of frames moved.
size_t Pump();

// Takes up to `max` of the reader's oldest frames into `out` (pumping
// first when its buffer is empty).  Returns the number taken.
size_t Read(int reader, CTapFrame *out, size_t max);

// While held (calls nest), Pump() and Read() leave the driver queue alone:
// a node scan reads it itself and hands on what it read with Deliver().
void Hold(bool on);

// Hands a frame that another reader of the driver queue took (the node
// scan) to every open reader, as if it had been pumped.
void Deliver(const CTapFrame &frame);

// The error code of the last queue read that ended a pump (the driver's
// "receiver empty" when the queue was merely empty).
int32_t LastError();
// Frames dropped because the reader's buffer was full.
uint64_t Dropped(int reader);

} // namespace FrameTap

#endif
