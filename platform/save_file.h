// Saving files so that a failed save never destroys the previous file: the
// writers write into a temporary file beside the target and rename it into
// place only when every byte was written.
#ifndef FERRULE_PLATFORM_SAVE_FILE_H
#define FERRULE_PLATFORM_SAVE_FILE_H

#include <cstdio>
#include <string>

namespace plat {

class SaveFile {
public:
    // Creates the temporary file.  file() is null when that fails, or when
    // `path` names something other than a regular file (a FIFO, a device, a
    // directory): those are refused (EINVAL, EISDIR) instead of written
    // into or replaced.  A symbolic link is followed: its target is
    // replaced, the link stays.
    explicit SaveFile(const std::string &path);
    // Removes the temporary file unless Commit succeeded.
    ~SaveFile();
    SaveFile(const SaveFile &) = delete;
    SaveFile &operator=(const SaveFile &) = delete;

    std::FILE *file() const { return m_file; }

    // Flushes, syncs and closes the file and renames it into place (with
    // the previous file's permissions).  False, with errno set, when any
    // write, the close or the rename failed; the previous file is then
    // untouched.
    bool Commit();

private:
    std::string m_target, m_temp;
    std::FILE *m_file = nullptr;
    int m_mode = -1; // permissions of the file replaced, -1 for a new one
};

} // namespace plat

#endif
