// Network project files: what the writer writes reads back the same, and
// a DCF named relative to the project lies beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/files/ProjectFile.h"

namespace {

// Writes a small project to a temporary file, checks its exact bytes, reads it back into a fresh
// object and resolves the DCF names of its nodes against a project path.
TEST(ProjectFile, WrittenProjectReadsBack) {
    const char *tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/ferrule-project-test.cpj";
    CProject p;
    p.NetName = "Line 3";
    // The nodes are given as 12, then 5, while the written text and back.Nodes have 5 first: the
    // order follows the node id, not the insertion.
    p.Nodes = {{12, "Press", "press.dcf"}, {5, "Drive left", "/abs/drive.dcf"}};
    std::string error;
    ASSERT_TRUE(WriteProject(path, p, error)) << error;
    std::ifstream f(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(text,
              "[Topology]\r\nNetName=Line 3\r\nNodes=0x02\r\n"
              "Node5Present=0x01\r\nNode5Name=Drive left\r\nNode5DCFName=/abs/drive.dcf\r\n"
              "Node12Present=0x01\r\nNode12Name=Press\r\nNode12DCFName=press.dcf\r\n"
              "EDSBaseName=\r\n");
    CProject back;
    ASSERT_TRUE(ReadProject(path, back, error)) << error;
    EXPECT_EQ(back.NetName, "Line 3");
    ASSERT_EQ(back.Nodes.size(), 2u);
    EXPECT_EQ(back.Nodes[0].NodeId, 5);
    EXPECT_EQ(back.Nodes[1].Name, "Press");
    // A relative name replaces the project's file name in its path; the absolute one below comes
    // back unchanged.
    EXPECT_EQ(ProjectDcfPath("/work/net/line3.cpj", back.Nodes[1]), "/work/net/press.dcf");
    EXPECT_EQ(ProjectDcfPath("/work/net/line3.cpj", back.Nodes[0]), "/abs/drive.dcf");
    std::remove(path.c_str());
}

} // namespace
