// Every EDS/DCF file of the corpus: files the grammar accepts read without
// failure and survive writing and reading back; files it rejects fail with
// the expected rule at the expected line.
#include "app/files/CANopenReader.h"
#include "app/model/CANopen.h"
#include "tests/files/model_compare.h"
#include "tests/files/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Reject {
    std::size_t line;
    const char *rule;
};

// Files of the corpus that strict reading rejects, and why.
const std::map<std::string, Reject> kRejects = {
    // "ObjectType=0x09 # Record" is fine, but "# SubNumber=3" is not a key.
    {"KITmedical__kacanopen__master_share_eds_library_cia_401.eds",
     {4, "a key must begin with a letter, digit or '_'"}},
    // "#ParameterValue=0x2": a "#" comment where only ";" starts one.
    {"christiansandberg__canopen__examples_eds_e35.eds", {7251, "a key must begin with a letter, digit or '_'"}},
    // "[enum:abort_conn]": a ":" inside a section name.
    {"golems__socanmatic__eds_dsp402.eds", {60, "a section name may hold only letters, digits and '_'"}},
};

// Files whose model does not survive writing and reading back, and why.
// An index listed more than once gives as many objects; all are written,
// and reading them back makes every [index] section fill the first object
// again, so the later, empty sections overwrite its name and object code.
const std::map<std::string, const char *> kNoRoundTrip = {
    {"samsamfire__gocanopen__pkg_od_base.eds", "0x1019 listed three times"},
    {"samsamfire__gocanopen__testdata_test_zipped_format.eds", "0x1019 listed three times"},
};

std::vector<fs::path> CorpusFiles() {
    const char *dir = std::getenv("FERRULE_CORPUS");
    std::vector<fs::path> files;
    if (!dir) return files;
    for (const auto &e : fs::directory_iterator(dir)) {
        int kind = CCANopenReader::KindFromPath(e.path().string());
        if (e.is_regular_file() && (kind == 1 || kind == 2)) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The lines of a written file, without those that depend on the clock
// (a read-back file takes its creation time from the modification time).
std::vector<std::string> StableLines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("Modification", 0) == 0 || line.rfind("Creation", 0) == 0) continue;
        lines.push_back(line);
    }
    return lines;
}

// Empty when both files have the same stable lines, else the first difference.
std::string FirstDifference(const std::string &a, const std::string &b) {
    std::vector<std::string> x = StableLines(a), y = StableLines(b);
    for (std::size_t i = 0; i < x.size() || i < y.size(); ++i) {
        std::string l = i < x.size() ? x[i] : "<end>", r = i < y.size() ? y[i] : "<end>";
        if (l != r) return "stable line " + std::to_string(i + 1) + ": '" + l + "' vs '" + r + "'";
    }
    return "";
}

TEST(Corpus, EveryFileReadsOrFailsAsExpected) {
    std::vector<fs::path> files = CorpusFiles();
    ASSERT_GE(files.size(), 60u) << "FERRULE_CORPUS not set or incomplete";
    testutil::TempDir dir;
    fs::create_directory(dir.Path() / "a");
    fs::create_directory(dir.Path() / "b");
    std::size_t accepted = 0, rejected = 0;
    for (const fs::path &file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        CCANopen first;
        CCANopenReader reader(&first, CCANopenReader::KindFromPath(name));
        bool ok = reader.Read(file.string());
        auto reject = kRejects.find(name);
        if (reject != kRejects.end()) {
            ++rejected;
            EXPECT_FALSE(ok);
            EXPECT_EQ(reader.ErrorLine(), reject->second.line);
            EXPECT_EQ(reader.ErrorText(), reject->second.rule);
            continue;
        }
        ++accepted;
        ASSERT_TRUE(ok) << reader.ErrorLine() << ": " << reader.ErrorText();
        EXPECT_GT(first.ObjectCount(), 0);

        // read(write(read(f))) == read(f) for what an EDS carries.
        // Both files get the same name, which the writer puts into FileName.
        const std::string once = dir.File("a/out.eds"), twice = dir.File("b/out.eds");
        ASSERT_TRUE(first.WriteEds(once));
        CCANopen second;
        CCANopenReader again(&second, 1);
        ASSERT_TRUE(again.Read(once)) << again.ErrorLine() << ": " << again.ErrorText();
        std::vector<std::string> diffs = modelcmp::Compare(first, second, modelcmp::Scope::Eds);
        if (kNoRoundTrip.count(name)) EXPECT_FALSE(diffs.empty()) << "now survives: " << kNoRoundTrip.at(name);
        else EXPECT_TRUE(diffs.empty()) << modelcmp::Join(diffs);

        // Writing what was read back gives the same file: a fixed point.
        ASSERT_TRUE(second.WriteEds(twice));
        CCANopen third;
        CCANopenReader third_reader(&third, 1);
        ASSERT_TRUE(third_reader.Read(twice));
        ASSERT_TRUE(third.WriteEds(once));
        EXPECT_EQ(FirstDifference(testutil::ReadAll(once), testutil::ReadAll(twice)), "");
    }
    EXPECT_EQ(rejected, kRejects.size());
    std::printf("corpus: %zu accepted, %zu rejected\n", accepted, rejected);
}

} // namespace
