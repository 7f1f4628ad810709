// Dynamic libraries by driver name.
//
// "foo" and "foo.dll" (any case) both mean the file "libfoo.so"; names are
// compared without regard to ASCII case, an exact match first.
//
// Search order for "foo" (file "libfoo.so"):
//   1. the directory of the object that contains `anchor`;
//   2. the dynamic linker's own order: DT_RPATH / LD_LIBRARY_PATH /
//      DT_RUNPATH of that object (taken from the loader itself through
//      dlinfo RTLD_DI_SERINFO), then /etc/ld.so.cache, then the system
//      directories.
// Files of another ELF class or machine are skipped as the loader does; any
// other file found is the answer (loading it then reports what is wrong).
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "platform/dynlib.h"
#include "platform/text.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

thread_local char g_last_error[512];

void set_last_error(const char *text) {
    plat_copy_text(g_last_error, sizeof g_last_error, text ? text : "");
}

// ELF identification of this process, to skip libraries of another kind.
struct ElfKind {
    unsigned char cls = 0;
    uint16_t machine = 0;
};

bool read_elf_kind(int fd, ElfKind &kind) {
    unsigned char hdr[sizeof(Elf64_Ehdr)];
    ssize_t n = pread(fd, hdr, sizeof hdr, 0);
    if (n < EI_NIDENT + 4 || memcmp(hdr, ELFMAG, SELFMAG) != 0) return false;
    kind.cls = hdr[EI_CLASS];
    // e_machine is at the same offset (18) in both classes.
    uint16_t m;
    memcpy(&m, hdr + 18, sizeof m);
    kind.machine = m;
    return true;
}

const ElfKind &own_kind() {
    static ElfKind kind = [] {
        ElfKind k;
        k.cls = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
        int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ElfKind e;
            if (read_elf_kind(fd, e)) k = e;
            close(fd);
        }
        return k;
    }();
    return kind;
}

enum class Candidate {
    Missing,
    Skip,
    Use
};

// A candidate is used when it is a regular file that is not an ELF object
// of a foreign class or machine.
Candidate check_candidate(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Candidate::Missing;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Candidate::Use; // exists but unreadable: loading says why
    ElfKind k;
    bool elf = read_elf_kind(fd, k);
    close(fd);
    if (elf && (k.cls != own_kind().cls || k.machine != own_kind().machine)) return Candidate::Skip;
    return Candidate::Use;
}

// `file` in directory `dir`: the exact name if it is usable, else the first
// usable entry whose name equals `file` without regard to ASCII case.
bool find_in_dir(const std::string &dir, const std::string &file, std::string &found) {
    std::string exact = dir + "/" + file;
    if (check_candidate(exact) == Candidate::Use) {
        found = exact;
        return true;
    }
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return false;
    bool ok = false;
    while (dirent *e = readdir(d)) {
        if (!plat_ascii_equal(e->d_name, file.c_str()) || file == e->d_name) continue;
        std::string p = dir + "/" + e->d_name;
        if (check_candidate(p) == Candidate::Use) {
            found = p;
            ok = true;
            break;
        }
    }
    closedir(d);
    return ok;
}

bool ends_with_dll(const std::string &name) {
    return name.size() > 4 && plat_ascii_equal(name.c_str() + name.size() - 4, ".dll");
}

// "foo" or "foo.dll" -> "libfoo.so".
std::string library_file(const char *name) {
    std::string stem = name;
    if (ends_with_dll(stem)) stem.resize(stem.size() - 4);
    return "lib" + stem + ".so";
}

// The object containing `anchor`: its file path and its loader handle
// (not reference counted beyond what dlopen RTLD_NOLOAD adds; closed by the
// caller).
std::string anchor_path(const void *anchor) {
    if (anchor == nullptr) return {};
    Dl_info info;
    link_map *map = nullptr;
    if (dladdr1(anchor, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0) return {};
    if (map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') return map->l_name;
    // The main program: its path as the kernel knows it.
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return info.dli_fname ? info.dli_fname : "";
    buf[n] = '\0';
    return buf;
}

std::string dir_of(const std::string &path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The loader's search directories for dlopen calls made from the object at
// `path` (empty: the main program), with each directory's origin flag.
struct SearchDir {
    std::string dir;
    unsigned flags;
};

std::vector<SearchDir> loader_dirs(const std::string &path) {
    std::vector<SearchDir> out;
    void *h = dlopen(path.empty() ? nullptr : path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (h == nullptr) h = dlopen(nullptr, RTLD_LAZY);
    if (h == nullptr) return out;
    Dl_serinfo size;
    if (dlinfo(h, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        auto *info = static_cast<Dl_serinfo *>(malloc(size.dls_size));
        if (info != nullptr) {
            if (dlinfo(h, RTLD_DI_SERINFOSIZE, info) == 0 &&
                dlinfo(h, RTLD_DI_SERINFO, info) == 0) {
                for (unsigned i = 0; i < info->dls_cnt; ++i)
                    out.push_back({info->dls_serpath[i].dls_name, info->dls_serpath[i].dls_flags});
            }
            free(info);
        }
    }
    dlclose(h);
    return out;
}

// Looks `file` up in /etc/ld.so.cache (the format written by ldconfig since
// glibc 2.32, possibly after the old-format compatibility section).  Every
// offset is checked against the file size; a damaged cache finds nothing.
std::vector<std::string> cache_lookup(const std::string &file) {
    std::vector<std::string> out;
    int fd = open("/etc/ld.so.cache", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 64 || st.st_size > (64 << 20)) {
        close(fd);
        return out;
    }
    size_t size = size_t(st.st_size);
    void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return out;
    const char *base = static_cast<const char *>(map);
    static const char new_magic[] = "glibc-ld.so.cache1.1";
    static const char old_magic[] = "ld.so-1.7.0";
    size_t start = 0;
    if (memcmp(base, old_magic, sizeof old_magic - 1) == 0) {
        uint32_t nlibs;
        memcpy(&nlibs, base + 12, 4);
        start = (16 + size_t(nlibs) * 12 + 7) & ~size_t(7);
    }
    const size_t header = 48, entry = 24;
    if (start + header <= size && memcmp(base + start, new_magic, sizeof new_magic - 1) == 0) {
        uint32_t nlibs;
        memcpy(&nlibs, base + start + 20, 4);
        const char *cache = base + start;
        size_t avail = size - start;
        if (nlibs <= (avail - header) / entry) {
            auto str = [&](uint32_t off) -> const char * {
                if (off >= avail) return nullptr;
                const char *s = cache + off;
                return memchr(s, '\0', avail - off) ? s : nullptr;
            };
            for (uint32_t i = 0; i < nlibs; ++i) {
                const char *e = cache + header + size_t(i) * entry;
                uint32_t key, value;
                memcpy(&key, e + 4, 4);
                memcpy(&value, e + 8, 4);
                const char *k = str(key), *v = str(value);
                if (k != nullptr && v != nullptr && plat_ascii_equal(file.c_str(), k))
                    out.emplace_back(v);
            }
        }
    }
    munmap(map, size);
    return out;
}

int find_path(const char *name, const void *anchor, std::string &found) {
    if (name == nullptr || name[0] == '\0') return ENOENT;
    if (strchr(name, '/') != nullptr) {
        if (check_candidate(name) == Candidate::Missing) return ENOENT;
        found = name;
        return 0;
    }
    const std::string file = library_file(name);
    const std::string self = anchor_path(anchor);
    if (!self.empty() && find_in_dir(dir_of(self), file, found)) return 0;
    bool cache_done = false;
    auto try_cache = [&]() {
        cache_done = true;
        for (const auto &p : cache_lookup(file))
            if (check_candidate(p) == Candidate::Use) {
                found = p;
                return true;
            }
        return false;
    };
    for (const auto &d : loader_dirs(self)) {
        if (!cache_done && (d.flags & LA_SER_DEFAULT) && try_cache()) return 0;
        std::string p = d.dir;
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        if (find_in_dir(p, file, found)) return 0;
    }
    if (!cache_done && try_cache()) return 0;
    return ENOENT;
}

// Turns a loader failure for the file at `path` into a system error number.
int classify_failure(const std::string &path, const char *text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ENOENT : errno;
    ElfKind k;
    bool elf = read_elf_kind(fd, k);
    struct stat st;
    bool small = fstat(fd, &st) == 0 && st.st_size < off_t(sizeof(Elf64_Ehdr));
    close(fd);
    if (!elf || small || k.cls != own_kind().cls || k.machine != own_kind().machine) return ENOEXEC;
    std::string t = text ? text : "";
    if (t.find("cannot open shared object file") != std::string::npos) {
        // A library this one needs is missing or unreadable.
        if (t.find("Permission denied") != std::string::npos) return EACCES;
        return ELIBACC;
    }
    if (t.find("Permission denied") != std::string::npos) return EACCES;
    if (t.find("cannot allocate memory") != std::string::npos ||
        t.find("Cannot allocate memory") != std::string::npos)
        return ENOMEM;
    if (t.find("invalid ELF header") != std::string::npos ||
        t.find("file too short") != std::string::npos || t.find("ELF") != std::string::npos)
        return ENOEXEC;
    // Undefined symbols, bad relocations and the like.
    return ELIBBAD;
}

} // namespace

extern "C" int plat_lib_file_name(const char *name, char *file, size_t size) {
    if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr) return EINVAL;
    const std::string f = library_file(name);
    if (file == nullptr || f.size() >= size) return ENAMETOOLONG;
    memcpy(file, f.c_str(), f.size() + 1);
    return 0;
}

extern "C" int plat_lib_find(const char *name, const void *anchor, char *path, size_t size) {
    std::string found;
    int rc = find_path(name, anchor, found);
    if (rc != 0) return rc;
    if (path == nullptr || found.size() >= size) return ENAMETOOLONG;
    memcpy(path, found.c_str(), found.size() + 1);
    return 0;
}

extern "C" void *plat_lib_open(const char *name, const void *anchor, int *err) {
    int dummy;
    if (err == nullptr) err = &dummy;
    *err = 0;
    set_last_error("");
    std::string path;
    int rc = find_path(name, anchor, path);
    if (rc != 0) {
        // Last chance: the loader may know places we did not look at.
        if (name != nullptr && name[0] != '\0' && strchr(name, '/') == nullptr) {
            std::string file = library_file(name);
            dlerror();
            if (void *h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
        }
        char text[600];
        snprintf(text, sizeof text, "%s: not found", name ? name : "(null)");
        set_last_error(text);
        *err = ENOENT;
        return nullptr;
    }
    dlerror();
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char *text = dlerror();
        set_last_error(text);
        *err = classify_failure(path, text);
    }
    return h;
}

extern "C" void *plat_lib_open_exact(const char *file, int *err) {
    int dummy;
    if (err == nullptr) err = &dummy;
    *err = 0;
    set_last_error("");
    if (file == nullptr || file[0] == '\0') {
        set_last_error("no file name");
        *err = EINVAL;
        return nullptr;
    }
    dlerror();
    void *h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char *text = dlerror();
        set_last_error(text);
        *err = classify_failure(strchr(file, '/') ? file : "", text);
    }
    return h;
}

extern "C" void *plat_lib_symbol(void *lib, const char *symbol, int *err) {
    int dummy;
    if (err == nullptr) err = &dummy;
    *err = 0;
    if (lib == nullptr || symbol == nullptr) {
        set_last_error("no library or no entry name");
        *err = lib == nullptr ? EBADF : PLAT_ERR_NO_ENTRY;
        return nullptr;
    }
    dlerror();
    void *p = dlsym(lib, symbol);
    if (p == nullptr) {
        const char *text = dlerror();
        set_last_error(text ? text : "entry resolves to a null address");
        *err = PLAT_ERR_NO_ENTRY;
    }
    return p;
}

extern "C" int plat_lib_close(void *lib) {
    if (lib == nullptr) return EBADF;
    dlerror();
    if (dlclose(lib) != 0) {
        set_last_error(dlerror());
        return EINVAL;
    }
    return 0;
}

extern "C" const char *plat_lib_last_error(void) { return g_last_error; }
