// Starts ferrule-devsim as a child process for tests and benchmarks and
// stops it again; the child inherits the environment (and so the test's
// private virtual bus).
#ifndef FERRULE_TESTS_DEVSIM_SIM_PROCESS_H
#define FERRULE_TESTS_DEVSIM_SIM_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class SimProcess {
public:
    SimProcess() = default;
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;
    ~SimProcess() { stop(); }

    static std::string program() {
        const char *bin = std::getenv("FERRULE_BIN");
        return std::string(bin ? bin : ".") + "/ferrule-devsim";
    }

    // Starts the simulator (or another program that prints "ready" when it
    // is, such as ferrule-converter) with `args` and waits up to `timeout_ms`
    // for its "ready" line.  False when it did not come up.
    bool start(const std::vector<std::string> &args, int timeout_ms = 5000,
               std::string prog = program()) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(prog.c_str()));
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execv(prog.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
        std::string seen;
        while (seen.find("ready\n") == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) return false;
            char buf[512];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, size_t(n));
        }
        output_ = seen;
        return true;
    }

    // Sends SIGTERM and returns the exit status (-1 when it did not end
    // normally or was not running).
    int stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        if (out_ >= 0) close(out_);
        out_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    const std::string &output() const { return output_; }
    pid_t pid() const { return pid_; }

    // CPU time (user + system) the process used so far, in milliseconds.
    double cpu_ms() const {
        std::string path = "/proc/" + std::to_string(pid_) + "/stat";
        FILE *f = std::fopen(path.c_str(), "r");
        if (!f) return -1;
        char buf[1024];
        size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        buf[n] = 0;
        const char *p = std::strrchr(buf, ')'); /* the command name may hold blanks */
        if (!p) return -1;
        unsigned long long utime = 0, stime = 0;
        /* fields after the name: state ppid ... utime is field 14, stime 15 */
        if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                        &stime) != 2)
            return -1;
        return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

#endif
