// ferrule-file convert to an XML device description and to a web page, run
// as a real process; the XML it writes reads back through check and dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/files/test_util.h"

namespace {

using testutil::Result;
using testutil::RunTool;

// One description goes from EDS to XML, back to EDS and to a web page, each step in a process of
// its own, so what passes between the steps is only what the files hold.
TEST(XmlTool, ConvertToXmlAndHtml) {
    testutil::TempDir dir;
    std::string eds =
        dir.Write("in.eds",
                  "[FileInfo]\r\nCreatedBy=Ann\r\n"
                  "[DeviceInfo]\r\nVendorName=Caf\xe9\r\nProductName=Box\r\nBaudRate_250=1\r\n"
                  "[MandatoryObjects]\r\nSupportedObjects=1\r\n1=0x1000\r\n"
                  "[1000]\r\nParameterName=Device type\r\nObjectType=0x7\r\nDataType=0x7\r\n"
                  "AccessType=ro\r\nDefaultValue=0x191\r\n");
    std::string xml = dir.File("out.xml"), html = dir.File("out.HTML");
    Result r = RunTool(dir, {"convert", eds, xml});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string written = testutil::ReadAll(xml);
    // Searching backwards from position 0 can match only at the start of the file, so nothing may
    // stand before the declaration.
    EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n", 0), 0u);
    // The single byte E9 must come through unchanged, as the declared ISO-8859-1 encoding wants;
    // UTF-8 would use two bytes.
    EXPECT_NE(written.find("\t\t<VendorName>Caf\xe9</VendorName>\r\n"), std::string::npos);

    Result check = RunTool(dir, {"check", xml});
    EXPECT_EQ(check.status, 0) << check.err;
    Result dumpXml = RunTool(dir, {"dump", xml});
    ASSERT_EQ(dumpXml.status, 0) << dumpXml.err;
    // The default value given in the EDS survived the way through XML.
    EXPECT_NE(dumpXml.out.find("0x191"), std::string::npos);

    // Back from XML to EDS and to a page.
    Result back = RunTool(dir, {"convert", xml, dir.File("back.eds")});
    EXPECT_EQ(back.status, 0) << back.err;
    Result page = RunTool(dir, {"convert", eds, html});
    ASSERT_EQ(page.status, 0) << page.err;
    std::string h = testutil::ReadAll(html);
    EXPECT_NE(h.find("<H2 CLASS=\"cox\"><A NAME=\"dev\">Ger\xe4teinformation</A></H2>"),
              std::string::npos);
    // This sentence comes from BaudRate_250=1 in the input.
    EXPECT_NE(h.find("250 kBit/s supported."), std::string::npos);

    Result bad = RunTool(dir, {"convert", eds, dir.File("no/such/dir/x.xml")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("cannot write"), std::string::npos);
    // Object is still open when CANopen ends, so the reader stops at a mismatched end tag.
    Result broken = RunTool(
        dir, {"check", dir.Write("broken.xml", "<CANopen Version=\"1.0\"><Object></CANopen>")});
    EXPECT_EQ(broken.status, 1);
}

} // namespace
