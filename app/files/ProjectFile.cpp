/*
 * Reads and writes the [Topology] part of a project file and finds the DCF that a node names.
 * Reading is done in two steps: the entries are first gathered per node-id in a map, since a
 * node's keys may come in any order, and after the last line the present nodes are checked and
 * moved into the project. Writing builds the whole text in memory and puts it in place through a
 * temporary file. Failures come back as false with a message in `error`.
 */
#include "app/files/ProjectFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "app/files/IniReader.h"
#include "platform/co_number.h"
#include "platform/save_file.h"
#include "platform/text.h"

namespace {

struct NodeKeys {
    bool present = false;
    bool presentGiven = false;
    std::string name, dcf;
    size_t line = 0;
};

// "Node12Present" -> 12 and "Present".
bool NodeKey(const std::string &key, unsigned &id, std::string &rest) {
    if (key.size() < 5 || !plat_ascii_equal_n(key.c_str(), "Node", 4)) return false;
    size_t i = 4;
    // The loop below takes at most four digits (i runs from 4 to 7), so the number cannot
    // overflow: "Node12345Present" gives 1234 and "5Present", and the range check in ReadProject
    // refuses it.
    id = 0;
    while (i < key.size() && key[i] >= '0' && key[i] <= '9' && i < 8) id = id * 10 + unsigned(key[i++] - '0');
    if (i == 4) return false;
    rest = key.substr(i);
    return true;
}

bool Number(const std::string &text, uint64_t &v) {
    return co_parse_number(text.data(), text.size(), 0, &v) != 0;
}

} // namespace

bool ReadProject(const std::string &path, CProject &project, std::string &error) {
    CIniReader ini(path);
    if (!ini.IsOpen()) {
        error = path + ": " + std::strerror(ini.OpenError() ? ini.OpenError() : ENOENT);
        return false;
    }
    // Cleared once the file is open: a failed open leaves the caller's project as it was, a later
    // failure leaves it partly filled.
    project = CProject{};
    // Ordered by node-id, which gives project.Nodes its order.
    std::map<unsigned, NodeKeys> nodes;
    bool topology = false;
    uint64_t count = 0;
    bool countGiven = false;
    size_t countLine = 0;
    for (int r; (r = ini.GetNextEntry()) != CIniReader::EndOfFile;) {
        const std::string where = path + ":" + std::to_string(ini.LineNumber()) + ": ";
        // Tested before the section is looked at, so a syntax error in a foreign section ends the
        // reading too.
        if (r == CIniReader::SyntaxError) {
            error = where + ini.ErrorText();
            return false;
        }
        if (!plat_ascii_equal(ini.Section().c_str(), "Topology")) continue;
        topology = true;
        const std::string &key = ini.Key();
        unsigned id = 0;
        std::string rest;
        if (plat_ascii_equal(key.c_str(), "NetName")) {
            project.NetName = ini.Value();
        } else if (plat_ascii_equal(key.c_str(), "EDSBaseName")) {
            project.EdsBaseName = ini.Value();
        } else if (plat_ascii_equal(key.c_str(), "Nodes")) {
            if (!Number(ini.Value(), count)) {
                error = where + "Nodes is no number";
                return false;
            }
            countGiven = true;
            countLine = ini.LineNumber();
        } else if (NodeKey(key, id, rest)) {
            // Checked before the map is touched; the narrowing to uint8_t further down relies on
            // it.
            if (id < 1 || id > 127) {
                error = where + "node-id " + std::to_string(id) + " outside 1..127";
                return false;
            }
            NodeKeys &n = nodes[id];
            // Keeps the first line that mentions the node, for the message about a missing DCF
            // name; 0 means none yet.
            if (n.line == 0) n.line = ini.LineNumber();
            if (plat_ascii_equal(rest.c_str(), "Present")) {
                uint64_t v = 0;
                if (!Number(ini.Value(), v) || v > 1) {
                    error = where + key + " must be 0 or 1";
                    return false;
                }
                n.present = v == 1;
                n.presentGiven = true;
            } else if (plat_ascii_equal(rest.c_str(), "Name")) {
                n.name = ini.Value();
            } else if (plat_ascii_equal(rest.c_str(), "DCFName")) {
                n.dcf = ini.Value();
            }
        }
    }
    if (!topology) {
        error = path + ": no [Topology] section";
        return false;
    }
    for (const auto &n : nodes) {
        if (!n.second.present) continue;
        if (n.second.dcf.empty()) {
            error = path + ":" + std::to_string(n.second.line) + ": node " +
                    std::to_string(n.first) + " is present but has no Node" +
                    std::to_string(n.first) + "DCFName";
            return false;
        }
        project.Nodes.push_back({uint8_t(n.first), n.second.name, n.second.dcf});
    }
    // Compared only when a Nodes key was given: Nodes=0x02 with one present node is refused, a
    // file without the key passes.
    if (countGiven && count != project.Nodes.size()) {
        error = path + ":" + std::to_string(countLine) + ": Nodes says " + std::to_string(count) +
                ", " + std::to_string(project.Nodes.size()) + " nodes are present";
        return false;
    }
    return true;
}

bool WriteProject(const std::string &path, const CProject &project, std::string &error) {
    std::string s = "[Topology]\r\nNetName=" + project.NetName + "\r\n";
    char buf[64];
    std::snprintf(buf, sizeof buf, "Nodes=0x%02X\r\n", unsigned(project.Nodes.size()));
    s += buf;
    // Sorted in a copy, as the caller's project is const.
    std::vector<CProjectNode> nodes = project.Nodes;
    std::sort(nodes.begin(), nodes.end(),
              [](const CProjectNode &a, const CProjectNode &b) { return a.NodeId < b.NodeId; });
    for (const CProjectNode &n : nodes) {
        const std::string x = "Node" + std::to_string(n.NodeId);
        s += x + "Present=0x01\r\n" + x + "Name=" + n.Name + "\r\n" + x + "DCFName=" + n.DcfName +
             "\r\n";
    }
    s += "EDSBaseName=" + project.EdsBaseName + "\r\n";
    plat::SaveFile save(path);
    // The order matters: Commit runs only after every byte was written, so a short write does not
    // replace the file.
    if (save.file() == nullptr || std::fwrite(s.data(), 1, s.size(), save.file()) != s.size() ||
        !save.Commit()) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string ProjectDcfPath(const std::string &projectPath, const CProjectNode &node) {
    if (!node.DcfName.empty() && node.DcfName[0] == '/') return node.DcfName;
    // "/net/line.cpj" and "drive.dcf" give "/net/drive.dcf"; a project path without a slash gives
    // the name alone, relative to the working directory.
    const size_t slash = projectPath.find_last_of('/');
    return slash == std::string::npos ? node.DcfName : projectPath.substr(0, slash + 1) + node.DcfName;
}
