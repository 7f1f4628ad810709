// The PDO window's and the device information sheet's rules without Qt:
// PDO list and objects, data parsing, received rows, device information
// fields.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/model/CANopen.h"
#include "app/ui/DeviceInfoPages.h"
#include "app/ui/PdoData.h"
#include "app/ui/PdoObjects.h"
#include "app/ui/ReceivedList.h"

namespace {

// The unique_ptr hands ownership to d, so the returned pointer is only borrowed and can be used
// while d keeps this device information. Tests use it to change fields after the model has taken
// the object.
CCANopenDeviceInfo *AddInfo(CCANopen &d, int rx, int tx) {
    auto *info = d.SetDeviceInfo(std::make_unique<CCANopenDeviceInfo>());
    info->SetNrOfRXPDO(uint16_t(rx));
    info->SetNrOfTXPDO(uint16_t(tx));
    return info;
}

// Creates the object only when the index is new, so several subindices can be added under one
// index by repeated calls. The name is passed on as raw bytes, which lets a test use characters
// outside ASCII.
void AddVar(CCANopen &d, uint16_t index, uint8_t sub, const char *name, int type) {
    CCANopenObject *o = d.ObjectByIndex(index);
    if (o == nullptr) o = d.AddObject(index);
    CCANopenObjectEntry *e = o->AddEntry(sub);
    e->SetParameterName(name);
    e->SetDataType(type);
}

} // namespace

// The names come from the two counts alone: no communication object is added here, yet 2 and 1
// give three names, receive PDOs first. Without device information the list is empty.
TEST(PdoObjects, ListComesFromTheDeviceInformation) {
    CCANopen d;
    EXPECT_TRUE(PdoListTexts(d).empty());
    AddInfo(d, 2, 1);
    EXPECT_EQ(PdoListTexts(d), (std::vector<std::string>{"RxPDO1", "RxPDO2", "TxPDO1"}));
}

// The number in a PDO name counts the communication objects that exist, not the offset from the
// base index. With 1400h and 1402h present and 1401h absent, RxPDO2 is 1402h. The mapping index is
// the communication index plus 200h, giving 1602h even though no such object was added to the
// model.
TEST(PdoObjects, NthExistingCommunicationObjectAndItsMapping) {
    CCANopen d;
    d.AddObject(0x1400);
    d.AddObject(0x1402);
    d.AddObject(0x1A00 + 511);
    d.AddObject(0x1800 + 511);
    d.AddObject(0x1800 + 512); // outside the range: never counted

    PdoLocation rx2 = LocatePdo(d, "RxPDO2");
    ASSERT_TRUE(rx2.valid && rx2.found);
    EXPECT_EQ(rx2.kind, PdoKind::Receive);
    EXPECT_EQ(rx2.commIndex, 0x1402);
    EXPECT_EQ(rx2.mapIndex, 0x1602);

    // The only transmit object in range is 1800h + 511 = 19FFh, so it is number 1 in spite of its
    // high index. 1A00h, which is 1800h + 512, is the first mapping index and must not count as a
    // second PDO, as the TxPDO2 check below confirms.
    PdoLocation tx1 = LocatePdo(d, "TxPDO1");
    ASSERT_TRUE(tx1.found);
    EXPECT_EQ(tx1.kind, PdoKind::Transmit);
    EXPECT_EQ(tx1.commIndex, 0x19FF);
    EXPECT_EQ(tx1.mapIndex, 0x1BFF);

    EXPECT_FALSE(LocatePdo(d, "RxPDO3").found);
    EXPECT_FALSE(LocatePdo(d, "TxPDO2").found);
    // A name that cannot be parsed clears valid, while a well-formed name with no matching object
    // clears found. The bad forms are a missing number, number zero, no direction, trailing text
    // and wrong letter case.
    for (const char *bad : {"", "RxPDO", "RxPDO0", "PDO1", "RxPDO1x", "rxpdo1"})
        EXPECT_FALSE(LocatePdo(d, bad).valid) << bad;
}

// All fields are filled before the first call, so a blank text can only come from the entry count.
// The count acts as the highest subindex shown: 0 shows just itself, 2 adds COB-ID and
// transmission type, and 5 reaches the event timer.
TEST(PdoObjects, CommunicationTextsAsFarAsTheNumberOfEntriesReaches) {
    PdoCommParams p;
    p.cobId = 0x80000201;
    p.transmissionType = 255;
    p.inhibitTime = 100;
    p.cmsPriority = 3;
    p.eventTimer = 1000;
    p.entries = 0;
    PdoCommTexts t = FormatCommParams(p);
    EXPECT_EQ(t.entries, "0");
    EXPECT_EQ(t.cobId, "");
    p.entries = 2;
    t = FormatCommParams(p);
    EXPECT_EQ(t.cobId, "0x80000201");
    EXPECT_EQ(t.transmissionType, "255");
    EXPECT_EQ(t.inhibitTime, "");
    p.entries = 5;
    t = FormatCommParams(p);
    EXPECT_EQ(t.inhibitTime, "100");
    EXPECT_EQ(t.cmsPriority, "3");
    EXPECT_EQ(t.eventTimer, "1000");
    // The label keeps the flag bits: 80000181h is shown whole, not cut down to identifier 181h.
    EXPECT_EQ(CobIdText(0x201), "COB-Id. = 0x201");
    EXPECT_EQ(CobIdText(0x80000181), "COB-Id. = 0x80000181");
}

TEST(PdoObjects, MappingRowsNameTheMappedEntries) {
    CCANopen d;
    AddVar(d, 0x6200, 1, "Write Output 8", CANOPEN_UNSIGNED8);
    AddVar(d, 0x2000, 0, "Speed \xE4", CANOPEN_INTEGER16);
    PdoMapping m;
    m.count = 3;
    // A mapping value packs the index into the upper 16 bits, the subindex into the next 8 and the
    // length in bits into the lowest 8. 62000108h is therefore 6200h, subindex 1, 8 bits, and
    // 20000010h is 2000h, subindex 0, 16 bits.
    m.values[0] = 0x62000108;
    m.values[1] = 0x20000010;
    m.values[2] = 0x30000020; // not in the description
    m.values[3] = 0x62000108; // beyond the count
    DescribeMapping(d, m);
    EXPECT_EQ(m.objects[0], "Write Output 8 (Unsigned8)");
    EXPECT_EQ(m.types[0], CANOPEN_UNSIGNED8);
    EXPECT_EQ(m.objects[1], "Speed \xE4 (Integer16)");
    EXPECT_EQ(m.objects[2], "(none)");
    EXPECT_EQ(m.types[2], 0);
    // Slot 3 holds the same value as slot 0, which does resolve, so "(none)" here proves that the
    // count is what stops the lookup.
    EXPECT_EQ(m.objects[3], "(none)");
    EXPECT_EQ(m.types[3], 0);

    PdoMappingRowTexts r = FormatMappingRow(m, 1);
    EXPECT_EQ(r.index, "0x2000");
    EXPECT_EQ(r.subindex, "0x00");
    EXPECT_EQ(r.length, "16");
    // Rows are numbered from 0, so with a count of 3 row 3 is the first one past the end and gives
    // empty text.
    EXPECT_EQ(FormatMappingRow(m, 3).index, "");

    // The count is read from a device and may exceed the table, so Rows() limits it to 8. Row 7
    // now lies within the count, and its unset value is formatted as 0x0000 where a row past the
    // count would be blank.
    m.count = 200; // more than 8 mapped objects: 8 rows
    EXPECT_EQ(m.Rows(), 8);
    EXPECT_EQ(FormatMappingRow(m, 7).index, "0x0000");
}

TEST(PdoObjects, WindowTitle) {
    EXPECT_EQ(PdoWindowTitle(5), "Process Data Objects - Node #5");
    EXPECT_EQ(PdoWindowTitle(127), "Process Data Objects - Node #127");
    EXPECT_EQ(PdoWindowTitle(0), "Process Data Objects - Offline");
}

// A null result means the COB-ID can be used. Bit 31 is tested before the identifier width:
// 80000800h breaks both rules and reports "not valid". Bits 11 to 28 mark an identifier as too
// long, which the cases probe at both ends with 800h and 10000000h.
TEST(PdoData, CobIdChecks) {
    struct {
        uint32_t cobId;
        const char *problem;
    } cases[] = {
        {0x201, nullptr},
        {0x7FF, nullptr},
        {0x40000181, nullptr}, // bit 30 (no RTR allowed) says nothing about the identifier
        {0x80000201, "The COB-Id. is not valid!"},
        {0x80000800, "The COB-Id. is not valid!"},
        {0x00000800, "Only 11-bit identifiers are supported!"},
        {0x10000000, "Only 11-bit identifiers are supported!"},
        {0x20000201, nullptr}, // bit 29 is the frame-format flag, not an identifier bit
    };
    for (const auto &c : cases) {
        const char *p = CobIdProblem(c.cobId);
        // Both sides become std::string so that the text is compared, not the pointer, and null is
        // mapped to an empty string because std::string cannot be built from a null pointer.
        EXPECT_EQ(p ? std::string(p) : "", c.problem ? std::string(c.problem) : "")
            << std::hex << c.cobId;
    }
    EXPECT_EQ(CobIdIdentifier(0x40000201), 0x201);
}

// Tokens are taken one per mapped type and stored low byte first, so 0x1234 gives 34 12. Five
// Unsigned16 need 10 bytes, but TooLong appears only once the fifth token is there; with four
// tokens the result is NotEnough. A bad token wins over missing ones, as "1 x" shows, and tokens
// beyond the last type are ignored. A type that is not an integer, here VS, takes one byte.
TEST(PdoData, TokensByMappedTypes) {
    const int U8 = CANOPEN_UNSIGNED8, U16 = CANOPEN_UNSIGNED16, U32 = CANOPEN_UNSIGNED32,
              I8 = CANOPEN_INTEGER8, I16 = CANOPEN_INTEGER16, I32 = CANOPEN_INTEGER32,
              VS = CANOPEN_VISIBLE_STRING;
    struct {
        const char *text;
        std::vector<int> types;
        PdoParse result;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0x1234 0x56", {U16, U8}, PdoParse::Ok, {0x34, 0x12, 0x56}},
        {"  4660\t 86  ", {U16, U8}, PdoParse::Ok, {0x34, 0x12, 0x56}},
        {"0x1234", {U16, U8}, PdoParse::NotEnough, {}},
        {"", {U8}, PdoParse::NotEnough, {}},
        {"1 2 3 4 5", {U16, U16, U16, U16, U16}, PdoParse::TooLong, {}},
        {"1 2 3 4", {U16, U16, U16, U16, U16}, PdoParse::NotEnough, {}},
        {"1 2 3 4 99", {U16, U16, U16, U16}, PdoParse::Ok, {1, 0, 2, 0, 3, 0, 4, 0}},
        {"1 x", {U16, U16, U16}, PdoParse::InvalidData, {}},
        {"x", {U16, U16}, PdoParse::InvalidData, {}},
        {"256", {U8}, PdoParse::InvalidData, {}},
        {"-1 -2 -3", {I8, I16, I32}, PdoParse::Ok, {0xFF, 0xFE, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF}},
        {"0x12345678 077", {U32, VS}, PdoParse::Ok, {0x78, 0x56, 0x34, 0x12, 077}},
        {"1 2", {U32, U32, U8}, PdoParse::NotEnough, {}},
        {"1 2 3", {U32, U32, U8}, PdoParse::TooLong, {}},
        {"anything", {}, PdoParse::Ok, {}},
    };
    for (const auto &c : cases) {
        uint8_t bytes[8] = {};
        // Starting at -1 shows that the parser sets the length itself: with no mapped types it
        // must write 0 for the empty vector to match.
        int length = -1;
        PdoParse r = PdoTextToBytes(c.text, c.types.data(), int(c.types.size()), bytes, length);
        EXPECT_EQ(int(r), int(c.result)) << c.text;
        // Bytes are compared for Ok only; after any other result the buffer and length are not
        // checked, so callers should not rely on them.
        if (r == PdoParse::Ok) {
            EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + length), c.bytes) << c.text;
        }
    }
    EXPECT_STREQ(PdoParseMessage(PdoParse::InvalidData), "Please enter a valid data!");
    EXPECT_STREQ(PdoParseMessage(PdoParse::TooLong), "Only 8 data bytes can be transmitted!");
    EXPECT_STREQ(PdoParseMessage(PdoParse::NotEnough), "Not enough data entered!");
    EXPECT_EQ(PdoParseMessage(PdoParse::Ok), nullptr);
}

namespace {

// A scripted receiver. Read takes one item per call, and a false return says nothing by itself:
// the caller must ask LastError whether the queue was empty (-30) or a real error occurred. A
// successful read leaves the last error untouched.
struct FakeQueue : CReceivedList::Queue {
    struct Item {
        bool message;
        uint16_t id;
        std::vector<uint8_t> data;
        int32_t error;
    };
    std::deque<Item> items; // what the next reads find; empty: receiver empty
    int32_t last = 0;
    bool Read(uint16_t &id, int16_t &length, uint8_t data[8]) override {
        if (items.empty()) {
            last = -30;
            return false;
        }
        Item it = items.front();
        items.pop_front();
        if (!it.message) {
            last = it.error;
            return false;
        }
        id = it.id;
        length = int16_t(it.data.size());
        // The destination has room for 8 bytes and nothing is checked here, so a test must not
        // queue a longer message.
        for (size_t i = 0; i < it.data.size(); ++i) data[i] = it.data[i];
        return true;
    }
    int32_t LastError() override { return last; }
    std::string ErrorText(int32_t code) override { return "text " + std::to_string(code); }
    void Message(uint16_t id, std::vector<uint8_t> d) { items.push_back({true, id, d, 0}); }
    void Error(int32_t code) { items.push_back({false, 0, {}, code}); }
};

// Joins the three columns with "|" so that a whole row compares as one string, and counts
// DeleteAll calls, since the emptied list alone would not show how often it was cleared.
struct FakeRows : CReceivedList::Rows {
    std::vector<std::string> rows;
    int clears = 0;
    void Append(const std::string &n, const std::string &c, const std::string &d) override {
        rows.push_back(n + "|" + c + "|" + d);
    }
    void DeleteAll() override {
        rows.clear();
        ++clears;
    }
};

} // namespace

// Code -30 means an empty queue and never makes a row. A repeated error is shown once until a
// message arrives or the code changes: the second -9 is dropped, the third appears because 201h
// came between, and -95 appears as a new code.
TEST(ReceivedList, RowsAndErrorRows) {
    FakeQueue q;
    FakeRows rows;
    CReceivedList list;
    list.Reset();
    q.Message(0x181, {0x01, 0xAB});
    q.Message(0x7FF, {});
    q.Error(-30);
    q.Error(-9); // controller stopped
    q.Error(-9); // the same code again: no second row
    q.Message(0x201, {1, 2, 3, 4, 5, 6, 7, 8});
    q.Error(-9); // shown again after a message
    q.Error(-30);
    q.Error(-95);
    while (!q.items.empty()) list.Tick(q, rows, 2000);
    EXPECT_EQ(rows.rows, (std::vector<std::string>{
                             "0|181|01 AB ",
                             "1|7FF|",
                             "ERROR|(-9)|text -9",
                             "2|201|01 02 03 04 05 06 07 08 ",
                             "ERROR|(-9)|text -9",
                             "ERROR|(-95)|text -95",
                         }));
    // Only messages use up numbers, so 201h gets number 2 although an error row stands before it.
    EXPECT_EQ(list.RunningNumber(), 3);
}

// The limit bounds one tick, and what is left waits for the next: five messages with a limit of 3
// give 3, 2 and 0. Numbering carries on across ticks, and the identifier is padded to three hex
// digits.
TEST(ReceivedList, TakesEveryWaitingMessageUpToTheLimit) {
    FakeQueue q;
    FakeRows rows;
    CReceivedList list;
    for (int i = 0; i < 5; ++i) q.Message(uint16_t(i), {uint8_t(i)});
    EXPECT_EQ(list.Tick(q, rows, 3), 3);
    EXPECT_EQ(list.Tick(q, rows, 3), 2);
    EXPECT_EQ(list.Tick(q, rows, 3), 0);
    ASSERT_EQ(rows.rows.size(), 5u);
    EXPECT_EQ(rows.rows[4], "4|004|04 ");
}

TEST(ReceivedList, ClearedAtEvery16384RowsNumberGoesOn) {
    FakeQueue q;
    FakeRows rows;
    CReceivedList list;
    // 32778 messages are numbered 0 to 32777, enough to pass the limit twice and leave ten rows.
    const int total = 2 * 16384 + 10;
    for (int i = 0; i < total; ++i) q.Message(0x123, {uint8_t(i)});
    q.Error(-9);
    // a tick ending exactly on the limit, then the rest
    EXPECT_EQ(list.Tick(q, rows, 16384), 16384);
    // The clear happens as soon as row 16384 is added, within the same tick, not when the next row
    // arrives.
    EXPECT_EQ(rows.clears, 1);
    EXPECT_TRUE(rows.rows.empty());
    EXPECT_EQ(list.RowCount(), 0);
    while (list.Tick(q, rows, 1000) > 0) {}
    EXPECT_EQ(rows.clears, 2);
    ASSERT_EQ(rows.rows.size(), 11u); // ten messages after the second clear, then the error
    // The number is not reset by a clear: 2 * 16384 = 32768 starts the new list. Its data byte is
    // the low byte of 32768, which is 00.
    EXPECT_EQ(rows.rows.front(), "32768|123|00 ");
    EXPECT_EQ(rows.rows[9], "32777|123|09 ");
    EXPECT_EQ(rows.rows.back(), "ERROR|(-9)|text -9");
    EXPECT_EQ(list.RowCount(), 10); // error rows are not counted
}

// Device fields fall back to fixed texts, while author, company, date and revision still appear
// because they are set on the model itself.
TEST(DeviceInfoPages, WithoutDeviceInformation) {
    CCANopen d;
    d.SetFilePath("/x/plain.eds");
    d.SetRevision("7");
    d.SetAuthor("A");
    d.SetCompany("C");
    d.SetDate("2026-01-02");
    d.SetTime("10:00AM");
    auto pages = DeviceInfoPages(d);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0].title, "Device Info...");
    EXPECT_EQ(pages[1].title, "...Device Info...");
    EXPECT_EQ(pages[2].title, "...Device Info");
    EXPECT_EQ(pages[3].title, "File Info");
    // Flattens a page to "label=value" strings, so order and labels are checked too. Baud rate
    // rows after the first have an empty label and begin with "=".
    auto values = [](const DeviceInfoPage &p) {
        std::vector<std::string> v;
        for (const auto &f : p.fields) v.push_back(f.label + "=" + f.value);
        return v;
    };
    EXPECT_EQ(values(pages[0]),
              (std::vector<std::string>{"Vendor name:=(unknown)", "Vendor number:=0",
                                        "Product name:=(unknown)", "Product number:=0",
                                        "Revision number:=0.0", "Order code:=(unknown)",
                                        "Description:="}));
    EXPECT_EQ(values(pages[1]),
              (std::vector<std::string>{"Baud rate:=1.0 MBit/s  not supported",
                                        "=800 kBit/s  not supported", "=500 kBit/s  not supported",
                                        "=250 kBit/s  not supported", "=125 kBit/s  not supported",
                                        "=50 kBit/s  not supported", "=20 kBit/s  not supported",
                                        "=10 kBit/s  not supported"}));
    EXPECT_EQ(values(pages[2]),
              (std::vector<std::string>{
                  "Simple boot-up master:=not supported", "Simple boot-up slave:=not supported",
                  "Number of PDOs:=0 RxPDO(s) and 0 TxPDO(s)",
                  "Granularity:=0- mapping not modifiable", "Dynamic channels:=not supported",
                  "Group Messaging:=not supported", "Layer Settings (LSS):=not supported"}));
    // The doubled ampersand is Qt's way to show a single one in a label, where one alone would
    // mark a shortcut key.
    EXPECT_EQ(values(pages[3]),
              (std::vector<std::string>{"File name:=/x/plain.eds", "File version:=7",
                                        "EDS Version:=3.0", "Author:=A", "Company:=C",
                                        "Date && time:=2026-01-02 10:00AM", "Description:="}));
    EXPECT_EQ(DeviceInfoTitle("plain.eds", 0), "Device Info from 'plain.eds'");
    EXPECT_EQ(DeviceInfoTitle("plain.eds", 5), "Device Info from 'plain.eds' for Node #5");
}

TEST(DeviceInfoPages, FromTheDeviceInformation) {
    CCANopen d;
    CCANopenDeviceInfo *info = AddInfo(d, 4, 2);
    info->SetVendorName("Maker \xE9");
    // The largest 32-bit value shows that the number is printed as unsigned; a signed conversion
    // would give -1.
    info->SetVendorNumber(4294967295u);
    info->SetProductName("Box");
    info->SetProductNumber(17);
    // The upper 16 bits are the major and the lower 16 bits the minor revision, so 00020003h
    // becomes "2.3".
    info->SetRevisionNumber(0x00020003);
    info->SetOrderCode("X-1");
    info->SetDescription("A box");
    // These indices are positions in the rate table, not row numbers: 0 is the first row, 4 is 125
    // kBit/s and 8 is 10 kBit/s, which is the eighth and last row because index 5 is skipped.
    for (int i : {0, 4, 5, 8}) info->SetBaudRate(i, true);
    info->SetSimpleBootUpSlave(true);
    info->SetGranularity(8);
    info->SetLSS_Supported(true);
    info->SetVersion("4.0");
    auto pages = DeviceInfoPages(d);
    EXPECT_EQ(pages[0].fields[0].value, "Maker \xE9");
    EXPECT_EQ(pages[0].fields[1].value, "4294967295");
    EXPECT_EQ(pages[0].fields[3].value, "17");
    EXPECT_EQ(pages[0].fields[4].value, "2.3");
    EXPECT_EQ(pages[0].fields[5].value, "X-1");
    EXPECT_EQ(pages[0].fields[6].value, "A box");
    std::vector<std::string> rates;
    for (const auto &f : pages[1].fields) rates.push_back(f.value);
    // index 5 (100 kbit/s) is supported but has no row
    EXPECT_EQ(rates,
              (std::vector<std::string>{"1.0 MBit/s  is supported", "800 kBit/s  not supported",
                                        "500 kBit/s  not supported", "250 kBit/s  not supported",
                                        "125 kBit/s  is supported", "50 kBit/s  not supported",
                                        "20 kBit/s  not supported", "10 kBit/s  is supported"}));
    EXPECT_EQ(pages[2].fields[0].value, "not supported");
    EXPECT_EQ(pages[2].fields[1].value, "is supported");
    EXPECT_EQ(pages[2].fields[2].value, "4 RxPDO(s) and 2 TxPDO(s) supported");
    EXPECT_EQ(pages[2].fields[3].value, "8 - dynamic mapping supported");
    EXPECT_EQ(pages[2].fields[6].value, "is supported");
    EXPECT_EQ(pages[3].fields[2].value, "4.0");
    EXPECT_EQ(pages[3].fields[6].value, "A box");
    // info still points into d, so the change shows in the pages built by the next call.
    // Granularity 0 switches the text from dynamic to not modifiable.
    info->SetGranularity(0);
    EXPECT_EQ(DeviceInfoPages(d)[2].fields[3].value, "0 - mapping not modifiable");
}
