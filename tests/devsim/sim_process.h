// Starts ferrule-devsim as a child process for tests and benchmarks and
// stops it again; the child inherits the environment (and so the test's
// private virtual bus).
#ifndef FERRULE_TESTS_DEVSIM_SIM_PROCESS_H
#define FERRULE_TESTS_DEVSIM_SIM_PROCESS_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/child_process.h"

class SimProcess : public ChildProcess {
public:
    static std::string program() {
        const char *bin = std::getenv("FERRULE_BIN");
        return std::string(bin ? bin : ".") + "/ferrule-devsim";
    }

    // Starts the simulator (or another program that prints "ready" when it
    // is, such as ferrule-converter) with `args` and waits up to `timeout_ms`
    // for its "ready" line.  False when it did not come up.
    bool start(const std::vector<std::string> &args, int timeout_ms = 5000,
               std::string prog = program()) {
        std::vector<std::string> argv = {prog};
        argv.insert(argv.end(), args.begin(), args.end());
        return launch(argv, timeout_ms, [](const std::string &seen) {
            return seen.find("ready\n") != std::string::npos;
        });
    }
};

// Runs `command` in the shell with standard error joined to standard
// output; returns its exit status (-1 when it did not end normally) and,
// with `out`, what it printed.
inline int run_shell(const std::string &command, std::string *out) {
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int st = pclose(p);
    if (out) *out = text;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

#endif
