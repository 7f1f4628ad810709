// A child process for tests and benchmarks: started with its standard output
// on a pipe, ready once what it printed says so, stopped with SIGTERM.  The
// child inherits the environment (and so the test's private virtual bus).
#ifndef FERRULE_TESTS_COMMON_CHILD_PROCESS_H
#define FERRULE_TESTS_COMMON_CHILD_PROCESS_H

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess() { stop(); }

    // Starts `argv[0]` with the arguments after it and reads its output,
    // waiting up to `timeout_ms` for each piece, until `ready` holds for all
    // read so far; that is then output().  False when the program could not
    // be started, fell silent or ended first (it still runs until stop()).
    bool launch(const std::vector<std::string> &argv, int timeout_ms,
                const std::function<bool(const std::string &)> &ready) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::vector<char *> args;
        for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
        std::string seen;
        while (!ready(seen)) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) return false;
            char buf[512];
            const ssize_t n = read(out_, buf, sizeof buf);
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

    // Waits up to `timeout_ms` for the program to end by itself and returns
    // its exit status; -1 when it is still running (or died of a signal).
    int wait_exit(int timeout_ms) {
        for (int waited = 0; pid_ > 0; waited += 20) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                if (out_ >= 0) close(out_);
                out_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            if (waited >= timeout_ms) return -1;
            usleep(20000);
        }
        return -1;
    }

    // What the program printed until it was ready.
    const std::string &output() const { return output_; }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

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
