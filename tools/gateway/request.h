// Requests of the CiA 309-3 ASCII gateway protocol as ferrule-gateway reads
// them.  One line, words separated by blanks (space, tab), CR LF or LF at
// the end:
//
//   [SEQ] [[NET] NODE] COMMAND ARGUMENTS
//
//   [7] 5 read 0x1000 0 u32          read an entry (TYPE below)
//   [8] 5 write 0x2000 0 u32 1234    write an entry
//   5 start | stop | preop | preoperational | reset node
//     | reset comm | reset communication              NMT (NODE 0: all nodes)
//   init INDEX                       CAN bit rate by CiA index 0..8
//   set sdo_timeout MS | set node NODE | set network 1 | set sdo_block 0|1
//   lss_switch_glob 0|1, lss_switch_sel V P R S, lss_set_node N,
//   lss_conf_bitrate TABLE INDEX, lss_activate_bitrate MS, lss_store,
//   lss_inquire_addr [SUB], lss_get_node, _lss_fastscan [MS],
//   lss_allnodes [MS [FIRST STORE]]      layer setting services
//   send ID LENGTH BYTE...           transmit a CAN message
//   send ID rtr LENGTH               remote request; the reply is the answer
//   receive                          oldest message of the receive queue
//   info firmware | hardware | copyright | version
//   help [datatype | lss]            the request forms, several lines
//
// SEQ is echoed in the reply, in decimal.  '#' at the start of a word
// (outside a quoted text) begins a comment that runs to the end of the
// line.  Without NODE the session's default node ("set node") is used.
// Numbers are decimal, 0x hexadecimal or 0 octal.  TYPE: b, u8, u16, u24,
// u32, u40, u48, u56, u64, i8 ... i64, x8, x16, x32, x64 (unsigned, replies
// in hexadecimal), r32, r64, vs (visible string: one word or a text in
// double quotes with "" for a quote), os (octet string: Base64, or pairs of
// hexadecimal digits in the octet-hex dialect), us (unicode string: Base64),
// d (domain: Base64), hex (any value: bytes as hexadecimal pairs).  A read
// without TYPE answers in the hex form.  Command words are read without
// regard to case.
#ifndef FERRULE_TOOLS_GATEWAY_REQUEST_H
#define FERRULE_TOOLS_GATEWAY_REQUEST_H

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

namespace gateway {

// Error numbers of the replies ("ERROR: n").
constexpr int kNotSupported = 100;
constexpr int kSyntaxError = 101;
constexpr int kNotExecuted = 102;
constexpr int kTimeOut = 103;
constexpr int kNoDefaultNode = 105;
constexpr int kUnsupportedNet = 106;
constexpr int kUnsupportedNode = 107;
constexpr int kLssNodeId = 502;
constexpr int kLssBitRate = 503;
constexpr int kLssStore = 504;

// The one CAN network the gateway serves.
constexpr uint32_t kNetwork = 1;

enum class Command {
    Empty, // nothing on the line but blanks and a comment: an empty reply
    Read,
    Write,
    Start,
    Stop,
    PreOperational,
    ResetNode,
    ResetCommunication,
    Init,
    SetSdoTimeout,
    SetNode,
    SetNetwork,
    SetSdoBlock,
    Send,
    SendRemote,
    Receive,
    Info,
    Help,
    LssSwitchGlobal,
    LssSwitchSelective,
    LssSetNode,
    LssConfigureBitRate,
    LssActivateBitRate,
    LssStore,
    LssInquireAddress,
    LssGetNode,
    LssFastscan,
    LssAllNodes,
};

enum class Type {
    Boolean,
    Unsigned,
    Integer,
    Real32,
    Real64,
    VisibleString,
    OctetString,
    Domain,
    UnicodeString, // raw bytes in Base64, as a domain
    Hex,           // raw bytes as hexadecimal pairs
};

// What "help" is asked about.
enum class HelpTopic {
    General,
    DataTypes,
    Lss
};

enum class Info {
    Firmware,
    Hardware,
    Copyright,
    Version
};

struct Request {
    std::string sequence; // as written between the brackets; empty: none
    int node = -1;        // -1: the default node
    Command command = Command::Empty;
    // read / write
    uint16_t index = 0;
    uint8_t subindex = 0;
    Type type = Type::Unsigned;
    int bytes = 0;             // width of a numeric type in bytes
    bool hex_reply = false;    // x8 .. x64: the value in hexadecimal
    std::vector<uint8_t> data; // write: the value, little-endian for numbers
    // init, set, send
    uint32_t number = 0; // bit-rate index, time-out, node, network
    uint16_t id = 0;
    int16_t length = 0;
    uint8_t frame[8] = {};
    Info info = Info::Version;
    HelpTopic topic = HelpTopic::General;
    // LSS: identity (switch selective), or the numbers of the request in
    // order (inquire: sub, -1 for all; fastscan and allnodes: time-out,
    // first node-id, store).
    uint32_t lss[4] = {};
    int lss_sub = -1;
};

// How values are written where gateways differ: octet strings as
// hexadecimal pairs (`octet_hex`) instead of Base64.
struct Dialect {
    bool octet_hex = false;
};

// Reads one request line (without its line end).  Returns 0, or the error
// number of the reply: 100 for a command the gateway does not offer, 101
// for anything that is not a valid request, 106 for another network, 107
// for a node-id outside the request's range.  `request.sequence` is filled
// (in decimal) whenever the line begins with a valid "[SEQ]", also on
// failure.
int parse_request(std::string_view line, Request &request, const Dialect &dialect = {});

// The reply to `request` with the body `body`: "[SEQ] body" + CR LF, or
// "body" + CR LF without a sequence number.  A body of several lines keeps
// them separated by LF alone, so that the reply still ends at its one CR
// LF; leading lines that begin with '#' (notes of a long service) come
// before the sequence number.
std::string reply_line(const Request &request, std::string_view body);

// Body texts of the replies: "ERROR: n #text" (the text where the protocol
// names the error), or for an SDO abort
// "ERROR: 0xAAAAAAAA #text of the abort code".
std::string error_body(uint32_t number_or_abort, bool abort);
// A text as a double-quoted word with "" for each quote.
std::string quoted(std::string_view text);

} // namespace gateway

#endif
