// A scratch file for what a fuzz target writes: one path in a private
// directory made once per process and removed with its contents when the
// process exits, so that neither replays nor fuzz runs leave files behind.
// Writers save through a temporary file renamed into place, so the scratch
// file must be a real file in a real directory.
#ifndef FERRULE_TESTS_FUZZ_SCRATCH_H
#define FERRULE_TESTS_FUZZ_SCRATCH_H

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string FuzzScratchPath() {
    static std::string dir;
    if (dir.empty()) {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "ferrule-fuzz-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
    }
    return dir + "/scratch";
}

#endif
