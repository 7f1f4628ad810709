// Gives fuzz inputs a file path without touching the disk: one anonymous
// memory file per process, rewritten for every input and opened through
// /proc/self/fd, so the readers run their real file code.  What a target
// writes goes to FuzzScratchPath (tests/fuzz/scratch.h).
#ifndef FERRULE_TESTS_FILES_FUZZ_FILE_H
#define FERRULE_TESTS_FILES_FUZZ_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "app/files/CANopenReader.h"
#include "app/model/CANopen.h"
#include "tests/fuzz/scratch.h"

inline std::string FuzzInputPath(const uint8_t *data, size_t size) {
    static int fd = -1;
    if (fd < 0) {
        fd = memfd_create("ferrule-fuzz", MFD_CLOEXEC);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
    }
    if (ftruncate(fd, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

// Reads the input as a description of file kind `kind`; whatever it reads
// must write as an EDS that reads back, and a failure must name its rule.
inline int FuzzReadWriteRead(const uint8_t *data, size_t size, int kind) {
    CCANopen root;
    CCANopenReader reader(&root, kind);
    bool ok = reader.Read(FuzzInputPath(data, size));
    if (!ok && reader.ErrorText().empty()) __builtin_trap();
    const std::string out = FuzzScratchPath();
    if (!root.WriteEds(out)) __builtin_trap();
    CCANopen back;
    CCANopenReader again(&back, 1);
    if (!again.Read(out)) __builtin_trap();
    return 0;
}

#endif
