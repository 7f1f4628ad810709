/*
 * Keeps a program image in one file and a one-line marker with its size and checksum in a second.
 * Written bytes count as a program only once the marker matches them: write() stores the image and
 * keeps a copy, mark_valid() derives the marker from that copy, and load() recomputes it from the
 * file. The order is therefore erase, write, mark_valid.
 */
#include "tools/devsim/program_store.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/crc32.h"
#include "platform/save_file.h"

namespace devsim {

namespace {

/* Replaces the file's bytes in place (not by rename: a power loss leaves
 * what was written so far, as flash does), synced. */
bool write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal can interrupt the write before any byte is taken; the same range is then tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    // close() stands first so that the descriptor is released even when the write or the sync
    // failed.
    return ::close(fd) == 0 && ok;
}

std::string marker_text(const std::vector<uint8_t> &image) {
    char buf[40];
    // A 300-byte image gives "12C", a space, eight checksum digits and a newline; load() compares
    // this text exactly, newline included.
    std::snprintf(buf, sizeof buf, "%zX %08X\n", image.size(),
                  unsigned(plat_crc32(0, image.data(), image.size())));
    return buf;
}

bool read_all(const std::string &path, std::vector<uint8_t> &out) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

bool FileProgramStore::load(std::vector<uint8_t> &image) {
    std::vector<uint8_t> marker;
    // The marker is read first, so without one the caller's image stays untouched.
    if (!read_all(path_ + ".valid", marker) || !read_all(path_, image)) return false;
    return std::string(marker.begin(), marker.end()) == marker_text(image);
}

void FileProgramStore::erase() {
    ::unlink((path_ + ".valid").c_str());
    write_bytes(path_, {});
    written_.clear();
}

void FileProgramStore::write(const std::vector<uint8_t> &image) {
    written_ = image;
    if (!write_bytes(path_, image))
        std::fprintf(stderr, "ferrule-devsim: cannot write the program image %s\n", path_.c_str());
}

void FileProgramStore::mark_valid() {
    const std::string text = marker_text(written_);
    plat::SaveFile save(path_ + ".valid");
    if (save.file() == nullptr ||
        std::fwrite(text.data(), 1, text.size(), save.file()) != text.size() || !save.Commit())
        std::fprintf(stderr, "ferrule-devsim: cannot mark the program image %s complete\n",
                     path_.c_str());
    written_.clear();
    written_.shrink_to_fit();
}

void FileProgramStore::power_loss(const std::vector<uint8_t> &partial) {
    write_bytes(path_, partial);
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);
}

} // namespace devsim
