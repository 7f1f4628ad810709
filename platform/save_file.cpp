/*
 * The constructor settles the final path and permission bits and opens a stream on a uniquely
 * named temporary file, which the caller fills before calling Commit once. A non-null m_file means
 * that temporary file is still pending. Commit clears it on success and failure alike, so a second
 * call returns false and the destructor does nothing.
 */
#include "platform/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace plat {

SaveFile::SaveFile(const std::string &path) : m_target(path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return;
        }
        m_mode = int(st.st_mode & 07777);
        // Replace the file a link points to, not the link.
        char real[PATH_MAX];
        if (realpath(path.c_str(), real) != nullptr) m_target = real;
    }
    const std::size_t slash = m_target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : m_target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    // Sharing the target's directory keeps the later rename within one filesystem: "out/a.txt"
    // gives "out/.a.txt.XXXXXX".
    std::string name = dir + "." + base + ".XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return;
    if (m_mode < 0) {
        // mkostemp makes the file 0600; a new file gets the usual 0666 less
        // the umask.
        const mode_t mask = umask(0);
        umask(mask);
        m_mode = int(0666 & ~mask);
    }
    m_file = fdopen(fd, "wb");
    if (m_file == nullptr) {
        const int e = errno;
        close(fd);
        unlink(name.c_str());
        errno = e;
        return;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
    m_temp = name;
}

SaveFile::~SaveFile() {
    if (m_file == nullptr) return;
    const int e = errno;
    std::fclose(m_file);
    unlink(m_temp.c_str());
    errno = e;
}

bool SaveFile::Commit() {
    if (m_file == nullptr) return false;
    // Holds the first failure: later steps are skipped, except fclose, which must always release
    // the stream.
    int e = 0;
    if (std::fflush(m_file) != 0 || std::ferror(m_file)) e = errno ? errno : EIO;
    if (e == 0 && fchmod(fileno(m_file), mode_t(m_mode)) != 0) e = errno;
    // EINVAL means the file does not support syncing, which is tolerated.
    if (e == 0 && fsync(fileno(m_file)) != 0 && errno != EINVAL) e = errno;
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (e == 0 && closed != 0) e = errno;
    if (e == 0 && rename(m_temp.c_str(), m_target.c_str()) != 0) e = errno;
    if (e != 0) {
        unlink(m_temp.c_str());
        errno = e;
        return false;
    }
    return true;
}

} // namespace plat
