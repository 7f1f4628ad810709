// ferrule-gateway's reading of request lines: the forms the client sends,
// the usual forms of other clients, and what is refused with which error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/gateway/lines.h"
#include "tools/gateway/request.h"

using namespace gateway;

namespace {

using Bytes = std::vector<uint8_t>;

// One row of the table of lines that must parse. The first four fields are compared for each row;
// data counts just for Write and Send rows, so rows for other commands leave it empty.
struct Accepted {
    const char *line;
    Command command;
    // Holds -1 when the line names no node. 0 is a value of its own, as in "0 stop", so the two
    // must stay distinct.
    int node;
    // The number between the brackets as decimal text, whatever its spelling in the line: "[0x10]"
    // gives "16", "[ 7 ]" gives "7" and "[-5]" stays "-5". Empty when the line has no brackets.
    const char *sequence;
    Bytes data; // written value (read/write), or the frame (send)
};

// Checks in two passes: the table covers command, node, sequence and payload for many spellings,
// then single lines check the fields that the table has no column for, such as index, type and the
// LSS arguments.
TEST(GatewayRequest, AcceptedForms) {
    // Written numbers are expected low byte first at the width of their type. 70000 is 0x11170, so
    // u24 gives 70 11 01; 0377 is octal for 255, so u16 gives FF 00; i16 -2 is 0xFFFE and gives FE
    // FF. With two numbers before the command, the first is the network and the second the node,
    // so "1 5 read" is about node 5.
    const Accepted cases[] = {
        {"[1] 5 write 0x1000 0x1 u8 0xFF", Command::Write, 5, "1", {0xFF}},
        {"[2] 5 write 0x1000 0x1 i8 -1", Command::Write, 5, "2", {0xFF}},
        {"[3] 5 write 0x1000 0x1 i8 +0", Command::Write, 5, "3", {0x00}},
        {"[4] 5 write 0x1000 0x1 i16 -2", Command::Write, 5, "4", {0xFE, 0xFF}},
        {"[5] 5 write 0x1000 0x1 u32 0xDEADBEEF", Command::Write, 5, "5", {0xEF, 0xBE, 0xAD, 0xDE}},
        {"[6] 5 write 0x1000 0x1 u16 0377", Command::Write, 5, "6", {0xFF, 0x00}},
        {"[7] 5 write 0x1000 0x1 u24 70000", Command::Write, 5, "7", {0x70, 0x11, 0x01}},
        {"[8] 5 write 0x1000 0x1 i64 -1", Command::Write, 5, "8", Bytes(8, 0xFF)},
        {"5 write 0x1000 0x1 b 1", Command::Write, 5, "", {1}},
        {"5 write 0x1000 0x1 r32 1.5", Command::Write, 5, "", {0, 0, 0xC0, 0x3F}},
        {"5 write 0x1000 0x1 r64 -2", Command::Write, 5, "", {0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {"[9] 5 write 0x2200 0x0 d YWJj\r", Command::Write, 5, "9", {'a', 'b', 'c'}},
        {"[10] 5 write 0x2200 0x0 d AQI=", Command::Write, 5, "10", {1, 2}},
        {"[11] 5 write 0x2200 0x0 d /w==", Command::Write, 5, "11", {0xFF}},
        {"[12] 5 write 0x2200 0x0 d ", Command::Write, 5, "12", {}},
        {"5 write 0x2200 0 vs plain", Command::Write, 5, "", {'p', 'l', 'a', 'i', 'n'}},
        {"5 write 0x2200 0 vs \"a \"\"b\"\"\"  ", Command::Write, 5, "", {'a', ' ', '"', 'b', '"'}},
        {"5 write 0x2200 0 vs \"\"", Command::Write, 5, "", {}},
        {"5 write 0x2200 0 os Aav/", Command::Write, 5, "", {0x01, 0xAB, 0xFF}},
        {"5 write 0x2200 0 us AQI=", Command::Write, 5, "", {0x01, 0x02}},
        {"5 write 0x2200 0 hex 01 aB FF", Command::Write, 5, "", {0x01, 0xAB, 0xFF}},
        {"5 write 0x2200 0 hex 01aBFF", Command::Write, 5, "", {0x01, 0xAB, 0xFF}},
        {"5 write 0x1000 0 x16 0x1234", Command::Write, 5, "", {0x34, 0x12}},
        {"5 write 0x1000 0 x64 1", Command::Write, 5, "", {1, 0, 0, 0, 0, 0, 0, 0}},
        {"[19] 1 5 read 0x1000 0", Command::Read, 5, "19", {}},
        {"set sdo_block 1", Command::SetSdoBlock, -1, "", {}},
        {"lss_switch_glob 1", Command::LssSwitchGlobal, -1, "", {}},
        {"[20] 1 0 lss_switch_sel 1 2 3 0xFFFFFFFF", Command::LssSwitchSelective, 0, "20", {}},
        {"lss_set_node 127", Command::LssSetNode, -1, "", {}},
        {"lss_set_node 255", Command::LssSetNode, -1, "", {}},
        {"lss_conf_bitrate 0 4", Command::LssConfigureBitRate, -1, "", {}},
        {"lss_activate_bitrate 100", Command::LssActivateBitRate, -1, "", {}},
        {"lss_store", Command::LssStore, -1, "", {}},
        {"lss_inquire_addr", Command::LssInquireAddress, -1, "", {}},
        {"lss_inquire_addr 3", Command::LssInquireAddress, -1, "", {}},
        {"lss_get_node", Command::LssGetNode, -1, "", {}},
        {"_lss_fastscan 50", Command::LssFastscan, -1, "", {}},
        {"lss_allnodes", Command::LssAllNodes, -1, "", {}},
        {"lss_allnodes 50 10 0", Command::LssAllNodes, -1, "", {}},
        {"[0x10] 5 read 0x1000 0 u32", Command::Read, 5, "16", {}},
        {"[0xFFFFFFFF] 5 start", Command::Start, 5, "4294967295", {}},
        {"[ 7 ] 1 5 r 0x1000 0 u32", Command::Read, 5, "7", {}},
        {"read 0x1000 0 d", Command::Read, -1, "", {}},
        {"[-5] 127 READ 4096 010 I16", Command::Read, 127, "-5", {}},
        {"[13] 5 start", Command::Start, 5, "13", {}},
        {"0 stop", Command::Stop, 0, "", {}},
        {"5 preop", Command::PreOperational, 5, "", {}},
        {"5 preoperational", Command::PreOperational, 5, "", {}},
        {"5 reset node", Command::ResetNode, 5, "", {}},
        {"5 reset comm", Command::ResetCommunication, 5, "", {}},
        {"5 reset communication", Command::ResetCommunication, 5, "", {}},
        {"[14] init 4", Command::Init, -1, "14", {}},
        {"set sdo_timeout 250", Command::SetSdoTimeout, -1, "", {}},
        {"set node 0x7F", Command::SetNode, -1, "", {}},
        {"set network 1", Command::SetNetwork, -1, "", {}},
        {"[15] send 0x181 2 0x12 0x34", Command::Send, -1, "15", {0x12, 0x34}},
        {"send 0x181 0", Command::Send, -1, "", {}},
        {"send 0x705 rtr 1", Command::SendRemote, -1, "", {}},
        {"receive", Command::Receive, -1, "", {}},
        {"recv", Command::Receive, -1, "", {}},
        {"info firmware", Command::Info, -1, "", {}},
        {"   ", Command::Empty, -1, "", {}},
        {"  # a comment alone", Command::Empty, -1, "", {}},
        {"[17] 5 start # a comment after a request", Command::Start, 5, "17", {}},
        {"5 write 0x2200 0 vs \"a # b\"\"#\" #c",
         Command::Write,
         5,
         "",
         {'a', ' ', '#', ' ', 'b', '"', '#'}},
        {"5 write 0x2200 0 vs a#b", Command::Write, 5, "", {'a', '#', 'b'}},
        {"5 write 0x2200 0 os \"\"", Command::Write, 5, "", {}},
        {"[18] help", Command::Help, -1, "18", {}},
        {"help datatype", Command::Help, -1, "", {}},
    };
    for (const Accepted &c : cases) {
        // A new Request for each row, so that nothing left by the previous line can make a
        // comparison pass.
        Request r;
        // ASSERT leaves the whole test at the first refused line, because the comparisons below
        // make sense only after a successful parse. The streamed line tells which row it was.
        ASSERT_EQ(parse_request(c.line, r), 0) << c.line;
        EXPECT_EQ(r.command, c.command) << c.line;
        EXPECT_EQ(r.node, c.node) << c.line;
        EXPECT_EQ(r.sequence, c.sequence) << c.line;
        // The payload of a write is in r.data, while that of a send is in r.frame, so each needs
        // its own comparison.
        if (c.command == Command::Write) {
            EXPECT_EQ(r.data, c.data) << c.line;
        }
        // The first r.length bytes of the frame are the ones given in the line: "send 0x181 2 0x12
        // 0x34" compares two bytes, and "send 0x181 0" compares an empty range with an empty list.
        if (c.command == Command::Send) {
            EXPECT_EQ(Bytes(r.frame, r.frame + r.length), c.data) << c.line;
        }
    }
    // Shared by the parses below, so each group of checks has to stay directly behind the parse it
    // belongs to.
    Request r;
    // Upper-case command and type names, a decimal index and an octal subindex in one line: 4096
    // is 0x1000, and 010 is 8, not 10.
    ASSERT_EQ(parse_request("[1] 127 READ 4096 010 I16", r), 0);
    EXPECT_EQ(r.index, 0x1000);
    EXPECT_EQ(r.subindex, 8);
    EXPECT_EQ(r.type, Type::Integer);
    // The width is counted in bytes, so I16 gives 2.
    EXPECT_EQ(r.bytes, 2);
    ASSERT_EQ(parse_request("send 0x705 rtr 1", r), 0);
    EXPECT_EQ(r.id, 0x705);
    // For a remote request the length is the number after "rtr"; no data bytes follow it in the
    // line.
    EXPECT_EQ(r.length, 1);
    ASSERT_EQ(parse_request("init 3", r), 0);
    EXPECT_EQ(r.number, 3u);
    ASSERT_EQ(parse_request("5 read 0x1000 0", r), 0);
    EXPECT_EQ(r.type, Type::Hex) << "a read without a type answers in hex";
    // The arguments land in r.lss in the order of the line. A 0 given explicitly in last place is
    // accepted.
    ASSERT_EQ(parse_request("lss_allnodes 50 10 0", r), 0);
    EXPECT_EQ(r.lss[0], 50u);
    EXPECT_EQ(r.lss[1], 10u);
    EXPECT_EQ(r.lss[2], 0u);
    ASSERT_EQ(parse_request("lss_inquire_addr 2", r), 0);
    EXPECT_EQ(r.lss_sub, 2);

    // Octet strings as hexadecimal pairs for scripts written that way.
    const Dialect octet_hex{true};
    // With this dialect the type os takes two hexadecimal digits per byte, in either case: 01, aB
    // and fF become 01 AB FF.
    ASSERT_EQ(parse_request("5 write 0x2200 0 os 01aBfF", r, octet_hex), 0);
    EXPECT_EQ(r.data, (Bytes{0x01, 0xAB, 0xFF}));
    // Three digits leave a pair incomplete. The next line has an even count, but g is no
    // hexadecimal digit; the two rules are tested apart.
    EXPECT_EQ(parse_request("5 write 0x2200 0 os 123", r, octet_hex), kSyntaxError);
    EXPECT_EQ(parse_request("5 write 0x2200 0 os 12g4", r, octet_hex), kSyntaxError);
    // The same text is also accepted as Base64, with a different result: its first four
    // characters, 01aB, decode to D3 56 81. A dialect that got lost would therefore show up as
    // wrong bytes and not as an error.
    ASSERT_EQ(parse_request("5 write 0x2200 0 os 01aBfF", r), 0);
    EXPECT_NE(r.data, (Bytes{0x01, 0xAB, 0xFF})) << "Base64 is the default";
}

// Each line must fail with one particular code, since the client sees that code in the reply. A
// value outside its type's range is a syntax error (u8 256, i8 -129), whereas a node number such
// as 128 or 300 is an unsupported node, and "2 5 start" an unsupported network.
TEST(GatewayRequest, RefusedForms) {
    const struct {
        const char *line;
        int error;
        const char *sequence; // echoed in the error reply
    } cases[] = {
        {"[1] 5 write 0x1000 0x1 u8 0x100", kSyntaxError, "1"},
        {"[2] 5 write 0x1000 0x1 u8 256", kSyntaxError, "2"},
        {"[3] 5 write 0x1000 0x1 i8 -129", kSyntaxError, "3"},
        {"5 write 0x1000 0x1 u8", kSyntaxError, ""},
        {"5 write 0x1000 0x1 u8 1 2", kSyntaxError, ""},
        {"5 write 0x10000 0 u8 1", kSyntaxError, ""},
        {"5 write 0x1000 0x100 u8 1", kSyntaxError, ""},
        {"5 write 0x1000 0 b 2", kSyntaxError, ""},
        {"5 write 0x1000 0 r32 1.5x", kSyntaxError, ""},
        {"5 write 0x1000 0 vs \"open", kSyntaxError, ""},
        {"5 write 0x1000 0 vs \"a\" b", kSyntaxError, ""},
        {"5 write 0x1000 0 os 12*4", kSyntaxError, ""},
        {"5 write 0x1000 0 os YWJjY", kSyntaxError, ""},
        {"5 write 0x1000 0 hex 1", kSyntaxError, ""},
        {"5 write 0x1000 0 hex 0g", kSyntaxError, ""},
        {"5 write 0x1000 0 d YWJjY", kSyntaxError, ""},
        {"5 write 0x1000 0 d YW*j", kSyntaxError, ""},
        {"5 write 0x1000 0 x8 0x100", kSyntaxError, ""},
        {"5 write 0x1000 0 td 1", kNotSupported, ""},
        {"5 read 0x1000 0 zz", kSyntaxError, ""},
        {"0 read 0x1000 0 u8", kUnsupportedNode, ""},
        {"[9] 1 0 read 0x1000 0", kUnsupportedNode, "9"},
        {"128 start", kUnsupportedNode, ""},
        {"300 start", kUnsupportedNode, ""},
        {"1 128 start", kUnsupportedNode, ""},
        {"2 5 start", kUnsupportedNet, ""},
        {"[10] 2 5 read 0x1000 0 u8", kUnsupportedNet, "10"},
        {"0 5 start", kUnsupportedNet, ""},
        {"5 reset", kSyntaxError, ""},
        {"5 reset everything", kSyntaxError, ""},
        {"5 init 3", kSyntaxError, ""},
        {"init 9", kNotSupported, ""},
        {"init 10", kSyntaxError, ""},
        {"set node 0", kUnsupportedNode, ""},
        {"set node 128", kUnsupportedNode, ""},
        {"set node x", kSyntaxError, ""},
        {"set network 2", kUnsupportedNet, ""},
        {"set sdo_block 2", kSyntaxError, ""},
        {"lss_switch_glob 2", kSyntaxError, ""},
        {"lss_switch_sel 1 2 3", kSyntaxError, ""},
        {"lss_set_node 0", kUnsupportedNode, ""},
        {"lss_set_node 128", kUnsupportedNode, ""},
        {"lss_conf_bitrate 1 4", kNotSupported, ""},
        {"lss_conf_bitrate 0", kSyntaxError, ""},
        {"lss_inquire_addr 4", kSyntaxError, ""},
        {"lss_store now", kSyntaxError, ""},
        {"_lss_fastscan 70000", kSyntaxError, ""},
        {"lss_allnodes 100 2", kSyntaxError, ""},
        {"lss_allnodes 100 0 1", kUnsupportedNode, ""},
        {"lss_allnodes 100 2 2", kSyntaxError, ""},
        {"lss_allnodes 100 2 1 0 1 0 2 0 3 0 4", kNotSupported, ""},
        {"set heartbeat 100", kNotSupported, ""},
        {"send 0x800 0", kSyntaxError, ""},
        {"send 0x181 9", kSyntaxError, ""},
        {"send 0x181 2 0x12", kSyntaxError, ""},
        {"send 0x181 rtr", kSyntaxError, ""},
        {"info nothing", kNotSupported, ""},
        {"[4] sync", kNotSupported, "4"},
        {"[5] lss_identify", kNotSupported, "5"},
        {"[6] ???", kSyntaxError, "6"},
        {"[7]", kSyntaxError, "7"},
        {"[7 5 start", kSyntaxError, ""},
        {"[#] 5 start", kSyntaxError, ""},
        {"5 help", kSyntaxError, ""},
        {"[8] 5 write 0x2200 0 vs \"open # not a comment", kSyntaxError, "8"},
        {"[x] 5 start", kSyntaxError, ""},
        {"[] 5 start", kSyntaxError, ""},
        {"[99999999999] 5 start", kSyntaxError, ""},
    };
    // EXPECT is used here, so one wrong row does not hide the results of those after it.
    for (const auto &c : cases) {
        Request r;
        EXPECT_EQ(parse_request(c.line, r), c.error) << c.line;
        // The sequence has to be stored even though the parse fails, because reply_line takes it
        // from the Request to mark the error reply. Brackets that cannot be read, as in "[x]" or
        // "[7 5 start", leave it empty.
        EXPECT_EQ(r.sequence, c.sequence) << c.line;
    }
    // A NUL byte inside a number is not its end.
    Request r;
    // The length is passed because a string built from the literal alone would end at the NUL. The
    // literal is split after \0 because "\02" would be read as one octal escape.
    EXPECT_EQ(parse_request(std::string("5 write 0x1000 0 u8 1\0"
                                        "2",
                                        22),
                            r),
              kSyntaxError);
    // The same for a sequence number: a reader that stopped at the NUL would take this one for 1.
    EXPECT_EQ(parse_request(std::string("[1\0"
                                        "2] 5 start",
                                        13),
                            r),
              kSyntaxError);
}

// Formats replies from a parsed request, which supplies the sequence number, and from bodies made
// by hand or by error_body.
TEST(GatewayRequest, Replies) {
    Request r;
    ASSERT_EQ(parse_request("[0x1F] 5 start", r), 0);
    // 0x1F comes back as decimal 31, the form in which the parser stored it.
    EXPECT_EQ(reply_line(r, "OK"), "[31] OK\r\n");
    // A default Request has no sequence, so the reply starts directly with its body, without empty
    // brackets.
    EXPECT_EQ(reply_line(Request{}, error_body(101, false)), "ERROR: 101 #Syntax error.\r\n");
    EXPECT_EQ(error_body(107, false), "ERROR: 107 #Unsupported node.");
    // A code without a known text gives the bare number, with no comment after it.
    EXPECT_EQ(error_body(999, false), "ERROR: 999");
    // Several lines are one reply: LF between them, CR LF at its end, and
    // notes before the sequence number.
    EXPECT_EQ(reply_line(r, "# found 1\n# done\nOK"), "# found 1\n# done\n[31] OK\r\n");
    EXPECT_EQ(reply_line(r, "Requests:\n  read"), "[31] Requests:\n  read\r\n");
    // With true the code is printed as 0x and eight hexadecimal digits, the form for SDO aborts;
    // with false it is decimal.
    EXPECT_EQ(error_body(0x06020000, true),
              "ERROR: 0x06020000 #object does not exist in the object dictionary");
    EXPECT_EQ(error_body(0x05040000, true), "ERROR: 0x05040000 #SDO protocol timed out");
    // Inner quotes are doubled and the whole is put in quotes, the same form that the parser takes
    // apart for a vs value.
    EXPECT_EQ(quoted("say \"hi\""), "\"say \"\"hi\"\"\"");
}

TEST(GatewayRequest, LinesAndTheirLimit) {
    LineSplitter s;
    // Exactly at the limit, so it must pass unmarked; the line end after it does not count towards
    // its length.
    const std::string longest(kLineMax, 'a');
    // Mixes both line ends, then a line two characters over the limit, then a rest without any
    // line end.
    const std::string input = "one\r\ntwo\n" + longest + "\r\n" + longest + "bc\r\nlast";
    // "one" and its CR LF take five bytes, so the first piece stops after "tw" and the splitter
    // has to keep that start until the next feed.
    s.feed(input.data(), 7); // a line straddles two reads
    s.feed(input.data() + 7, input.size() - 7);
    EXPECT_TRUE(s.finish()) << "the line without its end is reported";
    // The overlong line is handed out cut to kLineMax, without its "bc", and with the flag set, so
    // that the caller can still answer it.
    const struct {
        std::string text;
        bool overlong;
    } expected[] = {{"one", false}, {"two", false}, {longest, false}, {longest, true}};
    for (const auto &e : expected) {
        ASSERT_TRUE(s.has_line());
        const LineSplitter::Line l = s.take();
        EXPECT_EQ(l.text, e.text);
        EXPECT_EQ(l.overlong, e.overlong);
    }
    EXPECT_FALSE(s.has_line()) << "a line without its end is never a request";
    // The first finish already dropped "last", so a second one has nothing left to report.
    EXPECT_FALSE(s.finish());
}

} // namespace
