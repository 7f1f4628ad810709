/* The boot loader's program kept in files: FILE holds the image bytes as
 * they were written, FILE.valid ("SIZE CRC32" in hexadecimal) says that
 * FILE is complete.  Clearing removes FILE.valid first, so a simulator
 * killed at any moment after a clear finds no complete image; an image
 * whose bytes do not match FILE.valid is not complete either. */
#ifndef FERRULE_TOOLS_DEVSIM_PROGRAM_STORE_H
#define FERRULE_TOOLS_DEVSIM_PROGRAM_STORE_H

#include <string>
#include <vector>

#include "tools/devsim/node.h"

namespace devsim {

class FileProgramStore : public ProgramStore {
public:
    explicit FileProgramStore(std::string path) : path_(std::move(path)) {}
    bool load(std::vector<uint8_t> &image) override;
    void erase() override;
    void write(const std::vector<uint8_t> &image) override;
    void mark_valid() override;
    /* Writes the partial image and kills the process (SIGKILL). */
    void power_loss(const std::vector<uint8_t> &partial) override;

private:
    std::string path_;
    std::vector<uint8_t> written_; /* what write() put into FILE */
};

} // namespace devsim
#endif
