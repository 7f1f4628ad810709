// Field-by-field comparison of two description models, for round-trip tests
// of the description formats.
//
//   std::vector<std::string> d = modelcmp::Compare(a, b, modelcmp::Scope::All);
//   EXPECT_TRUE(d.empty()) << modelcmp::Join(d);
//
// Scope::All compares every field of every element (texts, tables, units,
// documents, emergency codes, states).  Scope::Eds compares what an EDS file
// carries through writing and reading: the author, the device information
// keys the EDS writer emits, and per object its index, name, object code and
// the entries the writer emits (all entries of ARRAY/RECORD objects, the
// first entry of any other) with their CiA 306 keys; objects are paired in
// index order, since an EDS orders them by its object lists.  An object
// without entries and sub-entries may come back with one blank entry 0 (the
// written ObjectType line creates it).  Each difference is one
// line naming the element and the field with both values.
#ifndef FERRULE_TESTS_FILES_MODEL_COMPARE_H
#define FERRULE_TESTS_FILES_MODEL_COMPARE_H

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/CANopen.h"

namespace modelcmp {

// Walks two models in parallel and collects a text line for every compared field that differs,
// without stopping at the first. Compare drives the walk from the root through the device
// information to the objects and their entries, and hands one Differ down to each helper, so the
// lines land in a single vector in walk order. Lists are compared by count first and then element
// by element up to the shorter one, which keeps every access in range. The scope travels down with
// the calls and narrows what is compared at each level. Join turns the result into text for a test
// message.
enum class Scope {
    All,
    Eds
};

// Keeps a reference to the caller's vector, not a copy, so that vector must outlive the Differ.
class Differ {
public:
    explicit Differ(std::vector<std::string> &out) : out_(out) {}

    // Equal values leave no trace; unequal ones add one line such as: root Author: "A" != "B".
    // Both values must have the same type T, so two getters of different types fail to compile
    // rather than being converted and compared.
    template <class T>
    void Field(const std::string &where, const char *field, const T &a, const T &b) {
        if (a == b) return;
        std::ostringstream s;
        s << where << " " << field << ": ";
        Show(s, a);
        s << " != ";
        Show(s, b);
        out_.push_back(s.str());
    }

private:
    template <class T>
    static void Show(std::ostringstream &s, const T &v) {
        // Strings get quotes so that empty texts and outer blanks show up. The unary plus in the
        // last branch promotes character-sized integers, so a uint8_t of 65 prints as 65 and not
        // as the letter A. The choice has to be made at compile time, since a std::string has no
        // unary plus.
        if constexpr (std::is_same_v<T, std::string>) s << '"' << v << '"';
        else if constexpr (std::is_same_v<T, bool>) s << (v ? "true" : "false");
        else s << +v;
    }
    std::vector<std::string> &out_;
};

// The width is a minimum filled with zeros: Hex(0x1A, 4) gives 001A, while a longer value keeps
// all its digits. The buffer holds 15 characters, enough for the 8 digits of a 32-bit value.
inline std::string Hex(unsigned v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", width, v);
    return buf;
}

// Texts are paired by position, not by content, so one text inserted at the front can show up as a
// count difference plus differences in the pairs that follow.
inline void CompareTexts(Differ &d, const std::string &where, const CCANopenTextList &a,
                         const CCANopenTextList &b) {
    d.Field(where, "count", a.GetCount(), b.GetCount());
    for (int i = 0; i < a.GetCount() && i < b.GetCount(); ++i) {
        const CCANopenText &x = *a.GetAt(i), &y = *b.GetAt(i);
        std::string w = where + "[" + std::to_string(i) + "]";
        d.Field(w, "Language", x.GetLanguage(), y.GetLanguage());
        d.Field(w, "Body", x.GetBody(), y.GetBody());
        d.Field(w, "Bookmark", x.GetBookmark(), y.GetBookmark());
        d.Field(w, "Keyword", x.GetKeyword(), y.GetKeyword());
        d.Field(w, "Anchor", x.GetAnchor(), y.GetAnchor());
        d.Field(w, "Author", x.GetAuthor(), y.GetAuthor());
        d.Field(w, "Date", x.GetDate(), y.GetDate());
        d.Field(w, "Time", x.GetTime(), y.GetTime());
        d.Field(w, "State", x.GetState(), y.GetState());
    }
}

inline void CompareTable(Differ &d, const std::string &where, const CCANopenTable &a,
                         const CCANopenTable &b) {
    d.Field(where, "State", a.GetState(), b.GetState());
    d.Field(where, "head cells", a.CellCount(-1), b.CellCount(-1));
    d.Field(where, "rows", a.RowCount(), b.RowCount());
    // Row -1 is the head, so the head cells are compared even when neither table has a body row.
    // This relies on RowCount being signed: against an unsigned count, -1 would become a huge
    // value and the loop would end at once.
    for (int r = -1; r < a.RowCount() && r < b.RowCount(); ++r) {
        std::string w = where + (r < 0 ? std::string(" head") : " row " + std::to_string(r));
        // A row number below RowCount may still stand for an absent row, so presence is compared
        // apart from the cells. The head has no such check.
        if (r >= 0) d.Field(w, "present", a.HasRow(r), b.HasRow(r));
        d.Field(w, "cells", a.CellCount(r), b.CellCount(r));
        for (int c = 0; c < a.CellCount(r) && c < b.CellCount(r); ++c)
            d.Field(w, ("cell " + std::to_string(c)).c_str(), a.Cell(r, c), b.Cell(r, c));
    }
}

inline void CompareEntry(Differ &d, const std::string &w, const CCANopenObjectEntry &x,
                         const CCANopenObjectEntry &y, Scope scope, bool nameCarried) {
    d.Field(w, "Index", x.GetIndex(), y.GetIndex());
    d.Field(w, "Subindex", x.GetSubindex(), y.GetSubindex());
    // Under Scope::Eds the caller decides through nameCarried; CompareObject passes true only for
    // entries of objects with sub-entries. For other objects a changed entry name goes unreported
    // in that scope.
    if (scope == Scope::All || nameCarried)
        d.Field(w, "ParameterName", x.GetParameterName(), y.GetParameterName());
    d.Field(w, "DataType", x.GetDataType(), y.GetDataType());
    d.Field(w, "Access", x.GetAccess(), y.GetAccess());
    d.Field(w, "PdoMapping", x.GetPdoMapping(), y.GetPdoMapping());
    d.Field(w, "LowLimit", x.GetLowLimit(), y.GetLowLimit());
    d.Field(w, "HighLimit", x.GetHighLimit(), y.GetHighLimit());
    d.Field(w, "DefaultValue", x.GetDefaultValue(), y.GetDefaultValue());
    d.Field(w, "ObjFlags", x.GetObjFlags(), y.GetObjFlags());
    // Everything below is checked for Scope::All only. A field that the EDS writer comes to emit
    // has to move above this line, or round trips through EDS will not check it.
    if (scope != Scope::All) return;
    d.Field(w, "Category", x.GetCategory(), y.GetCategory());
    d.Field(w, "Storable", x.GetStorable(), y.GetStorable());
    d.Field(w, "Restriction", x.GetRestriction(), y.GetRestriction());
    d.Field(w, "Compatibility", x.GetCompatibility(), y.GetCompatibility());
    d.Field(w, "Keyword1", x.GetKeyword1(), y.GetKeyword1());
    d.Field(w, "Keyword2", x.GetKeyword2(), y.GetKeyword2());
    d.Field(w, "Description", x.GetDescription(), y.GetDescription());
    d.Field(w, "Comment", x.GetComment(), y.GetComment());
    d.Field(w, "State", x.GetState(), y.GetState());
    d.Field(w, "Units.Index", x.Units().GetIndex(), y.Units().GetIndex());
    d.Field(w, "Units.Exponent", x.Units().GetExponent(), y.Units().GetExponent());
    d.Field(w, "Units.Text", x.Units().GetText(), y.Units().GetText());
    CompareTable(d, w + " Format", x.Format(), y.Format());
    CompareTable(d, w + " Values", x.Values(), y.Values());
    CompareTexts(d, w + " Texts", x.Texts(), y.Texts());
}

inline void CompareObject(Differ &d, const CCANopenObject &x, const CCANopenObject &y, int pos,
                          Scope scope) {
    // The label holds the position in the paired order, which for Scope::Eds is the index order
    // and not the order in the model, and the index of x alone. The third pair with index 0x1018
    // reads: object #2 [1018].
    std::string w = "object #" + std::to_string(pos) + " [" + Hex(x.GetIndex(), 4) + "]";
    d.Field(w, "Index", x.GetIndex(), y.GetIndex());
    d.Field(w, "ObjectName", x.GetObjectName(), y.GetObjectName());
    d.Field(w, "ObjectCode", x.GetObjectCode(), y.GetObjectCode());
    // Taken from x alone and then applied to both sides. A y of another kind is not lost, as the
    // ObjectCode line above reports differing codes.
    const bool sub = x.HasSubEntries();
    if (scope == Scope::All) {
        d.Field(w, "DataType", x.GetDataType(), y.GetDataType());
        d.Field(w, "Category", x.GetCategory(), y.GetCategory());
        d.Field(w, "ProfileNumber", x.GetProfileNumber(), y.GetProfileNumber());
        d.Field(w, "ProfileVersion", x.GetProfileVersion(), y.GetProfileVersion());
        d.Field(w, "ProfileChapter", x.GetProfileChapter(), y.GetProfileChapter());
        d.Field(w, "ProfilePage", x.GetProfilePage(), y.GetProfilePage());
        d.Field(w, "ProfileLink", x.GetProfileLink(), y.GetProfileLink());
        d.Field(w, "Compatibility", x.GetCompatibility(), y.GetCompatibility());
        d.Field(w, "Keyword1", x.GetKeyword1(), y.GetKeyword1());
        d.Field(w, "Keyword2", x.GetKeyword2(), y.GetKeyword2());
        d.Field(w, "Description", x.GetDescription(), y.GetDescription());
        d.Field(w, "Comment", x.GetComment(), y.GetComment());
        d.Field(w, "State", x.GetState(), y.GetState());
        CompareTexts(d, w + " LeadingTexts", x.LeadingTexts(), y.LeadingTexts());
        CompareTexts(d, w + " MiddleTexts", x.MiddleTexts(), y.MiddleTexts());
        CompareTexts(d, w + " DetailedTexts", x.DetailedTexts(), y.DetailedTexts());
    }
    // An EDS carries every entry of an ARRAY/RECORD and the first of any
    // other object.
    int na = x.EntryCount(), nb = y.EntryCount();
    // Clamping both counts to 0 or 1 hides the entries an EDS leaves out: 3 entries in x against 1
    // in y become 1 and 1, which is no difference.
    if (scope == Scope::Eds && !sub) {
        na = na > 0 ? 1 : 0;
        nb = nb > 0 ? 1 : 0;
    }
    // The writer gives every object its ObjectType line, and reading that
    // line gives an object without sub-entries a blank entry 0: accept it.
    if (scope == Scope::Eds && !sub && na == 0 && nb == 1) {
        // The allowance works one way only: x is the model that was written and y the one read
        // back. With the arguments swapped, the same pair would be reported as entries 1 != 0. The
        // added entry must carry y's index, subindex 0 and otherwise the values of a newly
        // constructed entry; its name is left out of the comparison.
        const CCANopenObjectEntry &e = *y.EntryAt(0);
        CCANopenObjectEntry blank(y.GetIndex(), 0);
        blank.SetParameterName(e.GetParameterName());
        CompareEntry(d, w + " added entry", blank, e, scope, false);
        return;
    }
    d.Field(w, "entries", na, nb);
    for (int i = 0; i < na && i < nb; ++i)
        CompareEntry(d, w + " entry #" + std::to_string(i), *x.EntryAt(i), *y.EntryAt(i), scope,
                     sub);
}

inline void CompareDeviceInfo(Differ &d, const CCANopenDeviceInfo &x, const CCANopenDeviceInfo &y,
                              Scope scope) {
    const std::string w = "DeviceInfo";
    d.Field(w, "VendorName", x.GetVendorName(), y.GetVendorName());
    d.Field(w, "ProductName", x.GetProductName(), y.GetProductName());
    d.Field(w, "VendorNumber", x.GetVendorNumber(), y.GetVendorNumber());
    d.Field(w, "ProductNumber", x.GetProductNumber(), y.GetProductNumber());
    d.Field(w, "RevisionNumber", x.GetRevisionNumber(), y.GetRevisionNumber());
    d.Field(w, "OrderCode", x.GetOrderCode(), y.GetOrderCode());
    for (int i = 0; i < CCANopenDeviceInfo::BAUDRATE_COUNT; ++i) {
        if (scope == Scope::Eds && i == 5) continue; // 100 kbit/s has no EDS line
        // The joined label is a temporary that lives until the end of the full expression, so its
        // c_str() stays valid during the call. Field copies it into the message and keeps no
        // pointer.
        d.Field(w, ("BaudRate[" + std::to_string(i) + "]").c_str(), x.GetBaudRate(i),
                y.GetBaudRate(i));
    }
    d.Field(w, "SimpleBootUpMaster", x.GetSimpleBootUpMaster(), y.GetSimpleBootUpMaster());
    d.Field(w, "SimpleBootUpSlave", x.GetSimpleBootUpSlave(), y.GetSimpleBootUpSlave());
    d.Field(w, "NrOfRXPDO", x.GetNrOfRXPDO(), y.GetNrOfRXPDO());
    d.Field(w, "NrOfTXPDO", x.GetNrOfTXPDO(), y.GetNrOfTXPDO());
    d.Field(w, "Granularity", x.GetGranularity(), y.GetGranularity());
    d.Field(w, "DynamicChannelsSupported", x.GetDynamicChannelsSupported(),
            y.GetDynamicChannelsSupported());
    d.Field(w, "GroupMessaging", x.GetGroupMessaging(), y.GetGroupMessaging());
    d.Field(w, "LSS_Supported", x.GetLSS_Supported(), y.GetLSS_Supported());
    if (scope != Scope::All) return;
    d.Field(w, "LMT_ManufacturerName", x.GetLMT_ManufacturerName(), y.GetLMT_ManufacturerName());
    d.Field(w, "LMT_ProductName", x.GetLMT_ProductName(), y.GetLMT_ProductName());
    d.Field(w, "Version", x.GetVersion(), y.GetVersion());
    d.Field(w, "Description", x.GetDescription(), y.GetDescription());
    d.Field(w, "Comment", x.GetComment(), y.GetComment());
    d.Field(w, "State", x.GetState(), y.GetState());
    // Documents are paired by position like texts, so swapping two different ones is a difference.
    d.Field(w, "documents", x.DocumentCount(), y.DocumentCount());
    for (int i = 0; i < x.DocumentCount() && i < y.DocumentCount(); ++i) {
        const CCANopenDeviceProfile &p = *x.DocumentAt(i), &q = *y.DocumentAt(i);
        std::string v = w + " document #" + std::to_string(i);
        d.Field(v, "Number", p.GetNumber(), q.GetNumber());
        d.Field(v, "Title", p.GetTitle(), q.GetTitle());
        d.Field(v, "Version", p.GetVersion(), q.GetVersion());
        d.Field(v, "Author", p.GetAuthor(), q.GetAuthor());
        d.Field(v, "Date", p.GetDate(), q.GetDate());
        d.Field(v, "Publisher", p.GetPublisher(), q.GetPublisher());
        d.Field(v, "OrderCode", p.GetOrderCode(), q.GetOrderCode());
        d.Field(v, "Link", p.GetLink(), q.GetLink());
    }
    CompareTexts(d, w + " LeadingTexts", x.LeadingTexts(), y.LeadingTexts());
    CompareTexts(d, w + " TrailingTexts", x.TrailingTexts(), y.TrailingTexts());
}

// An empty result means equality within the scope, not in general. For Scope::Eds, pass the
// written model as a and the one read back as b, because the blank entry accepted in CompareObject
// is looked for in b only.
inline std::vector<std::string> Compare(const CCANopen &a, const CCANopen &b, Scope scope) {
    std::vector<std::string> out;
    Differ d(out);
    const std::string w = "root";
    d.Field(w, "Author", a.GetAuthor(), b.GetAuthor());
    d.Field(w, "Company", a.GetCompany(), b.GetCompany());
    if (scope == Scope::All) {
        d.Field(w, "State", a.GetState(), b.GetState());
        d.Field(w, "Description", a.GetDescription(), b.GetDescription());
        d.Field(w, "Version", a.GetVersion(), b.GetVersion());
        d.Field(w, "Revision", a.GetRevision(), b.GetRevision());
        d.Field(w, "Date", a.GetDate(), b.GetDate());
        d.Field(w, "Time", a.GetTime(), b.GetTime());
        d.Field(w, "Internet", a.GetInternet(), b.GetInternet());
        d.Field(w, "EMail", a.GetEMail(), b.GetEMail());
        d.Field(w, "Notes", a.GetNotes(), b.GetNotes());
        CompareTexts(d, "root FileTexts", a.FileTexts(), b.FileTexts());
        CompareTexts(d, "root DictionaryTexts", a.DictionaryTexts(), b.DictionaryTexts());
        CompareTexts(d, "root ClosingTexts", a.ClosingTexts(), b.ClosingTexts());
        d.Field(w, "has Emergency", a.HasEmergency(), b.HasEmergency());
        // The pointers are followed only when both sides have the part; if just one has it, the
        // line above is the whole report. The device information below is handled in the same way.
        if (a.HasEmergency() && b.HasEmergency()) {
            const CCANopenEmergency &x = *a.GetEmergency(), &y = *b.GetEmergency();
            d.Field("Emergency", "State", x.GetState(), y.GetState());
            d.Field("Emergency", "codes", x.CodeCount(), y.CodeCount());
            for (int i = 0; i < x.CodeCount() && i < y.CodeCount(); ++i) {
                std::string v = "Emergency code #" + std::to_string(i);
                d.Field(v, "Code", x.CodeAt(i)->GetCode(), y.CodeAt(i)->GetCode());
                d.Field(v, "Text", x.CodeAt(i)->GetText(), y.CodeAt(i)->GetText());
                d.Field(v, "Details", x.CodeAt(i)->GetDetails(), y.CodeAt(i)->GetDetails());
            }
            CompareTexts(d, "Emergency LeadingTexts", x.LeadingTexts(), y.LeadingTexts());
            CompareTexts(d, "Emergency TrailingTexts", x.TrailingTexts(), y.TrailingTexts());
        }
    }
    d.Field(w, "has DeviceInfo", a.HasDeviceInfo(), b.HasDeviceInfo());
    if (a.HasDeviceInfo() && b.HasDeviceInfo())
        CompareDeviceInfo(d, *a.GetDeviceInfo(), *b.GetDeviceInfo(), scope);
    d.Field(w, "objects", a.ObjectCount(), b.ObjectCount());
    // An EDS orders its objects by the object lists, so Scope::Eds pairs
    // them in index order (objects with the same index in list order).
    auto ordered = [scope](const CCANopen &root) {
        std::vector<const CCANopenObject *> v;
        // Stores addresses and not copies, so the elements must stay in place in their model until
        // the comparison is done.
        for (const CCANopenObject &o : root.Objects()) v.push_back(&o);
        // The sort must be stable: with a plain sort, two objects of the same index could change
        // places on one side and be compared with the wrong partner. Scope::All skips it, so there
        // the order of the objects itself counts.
        if (scope == Scope::Eds)
            std::stable_sort(v.begin(), v.end(),
                             [](const CCANopenObject *x, const CCANopenObject *y) {
                                 return x->GetIndex() < y->GetIndex();
                             });
        return v;
    };
    std::vector<const CCANopenObject *> x = ordered(a), y = ordered(b);
    // Pairs go by position, so a missing object shifts those after it: 1000, 1001, 1018 against
    // 1000, 1018 compares 1001 with 1018. When the object counts differ, read that line first, as
    // later ones may merely follow from it.
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
        CompareObject(d, *x[i], *y[i], static_cast<int>(i), scope);
    return out;
}

// The first `max` differences, one per line.
inline std::string Join(const std::vector<std::string> &diffs, std::size_t max = 20) {
    std::string s;
    for (std::size_t i = 0; i < diffs.size() && i < max; ++i) s += diffs[i] + "\n";
    // With 25 differences and a max of 20, the text ends in "... 5 more". The test before the
    // subtraction keeps the unsigned difference from wrapping around.
    if (diffs.size() > max) s += "... " + std::to_string(diffs.size() - max) + " more\n";
    return s;
}

} // namespace modelcmp

#endif
