// Description model: creation by class name, defaults, lookups, tables and
// the computed texts of objects, entries, device information and documents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "app/model/CANopen.h"

namespace {

// Creation goes by exact class name and hands back an owning pointer to the base class. Each
// object must report the name it was made from and CObject as an ancestor. A name that can't be
// created gives null rather than an error, so callers have to test the result.
TEST(Registry, CreatesEveryModelClassByName) {
    for (const char *name :
         {"CCANopen", "CCANopenObject", "CCANopenObjectEntry", "CCANopenText", "CCANopenTable",
          "CCANopenUnits", "CCANopenDeviceInfo", "CCANopenDeviceProfile", "CCANopenEmergency",
          "CCANopenEmergencyCode"}) {
        std::unique_ptr<CObject> o = CObject::CreateObject(name);
        // ASSERT rather than EXPECT, because the next two lines dereference the pointer.
        ASSERT_NE(o, nullptr) << name;
        EXPECT_STREQ(o->GetClassName(), name);
        EXPECT_TRUE(o->IsKindOf(CObject::classInfo));
    }
    EXPECT_EQ(CObject::CreateObject("CCANopenNothing"), nullptr);
    // Differs from the creatable "CCANopen" only in case, so the lookup is case-sensitive.
    EXPECT_EQ(CObject::CreateObject("ccanopen"), nullptr);
    EXPECT_EQ(CObject::CreateObject("CObject"), nullptr); // the root class is not creatable

    auto obj = CObject::CreateObject("CCANopenObject");
    // IsKindOf accepts the object's own class and its ancestors, not a sibling such as
    // CCANopenObjectEntry. The dynamic_cast below checks that the real C++ type agrees with what
    // the class information claims.
    EXPECT_TRUE(obj->IsKindOf(CCANopenObject::classInfo));
    EXPECT_FALSE(obj->IsKindOf(CCANopenObjectEntry::classInfo));
    auto *typed = dynamic_cast<CCANopenObject *>(obj.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetIndex(), 0);
}

// A default entry has index 0 but subindex 255, so it can't be taken for subindex 0. The states of
// its format and value tables start outside Public, Protected and Private, which StateText shows
// as "Invalid".
TEST(Entry, DefaultsAndCreation) {
    CCANopenObjectEntry empty;
    EXPECT_EQ(empty.GetIndex(), 0);
    EXPECT_EQ(empty.GetSubindex(), 255);
    EXPECT_EQ(empty.GetAccess(), ACCESS_CONST);
    EXPECT_EQ(AccessTypeText(empty.GetAccess()), "CONST");
    EXPECT_EQ(empty.GetDataType(), 0);
    EXPECT_EQ(empty.GetState(), STATE_PUBLIC);
    EXPECT_TRUE(empty.Units().IsEmpty());
    EXPECT_EQ(empty.Format().GetState(), STATE_NOT_SET);
    EXPECT_EQ(StateText(empty.Values().GetState()), "Invalid");
    EXPECT_TRUE(empty.Texts().IsEmpty());

    CCANopenObjectEntry e(0x1018, 3);
    EXPECT_EQ(e.GetIndex(), 0x1018);
    EXPECT_EQ(e.GetSubindex(), 3);
    e.SetKeyword(2, "two");
    // Slot 3 doesn't exist: the write is dropped without an error, leaves slot 2 as it was, and
    // reading slot 3 gives an empty text just like the unset slot 1.
    e.SetKeyword(3, "ignored");
    EXPECT_EQ(e.GetKeyword2(), "two");
    EXPECT_EQ(e.GetKeyword(1), "");
    EXPECT_EQ(e.GetKeyword(3), "");
}

// Limits win over the data type. With both set the text is "low,..,high", with one set the open
// side becomes dots, and only when both are empty does the type name appear. Limits are copied as
// written, so "0x10" and "$NODEID+0x80" are not evaluated. Type 0x21 has a name for objects but
// none for entries, hence "User-defined Type".
TEST(Entry, ValueRangeText) {
    struct Case {
        const char *low, *high;
        int type;
        const char *expected;
    } cases[] = {
        {"0", "255", 5, "0,..,255"},         {"1", "", 5, "1,.."},
        {"", "100", 5, "...,100"},           {"", "", 6, "Unsigned16"},
        {"", "", 0x21, "User-defined Type"}, {"0x10", "$NODEID+0x80", 7, "0x10,..,$NODEID+0x80"},
    };
    for (const Case &c : cases) {
        CCANopenObjectEntry e(0x2000, 0);
        e.SetLowLimit(c.low);
        e.SetHighLimit(c.high);
        e.SetDataType(c.type);
        EXPECT_EQ(e.ValueRangeText(), c.expected);
    }
}

// Entries keep the order of adding and may repeat a subindex. FindEntry gives the position of the
// first match or -1, and EntryAt gives null outside the list, negative positions included.
TEST(Object, EntriesAndFindEntry) {
    CCANopenObject o(0x1400);
    EXPECT_EQ(o.FindEntry(0), -1);
    EXPECT_EQ(o.EntryAt(0), nullptr);
    EXPECT_EQ(o.EntryAt(-1), nullptr);
    // The typed zero selects the overload that takes a subindex. That overload creates the entry
    // itself and returns a pointer to it, while the object keeps ownership.
    o.AddEntry(std::uint8_t{0})->SetParameterName("first");
    o.AddEntry(std::make_unique<CCANopenObjectEntry>(0x1400, 2));
    o.AddEntry(std::uint8_t{0})->SetParameterName("second");
    // A null entry is refused: the call returns null and the count below stays at 3, so Entries()
    // has no holes to guard against.
    EXPECT_EQ(o.AddEntry(std::unique_ptr<CCANopenObjectEntry>()), nullptr);
    EXPECT_EQ(o.EntryCount(), 3);
    EXPECT_EQ(o.FindEntry(0), 0);
    EXPECT_EQ(o.FindEntry(2), 1);
    EXPECT_EQ(o.FindEntry(1), -1);
    // An entry created from a subindex alone takes over the index of its object, here 0x1400.
    EXPECT_EQ(o.EntryAt(0)->GetIndex(), 0x1400);
    EXPECT_EQ(o.EntryAt(2)->GetParameterName(), "second");
    std::string names;
    // The middle entry has no name and adds only its semicolon, which gives the double one in
    // "first;;second;".
    for (const CCANopenObjectEntry &e : o.Entries()) names += e.GetParameterName() + ";";
    EXPECT_EQ(names, "first;;second;");
}

// The answer depends on the object code alone: 8 (ARRAY) and 9 (RECORD) say yes. A VAR that holds
// an entry still says no, and a RECORD without entries says yes.
TEST(Object, HasSubEntries) {
    CCANopenObject o(0x1000);
    // Runs from -1 to 10 to cover values on both sides of the named codes as well.
    for (int code = -1; code <= 10; ++code) {
        o.SetObjectCode(code);
        EXPECT_EQ(o.HasSubEntries(), code == 8 || code == 9) << code;
    }
    CCANopenObject var(0x1000);
    var.SetObjectCode(OBJECTCODE_VAR);
    var.AddEntry(std::uint8_t{0});
    EXPECT_FALSE(var.HasSubEntries());
    CCANopenObject record(0x1018);
    record.SetObjectCode(OBJECTCODE_RECORD);
    EXPECT_TRUE(record.HasSubEntries());
}

// The profile number decides whether there is a text at all: without it the version, page and
// chapter are dropped. Otherwise the parts that are set follow in the order version, page,
// chapter, joined by ", ". Only the page gets a word in front, so "88" becomes "Page 88".
TEST(Object, ProfileReferenceText) {
    struct Case {
        const char *number, *version, *page, *chapter, *expected;
    } cases[] = {
        {"", "4.02", "12", "7.5", ""},
        {"CiA DS-301", "", "", "", "CiA DS-301"},
        {"CiA DS-301", "4.02", "", "", "CiA DS-301, 4.02"},
        {"CiA DS-301", "", "88", "", "CiA DS-301, Page 88"},
        {"CiA DS-301", "", "", "Communication profile", "CiA DS-301, Communication profile"},
        {"CiA DS-301", "4.02", "88", "9.6.3", "CiA DS-301, 4.02, Page 88, 9.6.3"},
    };
    for (const Case &c : cases) {
        CCANopenObject o(0x1000);
        o.SetProfileNumber(c.number);
        o.SetProfileVersion(c.version);
        o.SetProfilePage(c.page);
        o.SetProfileChapter(c.chapter);
        o.SetProfileLink("http://example.invalid/"); // never part of the text
        EXPECT_EQ(o.ProfileReferenceText(), c.expected);
    }
}

TEST(Table, AbsentRowsAndCells) {
    CCANopenTable t;
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_FALSE(t.HasHead());
    // Row -2 asks for the width of the widest row, not for a row of its own. It is 0 here, 3 once
    // row 3 has cells 0 to 2, and 6 after column 5 is written. Row -1 asks for the head.
    EXPECT_EQ(t.CellCount(-2), 0);

    // Writing to row 3 of an empty table makes four rows, of which 0 to 2 are only counted, not
    // present. Within row 3, the cells before column 2 are created empty.
    t.AppendToCell(3, 2, "x");
    EXPECT_EQ(t.RowCount(), 4);
    EXPECT_EQ(t.CellCount(3), 3);
    EXPECT_EQ(t.Cell(3, 0), "");
    EXPECT_EQ(t.Cell(3, 1), "");
    EXPECT_EQ(t.Cell(3, 2), "x");
    for (int row = 0; row < 3; ++row) {
        // An absent row is included in RowCount, yet HasRow denies it and its cells read as empty,
        // so code that walks the rows must ask HasRow to tell it from a present one.
        EXPECT_FALSE(t.HasRow(row));
        EXPECT_EQ(t.CellCount(row), 0);
        EXPECT_EQ(t.Cell(row, 0), "");
    }
    EXPECT_EQ(t.CellCount(-2), 3);
    EXPECT_EQ(t.CellCount(-1), 0);
    EXPECT_EQ(t.CellCount(99), 0);
    EXPECT_FALSE(t.IsEmpty());

    // A row skipped on the way to a later one can't be filled afterwards; the text is lost without
    // an error. Rows therefore have to be written in ascending order.
    t.AppendToCell(1, 0, "dropped"); // absent row inside the list
    EXPECT_FALSE(t.HasRow(1));
    EXPECT_EQ(t.RowCount(), 4);

    // Pieces are appended: text, a line break, more text.
    t.AppendToCell(3, 2, "<br />");
    t.AppendToCell(3, 2, "y");
    EXPECT_EQ(t.Cell(3, 2), "x<br />y");
    // Jumping from column 2 to column 5 fills columns 3 and 4 with empty cells, so the count goes
    // from 3 to 6.
    t.AppendToCell(3, 5, "far");
    EXPECT_EQ(t.CellCount(3), 6);
    EXPECT_EQ(t.CellCount(-2), 6);
    t.AppendToCell(3, -1, "negative column is ignored");
    EXPECT_EQ(t.CellCount(3), 6);
}

TEST(Table, Head) {
    CCANopenTable t;
    t.AppendToCell(-1, 0, "A");
    // On appending, row -5 lands in the same head as row -1. Cell 1 collects "B" and then "b",
    // which reads back as "Bb" through both HeadCell(1) and Cell(-1, 1).
    t.AppendToCell(-5, 1, "B");
    t.AppendToCell(-1, 1, "b");
    EXPECT_TRUE(t.HasHead());
    EXPECT_EQ(t.CellCount(-1), 2);
    EXPECT_EQ(t.HeadCell(0), "A");
    EXPECT_EQ(t.HeadCell(1), "Bb");
    EXPECT_EQ(t.HeadCell(2), "");
    EXPECT_EQ(t.HeadCell(-1), "");
    EXPECT_EQ(t.Cell(-1, 1), "Bb");
    // The head is kept apart from the body: filling it adds no row, and body row 0 starts with
    // fresh cells.
    EXPECT_EQ(t.RowCount(), 0);
    t.AppendToCell(0, 0, "1");
    t.AppendToCell(0, 1, "one");
    EXPECT_EQ(t.Cell(0, 1), "one");
    EXPECT_EQ(t.Cell(0, 2), "");
    t.Clear();
    EXPECT_TRUE(t.IsEmpty());
}

TEST(Records, TextUnitsEmergencyDefaults) {
    CCANopenText text;
    // Language 0 is German in the name table, so a text created without a language counts as
    // German.
    EXPECT_EQ(text.GetLanguage(), 0);
    EXPECT_EQ(text.GetState(), 0);
    EXPECT_EQ(text.GetBody(), "");
    CCANopenText english(LANGUAGE_ENGLISH);
    EXPECT_EQ(english.GetLanguage(), 1);

    CCANopenUnits u;
    EXPECT_EQ(u.GetIndex(), 0);
    EXPECT_EQ(u.GetExponent(), 0);
    // An exponent alone makes the units non-empty, even though the index is still 0.
    u.SetExponent(-3);
    EXPECT_FALSE(u.IsEmpty());

    CCANopenEmergencyCode code;
    EXPECT_EQ(code.GetCode(), 0);
    EXPECT_EQ(code.GetText(), "(unknown)");
    EXPECT_EQ(code.GetDetails(), "");
    CCANopenEmergency em;
    EXPECT_EQ(em.GetState(), 0);
    // Codes may repeat and both stay in the list. "(unknown)" is the default text of a code record
    // whatever its number: the second 0x8110 shows it although the first has a text.
    em.AddCode(0x8110)->SetText("CAN overrun");
    em.AddCode(std::make_unique<CCANopenEmergencyCode>(0x8110));
    EXPECT_EQ(em.CodeCount(), 2);
    EXPECT_EQ(em.CodeAt(0)->GetText(), "CAN overrun");
    EXPECT_EQ(em.CodeAt(1)->GetText(), "(unknown)");
    EXPECT_EQ(em.CodeAt(2), nullptr);
}

TEST(Records, TextsAreBytesCarriedUnchanged) {
    // The explicit length is needed because the literal contains a NUL byte at offset 20; without
    // it the string would end there. The first 24 bytes are taken, and the appended 0xFF brings
    // the size to 25. These bytes aren't valid UTF-8, so any conversion or check of the encoding
    // on the way would show.
    const std::string latin1("Ger\xE4teinformation \xFC\xDF\x00\x01 end", 24);
    CCANopenObject o(0x2000);
    o.SetDescription(latin1);
    o.AppendDescription(std::string_view("\xFF", 1));
    EXPECT_EQ(o.GetDescription(), latin1 + "\xFF");
    EXPECT_EQ(o.GetDescription().size(), 25u);
}

TEST(DeviceInfo, DefaultsAndBaudRates) {
    CCANopenDeviceInfo d;
    EXPECT_EQ(d.GetVersion(), "4.0");
    EXPECT_EQ(d.GetVendorNumber(), 0u);
    EXPECT_FALSE(d.GetLSS_Supported());
    // Reading the positions -1 and 9, just outside the nine rates, gives false like an unset rate.
    for (int i = -1; i <= 9; ++i) EXPECT_FALSE(d.GetBaudRate(i));
    d.SetBaudRate(4, true);
    // Writes to 9 and -1 are ignored; only positions 0 to 8 hold a flag.
    d.SetBaudRate(9, true);
    d.SetBaudRate(-1, true);
    EXPECT_TRUE(d.GetBaudRate(4));
    EXPECT_FALSE(d.GetBaudRate(9));
    EXPECT_EQ(d.DocumentCount(), 0);

    // The text must equal a rate's own spelling exactly. A leading zero, a blank inside or behind
    // it, or an empty text gives -1, so callers have to trim first.
    struct Case {
        const char *text;
        int index;
    } cases[] = {{"1000", 0},   {"800", 1}, {"125", 4},   {"100", 5},   {"10", 8},
                 {"1 000", -1}, {"", -1},   {"0125", -1}, {"125 ", -1}, {"kbit", -1}};
    for (const Case &c : cases)
        EXPECT_EQ(CCANopenDeviceInfo::BaudRateFromText(c.text), c.index) << c.text;
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(CCANopenDeviceInfo::BaudRateFromText(CCANopenDeviceInfo::BaudRateText(i)), i);
    EXPECT_EQ(CCANopenDeviceInfo::BaudRateText(9), "");
    EXPECT_EQ(CCANopenDeviceInfo::BaudRateText(-1), "");
}

// The whole text must be "yes", "true" or "1", with case ignored. Everything else in the table
// counts as false, even near misses such as "y", "01" or "yes " with a trailing blank, so a
// misspelt flag can't be told from a "No".
TEST(DeviceInfo, Flags) {
    EXPECT_EQ(CCANopenDeviceInfo::YesNoText(true), "Yes");
    EXPECT_EQ(CCANopenDeviceInfo::YesNoText(false), "No");
    struct Case {
        const char *text;
        bool flag;
    } cases[] = {{"yes", true}, {"TRUE", true}, {"True", true}, {"1", true},     {"2", false},
                 {"01", false}, {"No", false},  {"", false},    {"yes ", false}, {"y", false}};
    for (const Case &c : cases)
        EXPECT_EQ(CCANopenDeviceInfo::FlagFromText(c.text), c.flag) << c.text;
}

// The text is HTML: author and colon, then title, version, date, publisher, order code and link,
// separated by "; ". The version gets the word "Version" only after a title. Without a link the
// text ends in a full stop, which is why an author alone gives "Me: .", while a link ends it
// without one. With no field set the text is empty.
TEST(DeviceProfile, CitationText) {
    struct Case {
        const char *author, *title, *version, *date, *publisher, *order, *link, *expected;
    } cases[] = {
        {"", "", "", "", "", "", "", ""},
        {"", "", "", "", "", "", "http://x.invalid/a",
         "URL <a href=\"http://x.invalid/a\">http://x.invalid/a</a>"},
        {"", "Title", "", "", "", "", "", "<em>Title</em>."},
        {"", "", "4.02", "", "", "", "", "4.02."},
        {"", "Title", "4.02", "", "", "", "", "<em>Title</em>; Version 4.02."},
        {"CiA", "Profile", "4.0", "2002", "CiA e.V.", "301", "",
         "CiA: <em>Profile</em>; Version 4.0; 2002; CiA e.V.; 301."},
        {"", "", "", "2002", "", "", "l", "2002; URL <a href=\"l\">l</a>"},
        {"Me", "", "", "", "", "", "", "Me: ."},
        // Texts are escaped; a link leaves its attribute only as text, and
        // becomes an anchor only with a harmless scheme.
        {"A&B", "<T>", "1\"2", "", "", "", "", "A&amp;B: <em>&lt;T&gt;</em>; Version 1&quot;2."},
        {"", "", "", "", "", "", "x\" onclick=\"y",
         "URL <a href=\"x&quot; onclick=&quot;y\">x&quot; onclick=&quot;y</a>"},
        {"", "", "", "", "", "", "javascript:alert(1)", "URL javascript:alert(1)"},
        {"", "", "", "", "", "", "JavaScript:x", "URL JavaScript:x"},
        {"", "", "", "", "", "", "java\tscript:x", "URL java\tscript:x"},
        {"", "", "", "", "", "", "data:text/html,x", "URL data:text/html,x"},
        {"", "", "", "", "", "", "HTTPS://a.invalid/",
         "URL <a href=\"HTTPS://a.invalid/\">HTTPS://a.invalid/</a>"},
        {"", "", "", "", "", "", "file:///doc.pdf",
         "URL <a href=\"file:///doc.pdf\">file:///doc.pdf</a>"},
        {"", "", "", "", "", "", "docs/a:b.pdf", "URL <a href=\"docs/a:b.pdf\">docs/a:b.pdf</a>"},
    };
    for (const Case &c : cases) {
        // A fresh profile for each case, so that no field survives from the one before.
        CCANopenDeviceProfile p("DS-301");
        EXPECT_EQ(p.GetNumber(), "DS-301");
        p.SetAuthor(c.author);
        p.SetTitle(c.title);
        p.SetVersion(c.version);
        p.SetDate(c.date);
        p.SetPublisher(c.publisher);
        p.SetOrderCode(c.order);
        p.SetLink(c.link);
        EXPECT_EQ(p.CitationText(), c.expected);
    }
    CCANopenDeviceProfile empty;
    EXPECT_EQ(empty.GetNumber(), "");
}

// Gives the current local date when the argument starts with 'd', otherwise the time on the
// 12-hour clock, in the form the root is expected to store.
std::string LocalNow(const char *what) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[32];
    if (what[0] == 'd') {
        std::strftime(buf, sizeof buf, "%Y-%m-%d", &t);
    } else {
        // Hours 0 and 12 both show as 12, and 13 becomes 1. AM and PM are written out here because
        // strftime's %p depends on the locale.
        int h = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
        std::snprintf(buf, sizeof buf, "%02d:%02d%s", h, t.tm_min, t.tm_hour < 12 ? "AM" : "PM");
    }
    return buf;
}

TEST(Root, Defaults) {
    // "CET-1" means one hour ahead of UTC, since POSIX counts offsets westwards. A root that took
    // its time from UTC would thus be an hour off and fail below.
    setenv("TZ", "CET-1", 1);
    tzset();
    // The clock is read before and after the root is created. If the minute or the day turns in
    // between, the root may match either reading.
    std::string dateBefore = LocalNow("date"), timeBefore = LocalNow("time");
    CCANopen root;
    std::string dateAfter = LocalNow("date"), timeAfter = LocalNow("time");
    EXPECT_EQ(root.GetDescription(), "CANopen Objektverzeichnis");
    EXPECT_EQ(root.GetVersion(), "1.0");
    EXPECT_EQ(root.GetRevision(), "1.0");
    EXPECT_TRUE(root.GetDate() == dateBefore || root.GetDate() == dateAfter) << root.GetDate();
    EXPECT_TRUE(root.GetTime() == timeBefore || root.GetTime() == timeAfter) << root.GetTime();
    EXPECT_TRUE(std::regex_match(root.GetTime(), std::regex("(0[1-9]|1[0-2]):[0-5][0-9](AM|PM)")));
    EXPECT_EQ(root.GetFormat(), FORMAT_XML);
    EXPECT_EQ(root.GetState(), STATE_PUBLIC);
    EXPECT_EQ(root.GetFilePath(), "");
    EXPECT_EQ(root.GetAuthor(), "");
    EXPECT_EQ(root.ObjectCount(), 0);
    EXPECT_FALSE(root.HasDeviceInfo());
    EXPECT_EQ(root.GetEmergency(), nullptr);
    EXPECT_NE(std::string(CCANopen::Ident()), "");
    // The zone belongs to the whole process, so it is set to UTC again for the tests that follow.
    setenv("TZ", "UTC0", 1);
    tzset();
}

// A missing record is a null pointer; an empty one exists and answers with empty fields. Code that
// reads a root has to keep the two apart.
TEST(Root, AbsentAndEmptyRecordsDiffer) {
    CCANopen root;
    EXPECT_EQ(root.GetDeviceInfo(), nullptr);
    // The root takes ownership and returns a plain pointer to the stored record. That pointer is
    // valid only until the next SetDeviceInfo call, so it isn't used after the replacement below.
    CCANopenDeviceInfo *info = root.SetDeviceInfo(std::make_unique<CCANopenDeviceInfo>());
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(root.HasDeviceInfo());
    EXPECT_EQ(root.GetDeviceInfo()->GetVendorName(), "");
    info->Documents().AddNew("DS-301");
    info->LeadingTexts().AddNew(LANGUAGE_ENGLISH);
    // Replacing frees the previous record (the sanitizer build checks it).
    root.SetDeviceInfo(std::make_unique<CCANopenDeviceInfo>());
    EXPECT_EQ(root.GetDeviceInfo()->DocumentCount(), 0);
    // Passing null removes the record and brings back the absent state.
    root.SetDeviceInfo(nullptr);
    EXPECT_FALSE(root.HasDeviceInfo());

    root.SetEmergency(std::make_unique<CCANopenEmergency>());
    EXPECT_TRUE(root.HasEmergency());
    EXPECT_EQ(root.GetEmergency()->CodeCount(), 0);
}

// Several objects may share an index. FindObject returns the lowest position that matches, and
// ObjectByIndex gives the object there or null.
TEST(Root, FindObjectFirstMatch) {
    CCANopen root;
    EXPECT_EQ(root.FindObject(0x1000), -1);
    root.AddObject(0x1000)->SetObjectName("first");
    root.AddObject(0x1018);
    root.AddObject(std::make_unique<CCANopenObject>(0x1000))->SetObjectName("second");
    EXPECT_EQ(root.AddObject(std::unique_ptr<CCANopenObject>()), nullptr);
    EXPECT_EQ(root.ObjectCount(), 3);
    EXPECT_EQ(root.FindObject(0x1000), 0);
    EXPECT_EQ(root.FindObject(0x1018), 1);
    EXPECT_EQ(root.FindObject(0x2000), -1);
    EXPECT_EQ(root.ObjectByIndex(0x1000)->GetObjectName(), "first");
    EXPECT_EQ(root.ObjectByIndex(0x6000), nullptr);

    // Changing an index through the root keeps the lookup in step.
    root.ObjectAt(0)->SetIndex(0x2000);
    // Position 0 no longer has 0x1000, so the lookup moves on to its duplicate at position 2.
    EXPECT_EQ(root.FindObject(0x1000), 2);
    EXPECT_EQ(root.FindObject(0x2000), 0);
    // Position 1 now has 0x1000 too and lies before position 2, so the answer must go down from 2
    // to 1. An index table that only appended new positions would get this wrong.
    root.ObjectAt(1)->SetIndex(0x1000);
    EXPECT_EQ(root.FindObject(0x1000), 1);
    EXPECT_EQ(root.FindObject(0x1018), -1);
    root.AddObject(0x1018);
    EXPECT_EQ(root.FindObject(0x1018), 3);
    // Objects stay in the order they were added.
    EXPECT_EQ(root.ObjectAt(0)->GetIndex(), 0x2000);
    EXPECT_EQ(root.ObjectAt(3)->GetIndex(), 0x1018);
}

TEST(Root, ManyObjectsMatchALinearSearch) {
    CCANopen root;
    // 7919 and 12000 have no common factor, so the first 12000 objects take every index below
    // 12000 once in scattered order, and the other 8000 repeat some of them. Both the order and
    // the first-match rule are put to work.
    for (int i = 0; i < 20000; ++i) root.AddObject(static_cast<uint16_t>((i * 7919) % 12000));
    // Steps of 37 keep the slow reference search affordable while reaching past 11999, where the
    // expected answer is -1.
    for (int index = 0; index < 0x10000; index += 37) {
        int expected = -1;
        for (int pos = 0; pos < root.ObjectCount(); ++pos)
            if (root.ObjectAt(pos)->GetIndex() == index) {
                expected = pos;
                break;
            }
        // ASSERT stops at the first mismatch, as one fault could otherwise report at many indices.
        ASSERT_EQ(root.FindObject(static_cast<uint16_t>(index)), expected) << index;
    }
}

// Fills every level of the tree once so that destroying the root has nested records to free. The
// pointers taken along the way only borrow from the root and are invalid after the reset.
TEST(Root, OwnsTextListsAndObjects) {
    auto root = std::make_unique<CCANopen>();
    root->FileTexts().AddNew()->SetBody("file");
    root->DictionaryTexts().AddNew();
    root->ClosingTexts().AddNew();
    CCANopenObject *o = root->AddObject(0x1018);
    o->LeadingTexts().AddNew();
    o->MiddleTexts().AddNew();
    o->DetailedTexts().AddNew();
    CCANopenObjectEntry *e = o->AddEntry(std::uint8_t{1});
    e->Texts().AddNew()->SetBody("entry");
    // Leaves rows 0 and 1 absent, so that a table with gaps is destroyed too.
    e->Values().AppendToCell(2, 2, "v");
    root->SetEmergency(std::make_unique<CCANopenEmergency>())->AddCode(0x1000);
    EXPECT_EQ(root->FileTexts().GetAt(0)->GetBody(), "file");
    EXPECT_EQ(root->ObjectAt(0)->EntryAt(0)->Texts().GetAt(0)->GetBody(), "entry");
    root.reset(); // everything goes with the root; leaks show under the sanitizers
}

} // namespace
