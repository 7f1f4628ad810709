/*
 * Brings the nodes of a project to the state their DCFs describe, with one forked child per node.
 * The parent reads the project and every expectation before it forks, so a refusal comes before
 * any bus access. launch gives each child a pipe; the child opens its own master, configures its
 * node and sends back one tab-separated line, which finish turns into the job's result. Results
 * are printed in project order, whatever order the children end in. With args.start the parent
 * then opens the interface itself.
 */
#include "tools/sdo/configure.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/files/ProjectFile.h"
#include "app/online/NetworkConfig.h"
#include "masterapi/masterapi.h"
#include "tools/tool.h"

namespace {

constexpr int kExitProject = 3;
const int32_t kBoardPcanUsb = 0x10000;

// One node's work and its state in the parent: pid and out are set by launch, and finish closes
// out and fills result from answer.
struct Job {
    CProjectNode node;
    std::string dcf;
    netcfg::Expectation expectation;
    pid_t pid = -1;
    int out = -1;
    std::string answer; /* "OUTCOME\tWRITTEN\tTEXT" from the child */
    netcfg::NodeResult result;
};

/* The child: its own master on the bus, one node, the result on `fd`. */
[[noreturn]] void configure_child(const Job &job, const ConfigureArgs &args, int fd) {
    netcfg::NodeResult r;
    if (!CANopenInitialize(CANOPEN_LIB_PEAKBASIC, kBoardPcanUsb, nullptr, args.baud)) {
        r.text = "cannot open the CAN interface: error " + std::to_string(CANopenGetLastError());
    } else {
        CANopenSetSDOTimeout(args.timeout_ms, nullptr);
        netcfg::Options options;
        options.store = args.store;
        r = netcfg::ConfigureNode(job.node.NodeId, job.dcf, job.expectation, options);
        CANopenTerminate();
    }
    // Tab separates the fields and newline ends the line, so neither may stay in the text.
    for (char &c : r.text)
        if (c == '\n' || c == '\t') c = ' ';
    const std::string line =
        std::to_string(int(r.outcome)) + "\t" + std::to_string(r.written) + "\t" + r.text + "\n";
    // A pipe may take fewer bytes than offered, so the rest is sent in further rounds.
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    // _exit skips the exit handlers and stdio buffers that the child inherited from the parent.
    _exit(0);
}

bool launch(Job &job, const ConfigureArgs &args) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    // Emptied before the fork, or the child would start with a copy of the parent's unwritten
    // output.
    std::fflush(nullptr);
    job.pid = fork();
    if (job.pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (job.pid == 0) {
        close(fds[0]);
        configure_child(job, args, fds[1]);
    }
    // The parent must drop its write end: while it is open, the read in finish would not see the
    // end of the pipe. Children forked later do not inherit it either.
    close(fds[1]);
    job.out = fds[0];
    return true;
}

/* Reads the child's line to its end and reaps it. */
void finish(Job &job) {
    char buf[1024];
    for (;;) {
        const ssize_t n = read(job.out, buf, sizeof buf);
        if (n > 0) {
            job.answer.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(job.out);
    job.out = -1;
    int status = 0;
    while (waitpid(job.pid, &status, 0) < 0 && errno == EINTR) {}
    // Without a tab, a is npos and a + 1 wraps to 0, so the second search fails too and both tests
    // hold.
    const size_t a = job.answer.find('\t'), b = job.answer.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) {
        job.result.outcome = netcfg::Outcome::Failed;
        job.result.text = "the worker for this node ended without a result";
        return;
    }
    const int outcome = std::atoi(job.answer.substr(0, a).c_str());
    job.result.outcome = outcome >= 0 && outcome <= int(netcfg::Outcome::Failed)
                             ? netcfg::Outcome(outcome)
                             : netcfg::Outcome::Failed;
    // For "0\t12\tok\n", a is 1 and b is 4, so two characters from position 2 give 12.
    job.result.written = std::atoi(job.answer.substr(a + 1, b - a - 1).c_str());
    std::string text = job.answer.substr(b + 1);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    job.result.text = text;
}

} // namespace

int run_configure(const ConfigureArgs &args) {
    CProject project;
    std::string error;
    if (!ReadProject(args.project, project, error)) {
        std::fprintf(stderr, "ferrule-sdo: project refused: %s\n", error.c_str());
        return kExitProject;
    }
    std::vector<Job> jobs;
    for (const CProjectNode &n : project.Nodes) {
        Job job;
        job.node = n;
        job.dcf = ProjectDcfPath(args.project, n);
        if (!netcfg::ReadExpectation(job.dcf, n.NodeId, job.expectation, error)) {
            std::fprintf(stderr, "ferrule-sdo: project refused: node %u: %s\n",
                         unsigned(n.NodeId), error.c_str());
            return kExitProject;
        }
        jobs.push_back(std::move(job));
    }
    // The number of children that may run at once; 0 jobs means one for each node.
    const size_t width = args.jobs == 0 ? jobs.size() : args.jobs;
    size_t next = 0, done = 0;
    std::vector<size_t> running;
    while (done < jobs.size()) {
        while (running.size() < width && next < jobs.size()) {
            if (!launch(jobs[next], args)) {
                jobs[next].result.text = "cannot start a worker process";
                // A job that could not be forked counts as done, or the outer loop would not end.
                ++done;
            } else {
                running.push_back(next);
            }
            ++next;
        }
        // Reached when each launch of this round failed; the next round tries the remaining jobs.
        if (running.empty()) continue;
        /* The first child that has something to say (its line, or its end). */
        std::vector<pollfd> fds;
        for (size_t i : running) fds.push_back({jobs[i].out, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        // Goes backwards because erase shifts the later entries: the positions below k still match
        // between fds and running. After an interrupted poll, revents is still 0 and nothing is
        // taken.
        for (size_t k = fds.size(); k-- > 0;) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            finish(jobs[running[k]]);
            running.erase(running.begin() + long(k));
            ++done;
        }
    }
    bool all_ok = true;
    std::printf("network %s: %zu nodes\n", project.NetName.c_str(), jobs.size());
    for (const Job &job : jobs) {
        const netcfg::NodeResult &r = job.result;
        std::printf("%s\n", netcfg::ResultLine(job.node.NodeId, job.node.Name, r).c_str());
        if (r.outcome != netcfg::Outcome::Configured && r.outcome != netcfg::Outcome::UpToDate)
            all_ok = false;
    }
    if (args.start) {
        if (!CANopenInitialize(CANOPEN_LIB_PEAKBASIC, kBoardPcanUsb, nullptr, args.baud)) {
            std::fprintf(stderr, "ferrule-sdo: cannot open the CAN interface to start the nodes\n");
            return tool::kExitFailed;
        }
        for (const Job &job : jobs) {
            if (job.result.outcome != netcfg::Outcome::Configured &&
                job.result.outcome != netcfg::Outcome::UpToDate)
                continue;
            const bool ok = CANopenStartRemoteNode(job.node.NodeId);
            std::printf("node %u: %s\n", unsigned(job.node.NodeId),
                        ok ? "started" : "start failed");
            if (!ok) all_ok = false;
        }
        CANopenTerminate();
    }
    std::fflush(stdout);
    return all_ok ? tool::kExitOk : tool::kExitFailed;
}
