// Reading a process's CPU time and memory from /proc, and running a server as a child process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace VlmBench {

struct ProcessSample {
    double cpuSeconds = 0;  // user + system
    long rssKb = 0;
    long peakRssKb = 0;
};

ProcessSample SampleProcess(pid_t pid);
// CPU seconds this process has used so far (all threads).
double OwnCpuSeconds();

// A child process started from argv (pinned with taskset to `cpus` when not empty, with `env`
// added to its environment as NAME=VALUE entries), ended with SIGTERM (then SIGKILL after two
// seconds) when the object goes.
class ChildProcess {
public:
    ChildProcess(std::vector<std::string> argv, const std::string& cpus, std::vector<std::string> env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    pid_t pid() const { return pid_; }
    bool running();

private:
    pid_t pid_ = -1;
};

// A port free for both TCP and UDP a moment ago.
int FreePort();
// The folder of this program, where the servers are built too.
std::string ProgramFolder();

}  // namespace VlmBench
