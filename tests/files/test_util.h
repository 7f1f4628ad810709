// Small helpers shared by the description-file tests.
#ifndef FERRULE_TESTS_FILES_TEST_UTIL_H
#define FERRULE_TESTS_FILES_TEST_UTIL_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testutil {

// A private scratch directory, removed with the object.
class TempDir {
public:
    TempDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "ferrule-files-XXXXXX").string();
        char *p = mkdtemp(tmpl.data());
        path_ = p ? p : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string &name) const { return (path_ / name).string(); }
    std::string Write(const std::string &name, const std::string &bytes) const {
        std::string p = File(name);
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    const std::filesystem::path &Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Outcome of a program run by RunTool.
struct Result {
    int status = -1; // exit status, -1 when it died of a signal
    std::string out, err;
};

// How RunProgram runs the program: its standard output elsewhere
// (/dev/full), and a limit on the size of the files it writes (a disk that
// fills up).
struct RunOptions {
    std::string stdoutPath;
    long fileSizeLimit = 0;
};

// Runs $FERRULE_BIN/`program` with `args`, its output captured in `dir`.
// A run that takes longer than 20 s is ended by SIGALRM (status -1).
inline Result RunProgram(const TempDir &dir, const std::string &program,
                         std::vector<std::string> args, const RunOptions &opt = {}) {
    const char *bin = std::getenv("FERRULE_BIN");
    std::string exe = std::string(bin ? bin : ".") + "/" + program;
    std::string outPath = opt.stdoutPath.empty() ? dir.File("stdout") : opt.stdoutPath;
    std::string errPath = dir.File("stderr");
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr))
            _exit(127);
        if (opt.fileSizeLimit > 0) {
            signal(SIGXFSZ, SIG_IGN); // writes beyond the limit fail with EFBIG
            rlimit lim{rlim_t(opt.fileSizeLimit), rlim_t(opt.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        alarm(20);
        std::vector<char *> argv{exe.data()};
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    Result r;
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = opt.stdoutPath.empty() ? ReadAll(outPath) : "";
    r.err = ReadAll(errPath);
    return r;
}

// Runs ferrule-file.
inline Result RunTool(const TempDir &dir, std::vector<std::string> args,
                      const RunOptions &opt = {}) {
    return RunProgram(dir, "ferrule-file", std::move(args), opt);
}

} // namespace testutil

#endif
