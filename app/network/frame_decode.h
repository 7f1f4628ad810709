/* CANopen meaning of CAN frames, for the trace window, the network window
 * and the bus tool.
 *
 * decode() is pure: one frame (and the context byte below) in, its kind,
 * the node it concerns, the fields the node table needs and one line of
 * text out.  A few frames mean something only after the frames before
 * them (a node guarding answer after its remote request, the segments of
 * an SDO block transfer); Tracker follows the bus and gives each frame its
 * context byte, which a trace keeps beside the frame so that any row can
 * be decoded again on its own.
 *
 * Identifiers are the communication profile's defaults (NMT 000h, SYNC
 * 080h, EMCY 080h + node, TIME 100h, TPDO/RPDO 1-4, SDO 580h/600h + node,
 * NMT error control 700h + node, LSS/LMT 7E4h/7E5h).  PdoMaps, filled by a
 * caller from a node's description, names the values of mapped PDOs and
 * takes PDOs on other identifiers.  No I/O, no allocation in decode()
 * beyond what PdoMaps holds; nothing is shared between threads.
 */
#ifndef FERRULE_APP_NETWORK_FRAME_DECODE_H
#define FERRULE_APP_NETWORK_FRAME_DECODE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/can_transport.h"

namespace net {

/* What a frame is, for filters and colours. */
enum class Kind : uint8_t {
    Nmt,       /* NMT module control (000h) */
    Sync,      /* SYNC (080h) */
    Time,      /* TIME stamp (100h) */
    Emcy,      /* emergency (081h-0FFh) */
    Pdo,       /* transmit or receive PDO */
    SdoClient, /* SDO request, client to server (600h + node) */
    SdoServer, /* SDO answer, server to client (580h + node) */
    Heartbeat, /* heartbeat and boot-up (700h + node) */
    Guarding,  /* node guarding request (remote frame) and answer */
    Lss,       /* LSS, and the services LSS and LMT share (7E4h/7E5h) */
    Lmt,       /* LMT's own services (7E4h/7E5h) */
    Other,     /* anything else: other identifiers, extended frames */
    Error      /* an error frame of the controller (FCAN_FLAG_ERR) */
};
constexpr int kKindCount = int(Kind::Error) + 1;

/* "NMT", "SYNC", "TIME", "EMCY", "PDO", "SDO client", "SDO server",
 * "heartbeat", "node guarding", "LSS", "LMT", "other", "error frame". */
const char *kind_name(Kind kind);

/* Context bits of a frame (Tracker::observe). */
enum : uint8_t {
    kCtxGuardAnswer = 0x01,  /* 700h + node after a guarding request */
    kCtxBlockSegment = 0x02, /* a segment of an SDO block transfer */
};

/* The fields of an emergency frame. */
struct Emergency {
    uint16_t code = 0;
    uint8_t error_register = 0;
    uint8_t manufacturer[5] = {0, 0, 0, 0, 0};
};

/* One value of a PDO's mapping: object, length in bits, data type code
 * (CO_DEFTYPE_...: booleans, integers, unsigned and REAL32/REAL64 are shown
 * as numbers, everything else in hex) and the name to show. */
struct PdoValue {
    uint16_t index = 0;
    uint8_t sub = 0;
    uint8_t bits = 0;
    uint16_t type = 0;
    std::string name;
};

struct PdoMapping {
    std::string name; /* shown instead of "TPDO1 node 5", e.g. "TPDO1 motor" */
    std::vector<PdoValue> values; /* in mapping order, least significant bit first */
};

/* PDO mappings by 11-bit identifier, as a caller reads them from the
 * descriptions it has open.  A mapped identifier is decoded as that PDO
 * before every other rule but NMT, SYNC and the SDO and LSS identifiers. */
class PdoMaps {
public:
    void set(uint16_t cob_id, PdoMapping mapping);
    void erase(uint16_t cob_id);
    void clear();
    const PdoMapping *find(uint16_t cob_id) const; /* null when not mapped */
    bool empty() const { return maps_.empty(); }

private:
    struct Entry {
        uint16_t cob_id;
        PdoMapping mapping;
    };
    std::vector<Entry> maps_; /* sorted by cob_id */
};

/* "4210h device temperature [temperature], register 09h (generic,
 * temperature), manufacturer 53 49 4D 00 04": as the trace, the network
 * window and the bus tool show an emergency.  Into `buf` (cut to `size`;
 * 256 bytes always suffice); returns `buf`. */
const char *emergency_text(const Emergency &e, char *buf, size_t size);

/* What decode() found. */
struct Decoded {
    Kind kind = Kind::Other;
    /* The node the frame comes from or is for, 1 to 127; 0 for none or all
     * (the target of an NMT command: 0 = all nodes). */
    uint8_t node = 0;
    /* The frame comes from the node (heartbeat, boot-up, guarding answer,
     * EMCY, SDO answer, a default TPDO): the node table counts it as heard. */
    bool from_node = false;
    /* NMT state reported by a heartbeat (CO_NMT_ST_BOOTUP for a boot-up) or
     * a guarding answer, -1 for other frames. */
    int16_t nmt_state = -1;
    bool has_emcy = false;
    Emergency emcy;
    /* PDO number 1-4 of a default PDO identifier, 0 otherwise; transmit
     * tells a TPDO (sent by the node) from an RPDO. */
    uint8_t pdo_number = 0;
    bool pdo_transmit = false;
    /* An error frame: its text names the error classes as candump -e
     * does; error_state is the controller state it tells ("bus-off",
     * "error passive", "error warning", "error active") or null. */
    bool error_frame = false;
    const char *error_state = nullptr;
    /* One line, e.g. "heartbeat node 5: OPERATIONAL". */
    char text[256] = "";
};

/* Decodes `f` with its context byte; `maps` may be null.  Frames that are
 * too short or too long for their kind say so in the text.  Never fails. */
void decode(const fcan_frame &f, uint8_t context, const PdoMaps *maps, Decoded &out);

/* Follows the bus: feed it every frame in order; it returns the frame's
 * context byte.  Fixed size, no allocation. */
class Tracker {
public:
    uint8_t observe(const fcan_frame &f);
    void reset();

private:
    struct Block {
        uint8_t phase = 0; /* 0 none, else the direction that sends segments */
        uint8_t block_size = 0;
        bool last_seen = false;
        uint8_t last_seq = 0; /* sequence number of the last segment */
    };
    bool guard_pending_[128] = {};
    Block block_[128];
};

/* A value of data type `type` (CO_DEFTYPE_...) and `bits` bits, given as
 * its raw bits, as a number: booleans, integers (sign-extended) and
 * REAL32/REAL64.  False for every other type. */
bool value_number(uint16_t type, unsigned bits, uint64_t raw, double &out);

/* The raw bits of value `i` of `m` in a PDO's data of `len` bytes; false
 * when `i` is beyond the mapping or the data is too short for it. */
bool pdo_raw_value(const PdoMapping &m, size_t i, const uint8_t *d, unsigned len, uint64_t &raw);

/* "BOOT-UP", "STOPPED", "OPERATIONAL", "PRE-OPERATIONAL", or "unknown
 * state" for any other value (and -1). */
const char *nmt_state_text(int state);

} // namespace net

#endif
