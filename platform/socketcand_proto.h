// socketcand's ASCII protocol in raw mode: the messages both sides send,
// as the transport `socketcand:` and `ferrule-bus serve` read and write
// them.  Every message is "< WORDS >"; between messages anything may come
// and is skipped.
//
//   server: < hi >                       greeting after the connection
//   client: < open BUS >                 server: < ok > or < error TEXT >
//   client: < rawmode >                  server: < ok >, then frames
//   server: < frame ID SEC.USEC DATA >   a frame of the bus, DATA as hex pairs
//   client: < send ID LEN BYTE... >      a frame to send, bytes in hex
//   client: < echo >                     server: < echo >
//
// IDs are hexadecimal; 8 digits (or a value above 7FFh) mark a 29-bit
// identifier.  The protocol has no remote frames: a "send" with a length
// and no bytes is read as a remote request of that length (the form
// python-can's client gives them), and remote frames are not sent to
// clients.
#ifndef FERRULE_PLATFORM_SOCKETCAND_PROTO_H
#define FERRULE_PLATFORM_SOCKETCAND_PROTO_H

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/can_transport.h"

namespace scd {

// Default TCP port of socketcand, and the UDP port of its beacon.
constexpr uint16_t kPort = 29536;
constexpr uint16_t kBeaconPort = 42000;

// Longest message kept, "<" to ">": the longest valid one has about 60
// characters; a longer one is junk and dropped.
constexpr size_t kMessageMax = 256;

// Cuts a byte stream into messages, holding at most kMessageMax bytes of
// an unfinished one.
class Splitter {
public:
    void feed(const char *data, size_t size);
    // The next whole message, "<" and ">" included.  False when none.
    bool next(std::string &message);
    // Bytes skipped as junk (outside messages, or overlong) since the last call.
    uint64_t take_skipped();
    void reset();

private:
    std::string partial_;
    bool in_message_ = false;
    bool overlong_ = false;
    std::vector<std::string> ready_;
    size_t ready_at_ = 0;
    uint64_t skipped_ = 0;
};

// The words between "<" and ">".
std::vector<std::string_view> words(std::string_view message);

// "< frame ... >" into `frame` and the time stamp in microseconds.  False
// for anything else.
bool parse_frame(std::string_view message, fcan_frame &frame, int64_t &time_us);
// A frame as the server sends it; remote and error frames have no form
// (returns "").
std::string frame_message(const fcan_frame &frame, int64_t time_us);

// "< send ... >" into `frame`.  False for anything else.
bool parse_send(std::string_view message, fcan_frame &frame);
// A frame as a client sends it ("" for an error frame).
std::string send_message(const fcan_frame &frame);

} // namespace scd

#endif
