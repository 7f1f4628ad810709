// Applying a concise DCF to a node (ConciseDcf.h): through a temporary DCF
// and dcf::WriteValues, so that it follows write-dcf's rules.
#include "app/online/ConciseDcf.h"

#include <unistd.h>

#include <cstdio>

#include "platform/save_file.h"

namespace concise {

bool Apply(uint8_t node, const std::string &path, const dcf::WriteOptions &options,
           const std::string &tempDir, std::vector<dcf::ReportLine> &report, std::string &error) {
    std::vector<Entry> entries;
    if (!ReadFile(path, entries, error)) return false;
    const std::string temp = tempDir + "/ferrule-concise-" + std::to_string(::getpid()) + ".dcf";
    const std::string text = ToDcfText(entries, "concise.dcf");
    {
        plat::SaveFile save(temp);
        if (save.file() == nullptr ||
            std::fwrite(text.data(), 1, text.size(), save.file()) != text.size() || !save.Commit()) {
            error = "cannot write " + temp;
            return false;
        }
    }
    const bool ok = dcf::WriteValues(node, temp, options, report, error);
    std::remove(temp.c_str());
    return ok;
}

} // namespace concise
