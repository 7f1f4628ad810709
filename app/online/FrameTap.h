// One reader of the driver's frames for every window that watches the bus.
// Where the driver has the bus monitor (CANopenReadBus) the tap reads it:
// every frame on the bus, with flags (29-bit, remote, error frames, frames
// this program sent) and the time each arrived.  Elsewhere (gateways) it
// reads the received-message queue, which hands each standard data frame
// out once.  The PDO window, the trace window and the network window each
// open a reader here, and whoever reads first moves every waiting frame
// into all open readers' buffers, so that each of them sees every frame.
//
// Static state, one thread (the user interface's); no Qt.  A reader's
// buffer is bounded: frames that would overflow it are counted and dropped.
#ifndef FERRULE_APP_ONLINE_FRAMETAP_H
#define FERRULE_APP_ONLINE_FRAMETAP_H

#include <cstddef>
#include <cstdint>

// Frame flags (the values of masterapi's CANOPEN_FRAME_...).
enum : uint8_t {
    kTapExtended = 0x01, // 29-bit identifier
    kTapRemote = 0x02,   // remote request
    kTapError = 0x04,    // error frame: Id holds the error class bits
    kTapSent = 0x08,     // sent by this program
    kTapTaken = 0x10,    // received and taken by a service, never queued
};

struct CTapFrame {
    int64_t TimeUs = 0; // monotonic clock: when it arrived (or was sent)
    uint32_t Id = 0;
    uint8_t Length = 0;
    uint8_t Flags = 0; // kTap...
    uint8_t Data[8] = {};
};

namespace FrameTap {

// Opens a reader holding up to `capacity` frames; its id (never negative).
// A reader gets the standard data frames received; with `everything` also
// the remote, 29-bit and error frames and the frames this program sent
// (where the driver can tell them).  The first reader empties the driver
// queue of the frames queued before.
int Open(size_t capacity, bool everything = false);
// Closes a reader; its frames go.
void Close(int reader);

// Moves every frame waiting in the driver into the open readers.  Returns
// the number of frames moved.
size_t Pump();

// Takes up to `max` of the reader's oldest frames into `out` (pumping
// first when its buffer is empty).  Returns the number taken.
size_t Read(int reader, CTapFrame *out, size_t max);

// While held (calls nest), Pump() and Read() leave the driver queue alone:
// a node scan reads it itself and hands on what it read with Deliver().
void Hold(bool on);

// Hands a frame that another reader of the driver queue took (the node
// scan) to every open reader, as if it had been pumped.  Ignored while the
// bus monitor runs, which saw the frame already.
void Deliver(const CTapFrame &frame);

// True while the frames come from the driver's bus monitor.
bool Monitoring();

// The error code of the last queue read that ended a pump (the driver's
// "receiver empty" when the queue was merely empty).
int32_t LastError();
// Frames dropped because the reader's buffer was full (or the driver's
// monitor store was).
uint64_t Dropped(int reader);

} // namespace FrameTap

#endif
