// CIniReader: the line grammar, results -1/0/1/2 and the texts handed out.
#include "app/files/IniReader.h"
#include "tests/files/test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads a whole file and renders every result as one token:
// "E" end, "X<line>" syntax error (reading stops), "1 sec/key=value" or
// "2 sec/key=value".
std::string Trace(const std::string &text) {
    // Declared before the reader, so it is destroyed after it and the file stays in place while r
    // exists.
    testutil::TempDir dir;
    CIniReader r(dir.Write("t.ini", text));
    std::string out;
    // Caps the run at 100 results: a reader that never reports the end gives a trace closing in
    // "...", which matches no expected text, instead of hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
        int res = r.GetNextEntry();
        if (!out.empty()) out += " | ";
        if (res == -1) return out + "E";
        // Rendering ends at the first error, so a case with X says nothing about the lines after
        // it; ContinuesAfterSyntaxError covers those.
        if (res == 0) return out + "X" + std::to_string(r.LineNumber());
        out += std::to_string(res) + " " + r.GetSection() + "/" + r.GetKey() + "=" + r.GetValue();
    }
    return out + " ...";
}

// The rows build text from string literals, which are cut at their first NUL byte, so an input
// holding one has its own test, NulByteInValue.
struct Case {
    const char *name;
    std::string text;
    std::string trace;
};

class IniGrammar : public ::testing::TestWithParam<Case> {};

TEST_P(IniGrammar, Trace) {
    EXPECT_EQ(Trace(GetParam().text), GetParam().trace) << GetParam().name;
}

// A header alone gives no token; it makes the next entry return 1 and those after it 2, so the
// entries K, then L and M under a second header, trace as 1, 1, 2. The number after X counts
// physical lines, skipped ones included: in the last row the bad line is the fifth.
const Case kCases[] = {
    {"empty file", "", "E"},
    {"two entries", "[S]\nA=1\nB=2\n", "1 S/A=1 | 2 S/B=2 | E"},
    {"crlf and lf alike", "[S]\r\nA=1\r\nB=2\nC=3", "1 S/A=1 | 2 S/B=2 | 2 S/C=3 | E"},
    {"header with blanks and comment", "[S]  \t; note\nA=1\n", "1 S/A=1 | E"},
    {"header followed by text", "[S] x\nA=1\n", "X1"},
    {"blank inside brackets", "[S T]\nA=1\n", "X1"},
    {"blank after bracket", "[ S]\nA=1\n", "X1"},
    {"empty brackets", "[]\n", "X1"},
    {"header without closing bracket", "[Sec\n", "X1"},
    {"section named underscore", "[_]\nA=1\n", "X1"},
    {"section of underscores", "[__]\nA=1\n", "1 __/A=1 | E"},
    {"header directly after header", "[A]\n[B]\nK=v\n", "1 B/K=v | E"},
    {"header as last line", "[A]\nK=v\n[B]\n", "1 A/K=v | E"},
    {"new section flag after entries", "[A]\nK=v\n[B]\nL=w\nM=x\n",
     "1 A/K=v | 1 B/L=w | 2 B/M=x | E"},
    {"same name again is a new section", "[A]\nK=v\n[A]\nL=w\n", "1 A/K=v | 1 A/L=w | E"},
    {"empty value", "[S]\nK=\n", "1 S/K= | E"},
    {"second equals sign in value", "[S]\nK==x\n", "1 S/K==x | E"},
    {"comment in value dropped", "[S]\nK=abc;def\n", "1 S/K=abc | E"},
    {"blanks around value trimmed, inside kept", "[S]\nK= \t a b \t\n", "1 S/K=a b | E"},
    {"quotes kept", "[S]\nK=\"a b\"\n", "1 S/K=\"a b\" | E"},
    {"vertical tab and form feed trimmed", "[S]\nK=\va\f\n", "1 S/K=a | E"},
    {"entry before header", "K=v\n[S]\n", "X1"},
    {"indented entry", "[S]\n K=v\n", "X2"},
    {"indented header", " [S]\n", "X1"},
    {"blank before equals", "[S]\nK =v\n", "X2"},
    {"line without equals", "[S]\nKv\n", "X2"},
    {"key named underscore", "[S]\n_=1\n", "X2"},
    {"key beginning with equals", "[S]\n=1\n", "X2"},
    {"blank line of spaces and tabs", "[S]\n \t \nK=v\n", "1 S/K=v | E"},
    {"comment lines", ";c\n\t; c2\n[S]\n;x\nK=v\n", "1 S/K=v | E"},
    {"tab then text", "[S]\n\tx\n", "X2"},
    {"names keep their case", "[FileInfo]\nEDSVersion=4.0\n", "1 FileInfo/EDSVersion=4.0 | E"},
    {"high byte in key", "[S]\nK\xe9=1\n", "X2"},
    {"high byte in section", "[S\xe9]\n", "X1"},
    {"high bytes in value", "[S]\nK=\xe9\xff\x01\n", "1 S/K=\xe9\xff\x01 | E"},
    {"lone CR stays in a name", "[S]\rK=1\n", "X1"},
    {"trailing CR of value trimmed", "[S]\nK=a\r\r\n", "1 S/K=a | E"},
    {"error line counted after skipped lines", "[S]\n\n;c\n\nK v\n", "X5"},
};

// Each row becomes a test of its own, numbered by position from 0, so a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Lines, IniGrammar, ::testing::ValuesIn(kCases));

TEST(IniReader, NulByteInValue) {
    std::string text = "[S]\nK=a";
    // Appended separately because a NUL inside the literal would end the text there; the expected
    // value passes its length 3 for the same reason.
    text += '\0';
    text += "b\n";
    testutil::TempDir dir;
    CIniReader r(dir.Write("nul.ini", text));
    ASSERT_EQ(r.GetNextEntry(), 1);
    EXPECT_EQ(r.GetValue(), std::string("a\0b", 3));
}

TEST(IniReader, UnopenedFileReadsAsEndOfFile) {
    CIniReader none;
    EXPECT_EQ(none.GetNextEntry(), -1);
    EXPECT_FALSE(none.IsOpen());

    CIniReader missing("/nonexistent/dir/file.eds");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_NE(missing.OpenError(), 0);
    EXPECT_EQ(missing.GetNextEntry(), -1);
    EXPECT_EQ(missing.GetNextEntry(), -1);

    testutil::TempDir dir;
    // Opening a directory for reading can succeed on Linux and fail only at the first read, so it
    // is checked apart from the missing path.
    CIniReader directory(dir.Path().string());
    EXPECT_FALSE(directory.IsOpen());
    EXPECT_EQ(directory.GetNextEntry(), -1);
}

TEST(IniReader, EndOfFileRepeats) {
    testutil::TempDir dir;
    CIniReader r(dir.Write("e.ini", "[S]\nK=v\n"));
    EXPECT_EQ(r.GetNextEntry(), 1);
    EXPECT_EQ(r.GetNextEntry(), -1);
    EXPECT_EQ(r.GetNextEntry(), -1);
}

TEST(IniReader, ContinuesAfterSyntaxError) {
    testutil::TempDir dir;
    CIniReader r(dir.Write("c.ini", "[S]\nA=1\nbad line\nB=2\n"));
    EXPECT_EQ(r.GetNextEntry(), 1);
    EXPECT_EQ(r.GetNextEntry(), 0);
    EXPECT_EQ(r.LineNumber(), 3u);
    EXPECT_STRNE(r.ErrorText(), "");
    // B is the second valid entry of [S], hence 2: the bad line neither closes the section nor
    // resets the first-entry flag.
    EXPECT_EQ(r.GetNextEntry(), 2);
    EXPECT_EQ(r.GetKey(), "B");
}

// Lines longer than the read buffer, and many lines crossing buffer edges.
TEST(IniReader, LongLinesAndBufferEdges) {
    std::string big(300000, 'x');
    std::string text = "[S]\r\nK=" + big + "\r\n";
    // Lines grow from 9 bytes (Key0=v0 with CR LF) to 17 (Key19999=v19999), so buffer edges fall
    // at varying places within them.
    for (int i = 0; i < 20000; ++i)
        text += "Key" + std::to_string(i) + "=v" + std::to_string(i) + "\r\n";
    testutil::TempDir dir;
    CIniReader r(dir.Write("big.ini", text));
    ASSERT_EQ(r.GetNextEntry(), 1);
    EXPECT_EQ(r.GetValue(), big);
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(r.GetNextEntry(), 2) << i;
        ASSERT_EQ(r.Key(), "Key" + std::to_string(i));
        ASSERT_EQ(r.Value(), "v" + std::to_string(i));
    }
    EXPECT_EQ(r.GetNextEntry(), -1);
    // One header, one long line and 20000 keys make 20002; the end of the file after the last line
    // break adds no further line.
    EXPECT_EQ(r.LineNumber(), 20002u);
}

} // namespace
