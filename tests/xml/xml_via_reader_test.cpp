// Reading an XML description only through the generic description reader:
// a program that never names the XML reader itself still gets it linked in.
#include <gtest/gtest.h>

#include <string>

#include "app/files/CANopenReader.h"
#include "app/model/CANopen.h"
#include "tests/files/test_util.h"

TEST(XmlViaDescriptionReader, ReadsKindZero) {
    testutil::TempDir dir;
    std::string path =
        dir.Write("d.xml",
                  "<?xml version=\"1.0\"?>\r\n<CANopen Version=\"1.0\">\r\n"
                  "<Object Index=\"1000\"><ObjectName>Device type</ObjectName></Object>\r\n"
                  "</CANopen>\r\n");
    CCANopen root;
    ASSERT_TRUE(ReadDescriptionFile(path, root));
    ASSERT_EQ(root.ObjectCount(), 1);
    EXPECT_EQ(root.ObjectAt(0)->GetObjectName(), "Device type");
    EXPECT_EQ(root.GetFormat(), 0);
    CCANopen bad;
    EXPECT_FALSE(ReadDescriptionFile(dir.Write("v.xml", "<CANopen Version=\"2.0\"/>"), bad));
}
