// What ferrule writes as an XDD or XDC it reads back to the same model, and
// an EDS and the XDD of one model list the same objects with the same
// attributes: EDS -> XDD -> EDS for the EDS corpus, XDD -> EDS -> XDD for the
// XDD corpus, compared field by field (modelcmp, the scope an EDS carries).
#include "app/files/CANopenReader.h"
#include "app/files/XddDescription.h"
#include "app/model/CANopen.h"
#include "tests/files/model_compare.h"
#include "tests/files/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Corpus(const fs::path &dir, bool xdd) {
    std::vector<fs::path> out;
    if (!dir.empty() && fs::is_directory(dir))
        for (const auto &e : fs::directory_iterator(dir)) {
            const int kind = CCANopenReader::KindFromPath(e.path().string());
            if (e.is_regular_file() && (xdd ? kind >= 4 : kind == 1 || kind == 2))
                out.push_back(e.path());
        }
    std::sort(out.begin(), out.end());
    return out;
}

std::string TrimEnd(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

bool Read(const std::string &path, CCANopen &root) {
    std::size_t line = 0;
    std::string rule;
    const bool ok = ReadDescriptionFile(path, root, &line, &rule);
    if (!ok) ADD_FAILURE() << ReadFailureText(path, line, rule);
    return ok;
}

// Files of the EDS corpus whose index occurs in more than one section: the
// EDS reader merges them, so they do not survive their own round trip.
const std::set<std::string> kDuplicateIndexes = {
    "samsamfire__gocanopen__pkg_od_base.eds",
    "samsamfire__gocanopen__testdata_test_zipped_format.eds",
};

TEST(XddRoundTrip, EdsToXddToEdsKeepsTheModel) {
    const char *corpus = std::getenv("FERRULE_CORPUS");
    const std::vector<fs::path> files = Corpus(corpus ? corpus : "", false);
    ASSERT_GE(files.size(), 60u) << "FERRULE_CORPUS not set";
    testutil::TempDir dir;
    int compared = 0;
    for (const fs::path &file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        CCANopen eds;
        std::size_t line;
        std::string rule;
        if (!ReadDescriptionFile(file.string(), eds, &line, &rule))
            continue; // rejected by the EDS reader
        ASSERT_TRUE(WriteXdd(eds, dir.File("x.xdd")));
        CCANopen xdd;
        ASSERT_TRUE(Read(dir.File("x.xdd"), xdd));
        EXPECT_EQ(xdd.ObjectCount(), eds.ObjectCount());
        std::vector<std::string> d = modelcmp::Compare(eds, xdd, modelcmp::Scope::Eds);
        EXPECT_TRUE(d.empty()) << "EDS -> XDD: " << modelcmp::Join(d);
        if (kDuplicateIndexes.count(name)) continue;
        ASSERT_TRUE(xdd.WriteEds(dir.File("back.eds")));
        CCANopen back;
        ASSERT_TRUE(Read(dir.File("back.eds"), back));
        d = modelcmp::Compare(eds, back, modelcmp::Scope::Eds);
        EXPECT_TRUE(d.empty()) << "EDS -> XDD -> EDS: " << modelcmp::Join(d);
        ++compared;
    }
    EXPECT_GE(compared, 60);
}

TEST(XddRoundTrip, XddToEdsToXddKeepsTheModel) {
    const char *corpus = std::getenv("FERRULE_CORPUS");
    ASSERT_NE(corpus, nullptr);
    const std::vector<fs::path> files = Corpus(fs::path(corpus).parent_path() / "xdd", true);
    ASSERT_EQ(files.size(), 12u);
    testutil::TempDir dir;
    for (const fs::path &file : files) {
        SCOPED_TRACE(file.filename().string());
        CCANopen xdd;
        ASSERT_TRUE(Read(file.string(), xdd));
        ASSERT_TRUE(xdd.WriteEds(dir.File("x.eds")));
        CCANopen eds;
        ASSERT_TRUE(Read(dir.File("x.eds"), eds));
        ASSERT_TRUE(WriteXdd(eds, dir.File("back.xdd")));
        CCANopen back;
        ASSERT_TRUE(Read(dir.File("back.xdd"), back));
        std::vector<std::string> d = modelcmp::Compare(eds, back, modelcmp::Scope::Eds);
        EXPECT_TRUE(d.empty()) << "XDD -> EDS -> XDD: " << modelcmp::Join(d);
        // Against the first reading: an EDS tells only mappable or not, so
        // "optional" comes back as "default", and an INI value loses its
        // trailing blanks; everything else stays.
        for (int i = 0; i < xdd.ObjectCount(); ++i)
            for (int k = 0; k < xdd.ObjectAt(i)->EntryCount(); ++k) {
                CCANopenObjectEntry *e = xdd.ObjectAt(i)->EntryAt(k);
                e->SetPdoMapping(e->GetPdoMapping() != 0 ? 1 : 0);
                e->SetDefaultValue(TrimEnd(e->GetDefaultValue()));
                e->SetLowLimit(TrimEnd(e->GetLowLimit()));
                e->SetHighLimit(TrimEnd(e->GetHighLimit()));
                e->SetParameterName(TrimEnd(e->GetParameterName()));
            }
        d = modelcmp::Compare(xdd, back, modelcmp::Scope::Eds);
        EXPECT_TRUE(d.empty()) << "XDD -> ... -> XDD: " << modelcmp::Join(d);
    }
}

// Everything the XDD writer puts out comes back, the XDC's configured values
// and non-ASCII bytes of an ISO-8859-1 model too.
TEST(XddRoundTrip, XddAndXdcOfOneModelReadBackExactly) {
    CCANopen root;
    root.SetAuthor("Ren\xe9");
    CCANopenDeviceInfo *info = root.SetDeviceInfo(std::make_unique<CCANopenDeviceInfo>());
    info->SetVendorName("A <&> \"B\"");
    info->SetVendorNumber(0x1234);
    info->SetRevisionNumber(0x00030002); // no 1018h: kept beside the objects
    info->SetBaudRate(5, true);          // 100 kbit/s, which an EDS cannot say
    CCANopenObject *var = root.AddObject(0x2000);
    var->SetObjectName("Text\nwith two lines");
    var->SetObjectCode(7);
    var->SetDataType(0x0F);
    CCANopenObjectEntry *e = var->AddEntry(0);
    e->SetParameterName(var->GetObjectName());
    e->SetDataType(0x0F);
    e->SetAccess(ACCESS_RWW);
    e->SetPdoMapping(PDOMAPPING_OPTIONAL);
    e->SetLowLimit("-5");
    e->SetDefaultValue("$NODEID+0x180");
    e->SetActualValue("0x185");
    e->SetDenotation("cob of node 5");
    e->SetObjFlags(3);
    CCANopenObject *rec = root.AddObject(0x2001);
    rec->SetObjectName("Rec");
    rec->SetObjectCode(9);
    for (uint8_t s : {0, 3}) {
        CCANopenObjectEntry *r = rec->AddEntry(s);
        r->SetParameterName("r" + std::to_string(s));
        r->SetDataType(s ? 0x16 : 5); // UNSIGNED24: no IEC name
        r->SetAccess(s ? ACCESS_RWR : ACCESS_CONST);
    }
    testutil::TempDir dir;
    for (bool xdc : {false, true}) {
        const std::string path = dir.File(xdc ? "m.xdc" : "m.xdd");
        ASSERT_TRUE(WriteXdd(root, path, xdc, 5));
        CCANopen back;
        ASSERT_TRUE(Read(path, back));
        std::vector<std::string> d = modelcmp::Compare(root, back, modelcmp::Scope::Eds);
        EXPECT_TRUE(d.empty()) << modelcmp::Join(d);
        EXPECT_TRUE(back.GetDeviceInfo()->GetBaudRate(5));
        const CCANopenObjectEntry &b = *back.ObjectByIndex(0x2000)->EntryAt(0);
        EXPECT_EQ(b.GetPdoMapping(), PDOMAPPING_OPTIONAL);
        EXPECT_EQ(b.GetActualValue(), xdc ? "0x185" : "");
        EXPECT_EQ(b.GetDenotation(), xdc ? "cob of node 5" : "");
        EXPECT_EQ(back.GetFormat(), xdc ? 5 : 4);
    }
    EXPECT_NE(testutil::ReadAll(dir.File("m.xdc")).find("<deviceCommissioning nodeID=\"5\""),
              std::string::npos);
    EXPECT_NE(testutil::ReadAll(dir.File("m.xdd")).find("encoding=\"ISO-8859-1\""),
              std::string::npos);
}

} // namespace
