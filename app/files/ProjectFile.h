// Network project files in the CiA 306-3 style (.cpj): the [Topology]
// section names the network and, per node-id X (decimal), whether the node
// is present, its name and its DCF:
//
//   [Topology]
//   NetName=Line 3
//   Nodes=0x02
//   Node5Present=0x01
//   Node5Name=Drive left
//   Node5DCFName=drive.dcf
//   Node6Present=0x01
//   Node6Name=IO
//   Node6DCFName=io.dcf
//   EDSBaseName=
//
// "Nodes" is the count of present nodes.  Other sections are kept by
// nobody: the writer writes [Topology] only.
#ifndef FERRULE_APP_FILES_PROJECTFILE_H
#define FERRULE_APP_FILES_PROJECTFILE_H

#include <cstdint>
#include <string>
#include <vector>

struct CProjectNode {
    uint8_t NodeId = 0;
    std::string Name;
    std::string DcfName; // as written in the file
};

struct CProject {
    std::string NetName;
    std::string EdsBaseName;
    std::vector<CProjectNode> Nodes; // present nodes, by node-id
};

// Reads the [Topology] section; false with `error` ("FILE:LINE: why" where
// a line is to blame) for a file that cannot be read, a node-id outside
// 1..127, a present node without a DCF name, or a count that does not
// match the present nodes.
bool ReadProject(const std::string &path, CProject &project, std::string &error);

// Writes the project (through a temporary file beside `path`).
bool WriteProject(const std::string &path, const CProject &project, std::string &error);

// A node's DCF as a path: absolute as it stands, else beside the project
// file.
std::string ProjectDcfPath(const std::string &projectPath, const CProjectNode &node);

#endif
