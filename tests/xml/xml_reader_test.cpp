// Token stream tests of the XML pull reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/files/XmlReader.h"

namespace {

// Runs the reader over `doc` the way its callers do (drain the attributes
// after every token) and renders each token as "kind:path @attr=value 'text'".
// With `lines`, each token also shows the reader's line after it, and an
// error its reason.
std::string Trace(CXmlReader &r, bool lines = false) {
    std::string out;
    // The bound makes a reader that stops consuming input fail the comparison with a wrong trace
    // instead of hanging the test run.
    for (int guard = 0; guard < 1000; ++guard) {
        int kind = r.GetNextToken();
        if (!out.empty()) out += " | ";
        out += std::to_string(kind);
        // The end (-1) and an error (0) carry no path, so a finished trace closes with a bare
        // number, as in "3:xml/a | -1".
        if (kind <= 0) break;
        out += ":" + r.GetPath();
        // The path is already in the output when the attributes are drained, so an attribute error
        // shows up behind its element: "<a x/>" gives "3:xml/a | 0".
        while (r.GetNextAttribute())
            out += " @" + r.GetAttributeName() + "=" + r.GetAttributeValue();
        // GetNextAttribute returns 0 both at the last attribute and on an error; only the kind,
        // which an error turns to 0, tells the two apart.
        if (r.GetKind() == 0) {
            out += " | 0";
            break;
        }
        // The text belongs to the token only once its attributes are drained, so this call has to
        // stay below the loop above.
        std::string text = r.GetText();
        if (!text.empty()) out += " '" + text + "'";
        if (lines) out += " L" + std::to_string(r.GetLine());
    }
    // After a clean end the reason is empty and the trace closes with a blank, as in "-1 L9 ";
    // expected strings need that blank.
    if (lines) out += std::string(" L") + std::to_string(r.GetLine()) + " " + r.ErrorText();
    return out;
}

// Uses a fresh reader for each document, so no state passes from one case to the next. The size
// goes along with the pointer, so the end of input is the string's length and not a terminator.
std::string Trace(const std::string &doc) {
    CXmlReader r;
    r.OpenMemory(doc.data(), doc.size());
    return Trace(r);
}

// One document and the trace it must give. The name also becomes the test's name, so two names
// must still differ after every character that is no letter or digit has turned into an
// underscore.
struct Case {
    const char *name;
    std::string doc;
    std::string trace;
};

// The traces show the kinds: 1 declaration, 2 document type, 3 element, 4 CDATA, 5 instruction, 6
// comment. An end tag yields the parent again as kind 3 with the text that follows: in
// "<a><b>x</b>y</a>" the token after b is "3:xml/a 'y'". The root's end gives -1 at once if only
// white space is left; if more markup follows, "3:xml" comes first.
const Case kCases[] = {
    {"prolog only", "<?xml version=\"1.0\"?>\n<!-- c -->\n \t\n",
     "1:xml @version=1.0 | 6:xml 'c' | -1"},
    {"empty root ends the document", "<a/>", "3:xml/a | -1"},
    {"attributes, text, empty child, continued text", "<a x='1' y=\"2\">t<b/>u</a>",
     "3:xml/a @x=1 @y=2 't' | 3:xml/a/b | 3:xml/a 'u' | -1"},
    {"br splits the text of an element", "<d>one<br />two</d>\n",
     "3:xml/d 'one' | 3:xml/d/br | 3:xml/d 'two' | -1"},
    {"nested end tags continue the parent", "<a><b>x</b>y</a>",
     "3:xml/a | 3:xml/a/b 'x' | 3:xml/a 'y' | -1"},
    {"declaration, doctype, root",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<!DOCTYPE CANopen SYSTEM "
     "\"CANopenXml.dtd\">\r\n"
     "<CANopen Version=\"1.0\"/>\r\n",
     "1:xml @version=1.0 @encoding=ISO-8859-1 | 2:xml#CANopen | 3:xml/CANopen @Version=1.0 | -1"},
    {"doctype with internal subset and keyword in lower case",
     "<!doctype r [ <!ELEMENT r (x)> <!ATTLIST r a CDATA \"x\"> ]><r/>", "2:xml#r | 3:xml/r | -1"},
    {"doctype name must match the root", "<!DOCTYPE A><B/>", "2:xml#A | 0"},
    {"upper-case declaration target roots the paths", "<?XML version='1'?><a><b/></a>",
     "1:XML @version=1 | 3:XML/a | 3:XML/a/b | 3:XML/a | -1"},
    {"instruction in element, then a start tag", "<a><?pi x='1' ?><b/></a>",
     "3:xml/a | 5:xml/a#pi @x=1 | 3:xml/a/b | 3:xml/a | -1"},
    {"instruction in element, then the end tag", "<a><?pi ?></a>", "3:xml/a | 5:xml/a#pi | 0"},
    {"instruction before the root", "<?style a='b'?>\n<r/>", "5:xml#style @a=b | 3:xml/r | -1"},
    {"CDATA keeps a single bracket", "<a><![CDATA[x]y <b> & ]]>z</a>",
     "3:xml/a | 4:xml/a 'x]y <b> &' | 3:xml/a 'z' | -1"},
    {"CDATA with three brackets", "<a><![CDATA[x]]]></a>", "3:xml/a | 0"},
    {"CDATA with two brackets and text", "<a><![CDATA[x]]y]]></a>", "3:xml/a | 0"},
    {"CDATA keyword is upper case only", "<a><![cdata[x]]></a>", "3:xml/a | 0"},
    {"CDATA outside an element", "<![CDATA[x]]><a/>", "0"},
    {"CDATA to end of input", "<a><![CDATA[x]", "3:xml/a | 0"},
    {"comment keeps a single hyphen", "<!-- a-b --><a/>", "6:xml 'a-b' | 3:xml/a | -1"},
    {"comment with two hyphens inside", "<!-- a--b --><a/>", "0"},
    {"comment with three hyphens at the end", "<!-- a ---><a/>", "0"},
    {"comment opener with one hyphen", "<!-x --><a/>", "0"},
    {"comment to end of input", "<a><!-- x", "3:xml/a | 0"},
    {"comment inside an element keeps the path", "<a><!--c--><b/></a>",
     "3:xml/a | 6:xml/a 'c' | 3:xml/a/b | 3:xml/a | -1"},
    {"text after a comment inside an element", "<a><!--c-->t</a>", "3:xml/a | 6:xml/a 'c' | 0"},
    {"attribute values in either quote, over lines", "<a x=\"1\n2\" y='say \"hi\" <&>'/>",
     "3:xml/a @x=1\n2 @y=say \"hi\" <&> | -1"},
    {"white space around = and in the empty-element end", "<a x = '1' / >", "3:xml/a @x=1 | -1"},
    {"empty element without blank", "<r><a/><b /><c/ ></r>",
     "3:xml/r | 3:xml/r/a | 3:xml/r | 3:xml/r/b | 3:xml/r | 3:xml/r/c | 3:xml/r | -1"},
    {"attribute without =", "<a x/>", "3:xml/a | 0"},
    {"attribute without quotes", "<a x=1/>", "3:xml/a | 0"},
    {"attribute name ended by a bad character", "<a x/='1'/>", "3:xml/a | 0"},
    {"attribute value to end of input", "<a x='1", "3:xml/a | 0"},
    {"byte FF is an ordinary character", "<a x=\"\xff\">\xff</a>", "3:xml/a @x=\xff '\xff' | -1"},
    {"CR LF reads as LF, lone CR stays", "<a>x\r\ny\rz</a>", "3:xml/a 'x\ny\rz' | -1"},
    {"entities are not decoded", "<a>&lt;&amp;</a>", "3:xml/a '&lt;&amp;' | -1"},
    {"second root", "<a/><b/>", "3:xml/a | 3:xml | 0"},
    {"second declaration", "<?xml ?><?xml ?><a/>", "1:xml | 0"},
    {"declaration after the root start", "<a><?xml ?></a>", "3:xml/a | 0"},
    {"doctype after the root", "<a/><!DOCTYPE a>", "3:xml/a | 3:xml | 0"},
    {"second doctype", "<!DOCTYPE a><!DOCTYPE a><a/>", "2:xml#a | 0"},
    {"mismatched end tag", "<a><b></a></b>", "3:xml/a | 3:xml/a/b | 0"},
    {"end tag with no open element", "<!DOCTYPE a></a>", "2:xml#a | 0"},
    {"end tag not closed inside the root", "<r><a></a x></r>", "3:xml/r | 3:xml/r/a | 0"},
    {"root end tag cut off", "<a></a", "3:xml/a | 0"},
    {"root end tag without > ends the document", "<a></a x", "3:xml/a | -1"},
    {"text where markup is expected", "<?xml ?>x<a/>", "1:xml | 0"},
    {"non-blank text after the root", "<a/>x", "3:xml/a | 0"},
    {"white space after the root", "<a></a>\n \t\n", "3:xml/a | -1"},
    {"comments and instructions after the root", "<a/>\n<!--x-->\n<?pi ?>\n",
     "3:xml/a | 3:xml | 6:xml 'x' | 5:xml#pi | -1"},
    {"unknown markup class", "<a><!ELEMENT x></a>", "3:xml/a | 0"},
    {"declaration target ended by ?", "<?xml?><a/>", "0"},
    {"name with high-bit byte", "<a\xe4/>", "0"},
    {"instruction not ended by ?>", "<?pi ><a/>", "5:xml#pi | 0"},
    {"start tag at end of input", "<a x='1'", "3:xml/a @x=1 | 0"},
    {"empty input", "", "-1"},
};

// The fixture holds nothing; it only ties the table's rows to the test below, so that each row
// passes or fails by itself.
class XmlReaderTokens : public ::testing::TestWithParam<Case> {};

TEST_P(XmlReaderTokens, Trace) { EXPECT_EQ(Trace(GetParam().doc), GetParam().trace); }

// GoogleTest accepts only letters, digits and underscores in a parameter's name and wants each
// name once, hence the conversion.
INSTANTIATE_TEST_SUITE_P(Cases, XmlReaderTokens, ::testing::ValuesIn(kCases), [](const auto &info) {
    std::string n;
    // "attribute without =" becomes "attribute_without__". The cast keeps the argument of isalnum
    // in the range of unsigned char, which the function requires.
    for (char c : std::string(info.param.name))
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
});

// The constructor has no result to return, so a file that cannot be opened shows as kind 0 before
// any token is read, and the error stays through repeated calls.
TEST(XmlReader, MissingFileFailsAtFirstToken) {
    CXmlReader r("/nonexistent/dir/file.xml");
    EXPECT_EQ(r.GetKind(), 0);
    EXPECT_EQ(r.GetNextToken(), 0);
    EXPECT_EQ(r.GetNextToken(), 0);
}

// Runs a document to its end or its first error: the last token and the
// greatest depth reached.
std::pair<int, int> RunToEnd(const std::string &doc, CXmlReader &r) {
    // The same reader is opened again and again, also after an error, so OpenMemory has to clear
    // the error and the depth of the document before.
    r.OpenMemory(doc.data(), doc.size());
    int kind, deepest = 0;
    while ((kind = r.GetNextToken()) > 0) {
        // The depth counts the element just entered, so the innermost element of a document nested
        // three deep gives 3.
        deepest = std::max(deepest, r.GetDepth());
        while (r.GetNextAttribute()) {}
    }
    // The loop leaves with -1 at the end of the document or 0 after an error, which the callers
    // compare.
    return {kind, deepest};
}

TEST(XmlReader, NestingIsBoundedWithAReason) {
    // Builds balanced documents: nested(2) is "<a><a></a></a>".
    auto nested = [](int depth, const std::string &name = "a") {
        std::string doc;
        for (int i = 0; i < depth; ++i) doc += "<" + name + ">";
        for (int i = 0; i < depth; ++i) doc += "</" + name + ">";
        return doc;
    };
    CXmlReader r;
    // The greatest allowed depth still reads to its end.
    EXPECT_EQ(RunToEnd(nested(CXmlReader::kMaxDepth), r), std::make_pair(-1, 256));
    // With one level more, the reading fails at the 257th start tag; that token is never returned,
    // so the greatest depth seen stays 256.
    EXPECT_EQ(RunToEnd(nested(CXmlReader::kMaxDepth + 1), r), std::make_pair(0, 256));
    EXPECT_STREQ(r.ErrorText(), "elements nested more than 256 deep");
    // Three megabytes of unclosed elements (minutes when every start tag
    // copied the whole path) end at the bound.
    std::string unclosed;
    for (int i = 0; i < 1000000; ++i) unclosed += "<a>";
    EXPECT_EQ(RunToEnd(unclosed, r).first, 0);
    EXPECT_STREQ(r.ErrorText(), "elements nested more than 256 deep");
    // Names have a bound too, so that no path grows without one.
    EXPECT_EQ(RunToEnd(nested(2, std::string(256, 'n')), r).first, -1);
    // 256 bytes passed just above; one byte more is refused, and the reason names the length
    // instead of the depth.
    EXPECT_EQ(RunToEnd(nested(2, std::string(257, 'n')), r).first, 0);
    EXPECT_STREQ(r.ErrorText(), "an element name longer than 256 bytes");
    // Paths stay right after processing instructions and a document type.
    const std::string doc = "<!DOCTYPE a><a><?pi x=\"1\"?><b/></a>";
    r.OpenMemory(doc.data(), doc.size());
    std::vector<std::string> paths;
    // The path is taken before the attributes are drained, so it is known as soon as the token is.
    while (r.GetNextToken() > 0) {
        paths.push_back(r.GetPath());
        while (r.GetNextAttribute()) {}
    }
    // "#pi" must be gone from the path when b follows, or b would read "xml/a#pi/b". The last
    // "xml/a" is the parent, reported again after the empty element.
    EXPECT_EQ(paths, (std::vector<std::string>{"xml#a", "xml/a", "xml/a#pi", "xml/a/b", "xml/a"}))
        << ::testing::PrintToString(paths);
}

// A reader without input is at its end, not in error: -1, where a missing file gives 0.
TEST(XmlReader, DefaultConstructedHasNoInput) {
    CXmlReader r;
    EXPECT_EQ(r.GetKind(), -1);
    EXPECT_EQ(r.GetNextToken(), -1);
}

TEST(XmlReader, ReadsAFileWithCrLf) {
    std::string path = ::testing::TempDir() + "xml_reader_crlf.xml";
    // Binary mode writes each CR LF exactly as given here.
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("<?xml version=\"1.0\"?>\r\n<r a=\"x\r\ny\">\r\n  one\r\n  <br />two\r\n</r>\r\n",
               f);
    std::fclose(f);
    CXmlReader r(path);
    ASSERT_EQ(r.GetNextToken(), 1);
    while (r.GetNextAttribute()) {}
    ASSERT_EQ(r.GetNextToken(), 3);
    ASSERT_EQ(r.GetNextAttribute(), 1);
    // A line end inside a value is kept, but CR LF arrives as a single LF.
    EXPECT_EQ(r.GetAttributeValue(), "x\ny");
    EXPECT_EQ(r.GetNextAttribute(), 0);
    // The line ends and blanks around the word are dropped: "\r\n  one\r\n  " in the file reads as
    // "one".
    EXPECT_EQ(r.GetText(), "one");
    EXPECT_EQ(r.GetDepth(), 1);
    EXPECT_EQ(r.GetNextToken(), 3);
    EXPECT_EQ(r.GetNextAttribute(), 0);
    EXPECT_EQ(r.GetName(), "br");
    EXPECT_EQ(r.GetDepth(), 2);
    // The empty element has no end token of its own; the next token is its parent again, with the
    // text behind the br.
    EXPECT_EQ(r.GetNextToken(), 3);
    EXPECT_EQ(r.GetNextAttribute(), 0);
    EXPECT_EQ(r.GetPath(), "xml/r");
    EXPECT_EQ(r.GetText(), "two");
    EXPECT_EQ(r.GetDepth(), 1);
    EXPECT_EQ(r.GetNextToken(), -1);
    // After the root's end tag nothing is open, so a caller can tell a complete document by depth
    // 0.
    EXPECT_EQ(r.GetDepth(), 0);
    std::remove(path.c_str());
}

// A file is read in blocks of 64 KiB: a CR LF, a name, a value or a text
// split between two blocks reads as it does from memory, with the same
// lines, also when a text beyond the limit ends the reading.
TEST(XmlReader, FileReadsAsMemoryWhereverABlockEnds) {
    const std::string path = ::testing::TempDir() + "xml_reader_blocks.xml";
    const std::string head = "<?xml version=\"1.0\"?>\r\n<r";
    const std::string tail = ">\r\n<elementName attr=\"va\r\nlue\">te\r\nxt<b/>\r</elementName>"
                             "\r\n<c>\n0123456789\r\n</c></r>\r\n";
    const size_t block = 64 * 1024;
    // A limit of 0 means no limit. With 8, the ten digits in c are cut to "0123456" and the token
    // after it is the error.
    for (size_t maxText : {size_t(0), size_t(8)})
        for (size_t at = block - tail.size(); at <= block; ++at) {
            // White space inside the root's start tag moves the block end
            // through the rest.
            const std::string doc = head + std::string(at - head.size(), ' ') + tail;
            FILE *f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite(doc.data(), 1, doc.size(), f), doc.size());
            std::fclose(f);
            // The file has to be written and closed before this line, since the reader opens it in
            // its constructor.
            CXmlReader fromFile(path), fromMemory;
            fromMemory.OpenMemory(doc.data(), doc.size());
            fromFile.SetMaxText(maxText);
            fromMemory.SetMaxText(maxText);
            const std::string expected = Trace(fromMemory, true);
            ASSERT_EQ(Trace(fromFile, true), expected) << "the rest begins at byte " << at << ", a block ends at " << block;
            // The trace from memory is checked as well, so a mistake shared by both ways of
            // reading is still found. Lines count LFs only: the lone CR behind b stays in the text
            // and leaves the line at 5.
            ASSERT_EQ(expected,
                      "1:xml @version=1.0 L1 | 3:xml/r L3 | 3:xml/r/elementName @attr=va\nlue "
                      "'te\nxt' L5 | 3:xml/r/elementName/b L5 | 3:xml/r/elementName '\r' L5 | "
                      "3:xml/r L6 | " +
                          std::string(maxText == 0 ? "3:xml/r/c '0123456789' L8 | 3:xml/r L8 | -1 L9 "
                                                   : "3:xml/r/c '0123456' L7 | 0 L7 a text "
                                                     "longer than the limit"));
        }
    std::remove(path.c_str());
}

// A start tag is not read past its attributes by itself: asking for the next token while x is
// unread is an error, not a skip.
TEST(XmlReader, TokenWithUnreadAttributesFails) {
    CXmlReader r;
    std::string doc = "<a x='1'><b/></a>";
    r.OpenMemory(doc.data(), doc.size());
    ASSERT_EQ(r.GetNextToken(), 3);
    EXPECT_EQ(r.GetNextToken(), 0);
}

TEST(XmlReader, DrainingTwiceFails) {
    CXmlReader r;
    std::string doc = "<a><b/></a>";
    r.OpenMemory(doc.data(), doc.size());
    ASSERT_EQ(r.GetNextToken(), 3);
    EXPECT_EQ(r.GetNextAttribute(), 0);
    EXPECT_EQ(r.GetKind(), 3);
    // Returns 0 like the first call, but this time because it fails: the attributes were already
    // drained, and the kind changes from 3 to 0.
    EXPECT_EQ(r.GetNextAttribute(), 0);
    EXPECT_EQ(r.GetKind(), 0);
    EXPECT_EQ(r.GetNextToken(), 0);
}

TEST(XmlReader, TruncatedDocumentEndsWithOpenElements) {
    // The end of input between tokens ends the document whatever the depth;
    // callers that need a complete document check the depth.
    CXmlReader r;
    std::string doc = "<a><b>";
    r.OpenMemory(doc.data(), doc.size());
    ASSERT_EQ(r.GetNextToken(), 3);
    while (r.GetNextAttribute()) {}
    ASSERT_EQ(r.GetNextToken(), 3);
    while (r.GetNextAttribute()) {}
    EXPECT_EQ(r.GetDepth(), 2);
    // The end counts as reached though a and b are open; the depth of 2 read before this call is
    // what shows the document to be cut short.
    EXPECT_EQ(r.GetNextToken(), -1);
    EXPECT_EQ(r.GetPath(), "");
}

TEST(XmlReader, NamesFromPaths) {
    CXmlReader r;
    std::string doc = "<!DOCTYPE r><r><?pi ?></r>";
    r.OpenMemory(doc.data(), doc.size());
    ASSERT_EQ(r.GetNextToken(), 2);
    EXPECT_EQ(r.GetName(), "r"); // after "#" when there is no "/"
    ASSERT_EQ(r.GetNextToken(), 3);
    while (r.GetNextAttribute()) {}
    ASSERT_EQ(r.GetNextToken(), 5);
    EXPECT_EQ(r.GetName(), "r#pi"); // after the last "/"
    // The rest works through the base class: the name is found by way of a CObject pointer, and
    // the object made from that name behaves like a default-constructed reader, which is at its
    // end.
    CObject *o = &r;
    EXPECT_STREQ(o->GetClassName(), "CXmlReader");
    auto made = CObject::CreateObject("CXmlReader");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<CXmlReader *>(made.get())->GetNextToken(), -1);
}

} // namespace
