// The online layer in one process without a bus: receive-filter registry,
// node attachment, the error and abort texts, the interface configuration
// and its profile keys (in memory).
#include "app/online/CANopenErrors.h"
#include "app/online/CANopenMaster.h"
#include "app/online/CANopenNode.h"
#include "app/online/CANopenQueue.h"
#include "app/online/InterfaceConfig.h"
#include "app/online/Profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---- receive-filter registry ------------------------------------------------

TEST(Queue, RegisterAndResetCodes) {
    // The accepted ranges are node 1 to 127, slot 1 to 10 and kind 0 or 1. A bad node gives -90, a
    // bad slot or kind -93.
    CCANopenQueue q;
    struct Case {
        int node, slot, kind;
        int16_t expected;
    } const registers[] = {
        {0, 1, 0, -90}, {128, 1, 0, -90}, {0, 11, 0, -90}, {128, 0, 1, -90},
        {5, 0, 0, -93}, {5, 11, 0, -93},  {5, 1, 2, -93},  {5, 1, -1, -93},
        {5, 1, 0, 0},   {5, 10, 1, 0},    {127, 5, 1, 0},
    };
    // The node is judged before the slot: 128/0/1 has both wrong and still answers -90. Identifier
    // and length stay the same in all rows, so they play no part in the codes.
    for (const Case &c : registers)
        EXPECT_EQ(q.Register(c.node, c.slot, c.kind, 0x181, 8), c.expected)
            << c.node << "/" << c.slot << "/" << c.kind;
    // Reset takes one kind more than Register: 5/1/2 is refused there and accepted here. Slot 0
    // with kind 0 or 2 gives -93, although slot 0 has a use together with kind -1, as the next
    // test shows.
    const Case resets[] = {
        {0, 0, -1, -90}, {128, 1, 0, -90}, {5, 0, 0, -93}, {5, 0, 2, -93}, {5, 11, 0, -93},
        {5, 1, 3, -93},  {5, 1, -1, -93},  {5, 1, 2, 0},   {5, 10, 1, 0},
    };
    for (const Case &c : resets)
        EXPECT_EQ(q.Reset(c.node, c.slot, c.kind), c.expected)
            << c.node << "/" << c.slot << "/" << c.kind;
    EXPECT_EQ(CCANopenQueue::GetEntry(5, 10, 1).InUse, 0);
    // Reset(5, 1, 2) succeeded in the loop, yet the kind 0 entry of the same slot must survive it.
    // Success therefore doesn't mean that every kind of the slot was cleared.
    EXPECT_EQ(CCANopenQueue::GetEntry(5, 1, 0).InUse, 1);
}

// Slot 0 with kind -1 is the form of Reset that clears a whole node. Two nodes are filled, one is
// reset, and the entries are then read through static calls, so what is checked is the table
// behind the class and not a copy in q.
TEST(Queue, ResetOfANodeLeavesTheOthers) {
    CCANopenQueue q;
    // The emergency identifier is 0x80 plus the node number, so node 5 gives 0x85. It is there
    // before anything has been registered for the node.
    EXPECT_EQ(CCANopenQueue::GetEmergencyIdentifier(5), 0x85);
    EXPECT_EQ(CCANopenQueue::GetEmergencyLength(127), 8);
    ASSERT_EQ(q.Register(5, 3, 0, 0x185, 0x1FF), 0);
    ASSERT_EQ(q.Register(6, 3, 1, 0x286, 4), 0);
    EXPECT_EQ(CCANopenQueue::GetEntry(5, 3, 0).Length, 0xFF); // low 8 bits
    // Slot 3 was registered by number but is cleared by this call, which names no slot. Kind -1 is
    // accepted only because the slot is 0; with slot 1 it gives -93.
    ASSERT_EQ(q.Reset(5, 0, -1), 0);
    EXPECT_EQ(CCANopenQueue::GetEntry(5, 3, 0).InUse, 0);
    // A cleared entry loses its identifier as well as its in-use mark, so no old 0x185 is left
    // behind.
    EXPECT_EQ(CCANopenQueue::GetEntry(5, 3, 0).Identifier, 0);
    const CANopenQueueEntry other = CCANopenQueue::GetEntry(6, 3, 1);
    EXPECT_EQ(other.InUse, 1);
    EXPECT_EQ(other.Identifier, 0x286);
    EXPECT_EQ(other.Length, 4);
    // The emergency identifier isn't part of what a node reset clears; it reads the same as before
    // the call.
    EXPECT_EQ(CCANopenQueue::GetEmergencyIdentifier(5), 0x85);
}

// ---- node attachment --------------------------------------------------------

TEST(Node, AttachRegistersSlotsEightAndNineDetachClearsThem) {
    // The queue is declared before the node that gets its address, so it is destroyed after it.
    CCANopenQueue q;
    CCANopenNode n;
    EXPECT_STREQ(n.GetClassName(), "CCANopenNode");
    // A node that has accessed no object yet reports index 0x1000. The abort message of a detached
    // node further down prints this same index.
    EXPECT_EQ(n.GetIndex(), 0x1000);
    ASSERT_TRUE(n.Attach(400, 12, &q));
    EXPECT_EQ(n.GetNodeId(), 12);
    EXPECT_EQ(n.GetLibrary(), 400);
    const CANopenQueueEntry a = CCANopenQueue::GetEntry(12, 8, 0),
                            b = CCANopenQueue::GetEntry(12, 9, 0);
    EXPECT_EQ(a.InUse, 1);
    // The identifiers are a base plus the node number: 0x380 + 12 = 0x38C for slot 8 and 0x480 +
    // 12 = 0x48C for slot 9. The two slots also differ in length, 8 bytes against 6.
    EXPECT_EQ(a.Identifier, 0x38C);
    EXPECT_EQ(a.Length, 8);
    EXPECT_EQ(b.InUse, 1);
    EXPECT_EQ(b.Identifier, 0x48C);
    EXPECT_EQ(b.Length, 6);
    // Detach has to undo both halves of Attach: the node's own number and library go back to 0,
    // and both queue slots are released.
    EXPECT_TRUE(n.Detach());
    EXPECT_EQ(n.GetNodeId(), 0);
    EXPECT_EQ(n.GetLibrary(), 0);
    EXPECT_EQ(CCANopenQueue::GetEntry(12, 8, 0).InUse, 0);
    EXPECT_EQ(CCANopenQueue::GetEntry(12, 9, 0).InUse, 0);
}

// Attach must be all or nothing. After a refusal neither the node number nor the library handle
// may be kept, or the node would look attached without having its slots.
TEST(Node, RefusedAttachLeavesItDetached) {
    CCANopenQueue q;
    CCANopenNode n;
    EXPECT_FALSE(n.Attach(400, 5, nullptr));
    EXPECT_EQ(n.GetLastError(), -94);
    EXPECT_EQ(n.GetNodeId(), 0);
    // The queue is valid this time, so only the node number 128 can cause the refusal. The code is
    // the same -90 that the queue gives for it.
    EXPECT_FALSE(n.Attach(400, 128, &q));
    EXPECT_EQ(n.GetLastError(), -90);
    EXPECT_EQ(n.GetNodeId(), 0);
    EXPECT_EQ(n.GetLibrary(), 0);
    // Detaching a node that isn't attached counts as success, so a caller needn't check first.
    EXPECT_TRUE(n.Detach());
}

// The calls are made on a node without library or queue, so -94 shows that the missing buffer is
// what gets reported. Each call uses another object number, which lets the end of the test tell
// whose number was kept.
TEST(Node, MissingBuffersAreRefusedAndTheObjectIsRecorded) {
    CCANopenNode n;
    int16_t len = 0;
    uint8_t buf[4];
    EXPECT_FALSE(n.ReadSDO(0x2200, 0, nullptr, &len, 4));
    EXPECT_EQ(n.GetLastError(), -94);
    // Here the data buffer is present and only the length pointer is missing; each of the two
    // pointers is required by itself.
    EXPECT_FALSE(n.ReadSDO(0x2201, 1, buf, nullptr, 4));
    EXPECT_FALSE(n.WriteSDO(0x2202, 2, nullptr, 4));
    EXPECT_EQ(n.GetLastError(), -94);
    // Index and subindex are stored even though the call was refused, so a later message can name
    // the object that was asked for.
    EXPECT_EQ(n.GetIndex(), 0x2202);
    EXPECT_EQ(n.GetSubIndex(), 2);
    // With false the text begins with the node number, which is 0 while the node is detached.
    EXPECT_STREQ(n.GetErrorText(false), "Node #0: Illegal parameter (NULL-Pointer).");
}

// ---- texts ------------------------------------------------------------------

TEST(Texts, FirstAndLastMatch) {
    // A code can have more than one text. The two functions return the first and the last of them,
    // so -101 and -102 give different answers while a code with one text gives the same from both.
    struct Case {
        int32_t code;
        const char *first, *last;
    } const cases[] = {
        {0, "No error occured.", "No error occured."},
        {4, "Transfer aborted.", "Transfer aborted."},
        {-60, "Invalid lenght.", "Invalid lenght."},
        {-101, "Function could not be performed because of hard or software errors.",
         "Illegal format."},
        {-102, "Function is not supported this way (support-error).", "Unknown answer."},
        {-123, "Resistance is futile, prepare to assimilate!", "Fatal error!"},
        {-994, "Illegal parameter (NULL-Pointer.", "Illegal parameter (NULL-Pointer."},
        {-10000, "A system error occurred!", "A system error occurred!"},
        {-10061, "Resistance is futile, prepare to assimilate!", "Fatal error!"},
        {-314,
         "Only used in the MOST option to differ between the free- and "
         "\xE2\x80\x98MOST Analyses\xE2\x80\x99 library.",
         "Only used in the MOST option to differ between the free- and "
         "\xE2\x80\x98MOST Analyses\xE2\x80\x99 library."},
    };
    // Codes without an entry, such as -123, get a fallback, and the two functions have different
    // ones. Spelling and punctuation are compared too, so correcting a text in the table means
    // changing it here as well.
    for (const Case &c : cases) {
        EXPECT_STREQ(CANopenErrorTextFirst(c.code), c.first) << c.code;
        EXPECT_STREQ(CANopenErrorTextLast(c.code), c.last) << c.code;
    }
}

TEST(Texts, MasterErrorTextWithSystemErrors) {
    // Below -10000 the rest is a system error number: -10061 is error 61 and -10002 is error 2.
    // The expected words are those of the C library on Linux.
    EXPECT_STREQ(CCANopenMaster::ErrorText(-10061), "No data available"); // ENODATA
    EXPECT_STREQ(CCANopenMaster::ErrorText(-10002), "No such file or directory");
    // 4000 is no system error number, so the result is the general fallback and not a text from
    // the C library.
    EXPECT_STREQ(CCANopenMaster::ErrorText(-10000 - 4000),
                 "Resistance is futile, prepare to assimilate!");
    EXPECT_STREQ(CCANopenMaster::ErrorText(-123), "Resistance is futile, prepare to assimilate!");
    // For a code with two texts the master uses the first one, in agreement with
    // CANopenErrorTextFirst.
    EXPECT_STREQ(CCANopenMaster::ErrorText(-101),
                 "Function could not be performed because of hard or software errors.");
    EXPECT_STREQ(CCANopenMaster::ErrorText(-429),
                 "The hardware is not present (or could not be found) at a channel.\nThis may "
                 "occur with removable hardware or faulty hardware.");
}

// The lookup needs the complete 32-bit abort code. A code that isn't listed, 0 included, gives a
// fixed text and no null pointer, so callers can print the result directly.
TEST(Texts, AbortTexts) {
    EXPECT_STREQ(CANopenAbortText(0x06020000), "Object does not exist in the object dictionary.");
    EXPECT_STREQ(CANopenAbortText(0x06070010),
                 "Data type does not match, length of service parameter does not match");
    EXPECT_STREQ(CANopenAbortText(0x08000000), "general error");
    EXPECT_STREQ(CANopenAbortText(0x05040004), "CRC error (block mode only).");
    EXPECT_STREQ(CANopenAbortText(0x06090036), "Maximum value is less than minimum value.");
    EXPECT_STREQ(CANopenAbortText(0x12345678), "Unknown SDO abort code.");
    EXPECT_STREQ(CANopenAbortText(0), "Unknown SDO abort code.");
}

TEST(Texts, AbortMessageOfAnUnknownCodePrintsTheCode) {
    // Without a driver a node cannot get an abort; a detached node still
    // formats its message from what it holds.
    CCANopenNode n;
    // With true the text comes alone; with false it is wrapped in node number, object and code.
    EXPECT_STREQ(n.GetAbortText(true), "Unknown SDO abort code.");
    // Each part has a fixed width or form: the index has four hex digits, the subindex two and the
    // abort code eight. The object is 1000/00 because nothing has been accessed yet.
    EXPECT_STREQ(n.GetAbortText(false),
                 "Node #0, Object 1000/00: SDO-Transfer aborted!\n\n\tSDO-Abort "
                 "0x00000000 - Unknown SDO abort code.");
}

TEST(Master, DefaultsAndSettingsText) {
    CCANopenMaster m;
    EXPECT_STREQ(m.GetClassName(), "CCANopenMaster");
    EXPECT_FALSE(m.IsInitialized());
    EXPECT_EQ(m.GetLibrary(), 0);
    EXPECT_EQ(m.GetBoardType(), -1);
    // The baud rate is held as a table index, not as a speed: 7 stands for 20 kBit/s, as the
    // settings text below shows.
    EXPECT_EQ(m.GetBaudrate(), 7);
    EXPECT_EQ(m.GetSDOTimeout(), 100);
    EXPECT_EQ(m.GetLSSTimeout(), 100);
    std::string text;
    EXPECT_TRUE(m.GetSettings(text));
    EXPECT_EQ(text, "Baudrate=20kBit/s (CiA), NodeNo=0, Heartbeat=0ms, SDO-Timeout=100ms");
    // Nothing loaded: masterapi's -9999, and no time-out is kept.
    EXPECT_EQ(m.SetSDOTimeout(1000), 100);
    EXPECT_EQ(m.GetLastError(), -9999);
    // The refused call returned the value in force, 100, and not the 1000 it was given. A caller
    // has to compare the result or look at the last error to notice the refusal.
    EXPECT_EQ(m.GetSDOTimeout(), 100);
    EXPECT_STREQ(m.GetErrorText(), "No CAN Interface DLL loaded!");
    // Index 5 is a valid rate, but without a library the change is refused, and the settings text
    // must still show the old rate.
    EXPECT_FALSE(m.SetBaudrate(5, 1));
    EXPECT_TRUE(m.GetSettings(text));
    EXPECT_EQ(text, "Baudrate=20kBit/s (CiA), NodeNo=0, Heartbeat=0ms, SDO-Timeout=100ms");
    // The indices run from 0 to 8, so 9 is the first one without a text.
    EXPECT_STREQ(CANopenBaudrateText(9), "???");
    EXPECT_TRUE(m.Terminate());
}

// The master creates the nodes itself and hands out pointers to them. Adding and removing needs no
// loaded library, but it does go through the shared queue, which is why slot 8 is watched along
// with the table.
TEST(Master, NodeTableWithoutABus) {
    CCANopenMaster m;
    CCANopenNode *a = nullptr, *b = nullptr;
    EXPECT_FALSE(m.AddNode(0, &a));
    EXPECT_EQ(m.GetLastError(), -90);
    EXPECT_FALSE(m.AddNode(128, &a));
    ASSERT_TRUE(m.AddNode(5, &a));
    ASSERT_NE(a, nullptr);
    // Number 5 is already taken, so this gives -97 and leaves b as it was. The first node stays in
    // the table.
    EXPECT_FALSE(m.AddNode(5, &b));
    EXPECT_EQ(m.GetLastError(), -97);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(m.GetNode(5), a);
    EXPECT_EQ(a->GetNodeId(), 5);
    // AddNode also attaches the new node, so its queue slot is in use without a further call.
    EXPECT_EQ(CCANopenQueue::GetEntry(5, 8, 0).InUse, 1);
    // The output pointer is optional. Node 6 stays in the table until Terminate and is used there.
    EXPECT_TRUE(m.AddNode(6, nullptr));

    EXPECT_FALSE(m.RemoveNode(nullptr));
    EXPECT_EQ(m.GetLastError(), -94);
    // The cast picks the overload that takes a node number; a plain 0 could just as well be a null
    // pointer and wouldn't compile. 33 below is a valid number with no node behind it, hence -93
    // and not -90.
    EXPECT_FALSE(m.RemoveNode(uint8_t(0)));
    EXPECT_EQ(m.GetLastError(), -90);
    EXPECT_FALSE(m.RemoveNode(uint8_t(33)));
    EXPECT_EQ(m.GetLastError(), -93);
    EXPECT_TRUE(m.RemoveNode(a));
    EXPECT_EQ(m.GetNode(5), nullptr);
    EXPECT_EQ(CCANopenQueue::GetEntry(5, 8, 0).InUse, 0);

    uint8_t id = 0, baud = 0;
    // Each row has one wrong argument: a node number outside 1 to 127 gives -90, a baud index
    // above 8 gives -91 and a missing result pointer gives -94.
    const struct {
        uint8_t first, last, firstBaud, lastBaud;
        uint8_t *id, *baud;
        int16_t error;
    } bad[] = {{0, 5, 7, 7, &id, &baud, -90},     {1, 128, 7, 7, &id, &baud, -90},
               {1, 5, 9, 7, &id, &baud, -91},     {1, 5, 7, 9, &id, &baud, -91},
               {1, 5, 7, 7, nullptr, &baud, -94}, {1, 5, 7, 7, &id, nullptr, -94}};
    for (const auto &c : bad) {
        EXPECT_EQ(m.SearchNode(c.first, c.last, c.firstBaud, c.lastBaud, c.id, c.baud), -1);
        EXPECT_EQ(m.GetLastError(), c.error);
    }
    // A baud-rate scan with a node object: -2, the last error untouched.
    EXPECT_EQ(m.SearchNode(1, 5, 0, 8, &id, &baud), -2);
    // The -94 is left over from the last row of the table above. Node 6 is still in the table
    // here, and that is the node object which rules out the scan over rates 0 to 8.
    EXPECT_EQ(m.GetLastError(), -94);

    // Terminate has to empty the node table and release the queue slots; node 6 was not removed by
    // hand.
    EXPECT_TRUE(m.Terminate());
    EXPECT_EQ(m.GetNode(6), nullptr);
    EXPECT_EQ(CCANopenQueue::GetEntry(6, 8, 0).InUse, 0);
}

// ---- interface configuration ------------------------------------------------

TEST(InterfaceConfig, EmptyProfileGivesTheDefaults) {
    CMemoryProfile p;
    CInterfaceConfig c;
    // Two fields are spoiled first, to show that Load puts the default in place of a missing key
    // and doesn't keep the old value.
    c.BoardName = "x";
    c.TcpPort = 1;
    c.Load(p);
    EXPECT_EQ(c.BoardName, "ZU-VUR-Izevero (Brisk)");
    EXPECT_EQ(c.VendorName, "Quenby");
    EXPECT_EQ(c.Baudrate, 7);
    EXPECT_EQ(c.CommBaud, 57600u);
    // The address is one 32-bit number with its first octet in the highest byte; this one is the
    // loopback address.
    EXPECT_EQ(c.TcpAddr, 0x7F000001u);
    EXPECT_EQ(c.TcpPort, 60000u);
    EXPECT_EQ(c, CInterfaceConfig{});
    EXPECT_EQ(LoadDisplayRadix(p), 0);
    EXPECT_EQ(LoadLMTFlag(p), 0);
    EXPECT_TRUE(LoadRecentFiles(p).empty());
    EXPECT_EQ(p.Count(), 0u); // loading writes nothing
}

// The profile holds the speed as text, and Load turns it into a table index. Text that equals no
// entry gives 7: a blank, a leading zero or a mere beginning such as "1" is enough for that.
TEST(InterfaceConfig, BaudrateTextIsMatchedExactly) {
    const struct {
        const char *text;
        uint8_t index;
    } cases[] = {{"1000", 0}, {"800", 1},  {"125", 4}, {"10", 8}, {"20", 7}, {"125 ", 7},
                 {" 125", 7}, {"0125", 7}, {"", 7},    {"50", 6}, {"1", 7}};
    for (const auto &c : cases) {
        // A new profile and configuration for each row keep one result from being mistaken for the
        // next.
        CMemoryProfile p;
        p.WriteProfileString("Interface", "Baudrate", c.text);
        CInterfaceConfig cfg;
        cfg.Load(p);
        EXPECT_EQ(cfg.Baudrate, c.index) << '"' << c.text << '"';
    }
}

TEST(InterfaceConfig, StoreWritesEveryKeyWithItsKind) {
    CInterfaceConfig c;
    c.BoardName = "PCAN-USB";
    c.VendorName = "PEAK-System Technik";
    c.Baudrate = 4;
    // Addresses are entered in hexadecimal but stored as decimal integers: 0x2E0 becomes 736.
    c.Address = 0x2E0;
    c.Interrupt = 5;
    c.LptPort = 2;
    c.CommPort = 3;
    c.CommBaud = 115200;
    // This is above 2147483647, so it would turn negative if it were written as a signed 32-bit
    // number. The expected 3232235521 and the reload below both depend on its staying unsigned.
    c.TcpAddr = 0xC0A80001;
    c.TcpPort = 5000;
    CMemoryProfile p;
    c.Store(p);
    using K = CMemoryProfile::Kind;
    const struct {
        const char *key;
        K kind;
        std::string text;
    } keys[] = {{"Board", K::Text, "PCAN-USB"},        {"Vendor", K::Text, "PEAK-System Technik"},
                {"Baudrate", K::Text, "125"},          {"Address", K::Integer, "736"},
                {"Interrupt", K::Integer, "5"},        {"LptPort", K::Integer, "2"},
                {"CommPort", K::Integer, "3"},         {"CommBaud", K::Integer, "115200"},
                {"TcpAddr", K::Integer, "3232235521"}, {"TcpPort", K::Integer, "5000"}};
    for (const auto &k : keys) {
        EXPECT_EQ(p.KindOf("Interface", k.key), k.kind) << k.key;
        EXPECT_EQ(p.GetProfileString("Interface", k.key, "?"), k.text) << k.key;
    }
    // Ten keys are listed above, so this shows that Store writes no others.
    EXPECT_EQ(p.Count(), 10u);
    CInterfaceConfig back;
    back.Load(p);
    EXPECT_EQ(back, c);

    // An index without a speed is stored as "20", the text of default index 7, so the profile
    // stays readable for Load. The second Store also overwrites the "125" from before.
    c.Baudrate = 9; // outside the table
    c.Store(p);
    EXPECT_EQ(p.GetProfileString("Interface", "Baudrate", "?"), "20");
}

TEST(InterfaceConfig, SettingsAndRecentFiles) {
    CMemoryProfile p;
    StoreDisplayRadix(p, 2);
    StoreLMTFlag(p, 1);
    EXPECT_EQ(p.KindOf("Settings", "Display"), CMemoryProfile::Kind::Integer);
    EXPECT_EQ(LoadDisplayRadix(p), 2);
    EXPECT_EQ(LoadLMTFlag(p), 1);
    // The empty third name is skipped when the list is read, and the fifth name doesn't come back
    // at all.
    StoreRecentFiles(p, {"/a.eds", "/b.xml", "", "/d.eds", "/e.eds"});
    EXPECT_EQ(p.GetProfileString("Recent File List", "File2", ""), "/b.xml");
    EXPECT_EQ(LoadRecentFiles(p), (std::vector<std::string>{"/a.eds", "/b.xml", "/d.eds"}));
    // A shorter list must also remove what the longer one left; otherwise "/b.xml" would reappear
    // behind the new name.
    StoreRecentFiles(p, {"/z.eds"});
    EXPECT_EQ(LoadRecentFiles(p), (std::vector<std::string>{"/z.eds"}));
}

TEST(InterfaceConfig, SlotTypes) {
    CInterfaceConfig c;
    c.Address = 0x300;
    c.Interrupt = 10;
    c.LptPort = 1;
    c.CommPort = 2;
    // The slot type decides which two fields of the configuration are shown: 1 address and
    // interrupt, 2 parallel port and interrupt, 3 serial port and its rate, 4 IP address and port.
    // Other numbers, negative ones included, give empty texts and zeros.
    const struct {
        int slot;
        const char *label1, *note1, *label2, *note2;
        uint32_t p1, p2;
    } rows[] = {
        {1, "&Address:", "(hexadecimal)", "&Interrupt:", "", 0x300, 10},
        {2, "&Parallel port:", "", "&Interrupt:", "", 1, 10},
        {3, "Serial &port:", "", "&Serial baud:", "Bit/s", 2, 57600},
        {4, "IP &Address:", "", "&Port number:", "", 0x7F000001, 60000},
        {0, "", "", "", "", 0, 0},
        {5, "", "", "", "", 0, 0},
        {-1, "", "", "", "", 0, 0},
    };
    for (const auto &r : rows) {
        const CSlotTypeInfo &t = InterfaceSlotType(r.slot);
        // The texts for an unknown slot must be empty strings; a null pointer would fail the
        // comparison with "".
        EXPECT_STREQ(t.Label1, r.label1) << r.slot;
        EXPECT_STREQ(t.Note1, r.note1) << r.slot;
        EXPECT_STREQ(t.Label2, r.label2) << r.slot;
        EXPECT_STREQ(t.Note2, r.note2) << r.slot;
        EXPECT_EQ(InterfaceParameter1(r.slot, c), r.p1) << r.slot;
        EXPECT_EQ(InterfaceParameter2(r.slot, c), r.p2) << r.slot;
    }
}

TEST(InterfaceConfig, TextFormsAndListPositions) {
    // Addresses are padded to four upper-case hex digits, but a longer one is printed in full and
    // not cut.
    EXPECT_EQ(InterfaceAddressText(0x2E0), "02E0");
    EXPECT_EQ(InterfaceAddressText(0x12345), "12345");
    EXPECT_EQ(InterfaceDecimalText(65535), "65535");
    // A small number is taken as the list position itself, so baud value 8 gives 8. The first
    // match counts: 10 finds "1000" at 0 before "10" at 8. Without a match the baud list gives 7,
    // the port list 0 and the serial list -1. The serial list isn't addressed by position, so 0
    // and 8 find nothing there.
    const struct {
        uint32_t value;
        int baud, lpt, serial;
    } cases[] = {
        // Beyond a list: the first entry that begins with the number ("12"
        // is "125", "50" is "500", "9" is "9600").
        {0, 0, 0, -1},      {8, 8, 8, -1},   {9, 7, 8, 5},    {10, 0, 0, -1},
        {12, 4, 0, 2},      {50, 2, 0, -1},  {125, 4, 0, -1}, {57600, 7, 0, 8},
        {921600, 7, 0, 12}, {1200, 7, 0, 2}, {99, 7, 0, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(InterfaceBaudrateListPosition(c.value), c.baud) << c.value;
        EXPECT_EQ(InterfacePortListPosition(true, c.value), c.lpt) << c.value;
        EXPECT_EQ(InterfaceSerialBaudListPosition(c.value), c.serial) << c.value;
    }
    EXPECT_EQ(InterfacePortListPosition(false, 9), 8); // "COM9"
}

TEST(InterfaceConfig, ParameterChecksInOrder) {
    using F = EInterfaceField;
    // The checks run in the order IP address, port, address, interrupt, and the first failure ends
    // them. In the first row all fields are bad, yet only the IP address is named.
    const struct {
        CInterfaceFields fields;
        const char *message;
        F field;
    } cases[] = {
        {{false, "x", "x", "x"}, "Please enter a valid IP address", F::IpAddress},
        {{true, "65536", "2E0", "5"}, "Please enter a valid port number", F::TcpPort},
        {{true, "", "2E0", "5"}, "Please enter a valid port number", F::TcpPort},
        {{true, "-1", "2E0", "5"}, "Please enter a valid port number", F::TcpPort},
        {{true, "60000", "2G0", "5"}, "Please enter a valid address", F::Address},
        {{true, "60000", "", "5"}, "Please enter a valid address", F::Address},
        {{true, "60000", "100000000", "5"}, "Please enter a valid address", F::Address},
        {{true, "60000", "2e0", "five"}, "Please enter a valid number", F::Interrupt},
        {{true, "60000", "2e0", "5 5"}, "Please enter a valid number", F::Interrupt},
        {{true, " 65535 ", "ffffffff", "0"}, nullptr, F::None},
    };
    for (const auto &c : cases) {
        CInterfaceConfig cfg;
        // The result goes to cfg only when all four checks pass. Blanks around a number are
        // accepted, as in " 65535 ", but not inside it, as in "5 5". The address is read as
        // hexadecimal in either case and must fit in 32 bits, so "ffffffff" passes and "100000000"
        // doesn't.
        const CInterfaceCheck r = CheckInterfaceFields(c.fields, &cfg);
        if (c.message == nullptr) {
            EXPECT_EQ(r.Message, nullptr);
            EXPECT_EQ(cfg.TcpPort, 65535u);
            EXPECT_EQ(cfg.Address, 0xFFFFFFFFu);
            EXPECT_EQ(cfg.Interrupt, 0u);
        } else {
            EXPECT_STREQ(r.Message, c.message) << c.fields.TcpPort << "|" << c.fields.Address;
            EXPECT_EQ(cfg, CInterfaceConfig{}); // nothing taken from a failed check
        }
        EXPECT_EQ(r.Field, c.field);
    }
}

} // namespace
