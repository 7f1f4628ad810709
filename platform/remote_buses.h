// Remote buses: the user's list of buses on other machines (socketcand
// servers), and socketcand's UDP beacon that announces them.
//
// The list is one file, $XDG_CONFIG_HOME/ferrule/remote-buses (else
// ~/.config/ferrule/remote-buses): one transport text
// "socketcand:HOST:PORT/BUS" per line, "#" starts a comment.  A line whose
// comment is "# heard" was added because a beacon named the bus; the others
// were added by the user.  An entry's place in the file (k, counting
// entries only) is what the board catalogue and driver library 500 share:
// board type kRemoteBoardBase + k opens the k-th entry.  Entries are only
// ever appended, so a board type stays valid while the file is kept.
#ifndef FERRULE_PLATFORM_REMOTE_BUSES_H
#define FERRULE_PLATFORM_REMOTE_BUSES_H

#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Board types of library 500 that name the k-th remote bus.
constexpr int32_t kRemoteBoardBase = 0x52000000;
// At most this many entries are read or added.
constexpr size_t kRemoteBusMax = 64;
// A larger file is not a list of buses and is not read.
constexpr long kRemoteFileMax = 64 * 1024;

struct RemoteBus {
    std::string transport; // socketcand:HOST:PORT/BUS
    bool heard = false;    // added from a beacon, not by the user
};

// The file's path; "" when neither $XDG_CONFIG_HOME nor $HOME is set.
std::string remote_buses_path();

// Reads the list (a missing file is an empty list).  False, with `why`,
// for a file that is not a regular file or larger than kRemoteFileMax.
// Lines that are no remote bus text are skipped and keep no place.
bool read_remote_buses(std::vector<RemoteBus> &list, std::string *why = nullptr);

// `text` ("socketcand:HOST[:PORT]/BUS", HOST may be [IPv6]) in the form the
// file keeps, with the port written out; "" when it is none.
std::string remote_bus_canonical(std::string_view text);

// The name a row shows: "HOST/BUS", "HOST:PORT/BUS" when the port is not
// socketcand's own.
std::string remote_bus_name(const std::string &transport);

// Adds a bus to the file (written with SaveFile) and returns its place k;
// a bus already there keeps its place (a heard one becomes the user's when
// the user adds it).  -1 with `why` for a bad text, a full list or a file
// that cannot be read or written.
int add_remote_bus(std::string_view text, bool heard, std::string *why = nullptr);

// The buses a beacon text names, as canonical transport texts (at most 16;
// none for anything that is not a beacon).  The URL's host and port and
// every <Bus name="..."/>.
std::vector<std::string> parse_beacon(std::string_view text);

// A UDP socket that hears beacons on `port` (shared with other listeners
// of the port); -1 when it cannot be opened.
int beacon_socket(uint16_t port);

// Reads the beacons waiting in `fd`, and then more for up to `wait_ms`;
// at most 256 datagrams.  Calls `heard` with each bus and the time it
// was heard (wall clock, microseconds).
void read_beacons(int fd, int wait_ms,
                  const std::function<void(const std::string &, int64_t)> &heard);

} // namespace plat

#endif
