/*
 * Samples a process's CPU time and memory from /proc, and starts, watches and stops a child
 * process. CPU times are running totals, so a caller subtracts two samples to get the use in
 * between. A child is reaped either by running() or by the destructor, and pid_ tells the two
 * whether there is still one to wait for.
 */
#include "bench/relay/process_stats.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace VlmBench {

ProcessSample SampleProcess(pid_t pid) {
    ProcessSample s;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may itself hold spaces or parentheses, so fields are counted from the last
    // ')'.
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
        // Fields after the command name: state is field 3; utime and stime are 14 and 15.
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoul(field);
            if (i == 15) stime = std::stoul(field);
        }
        // Both times are in clock ticks: at 100 ticks per second, 250 + 50 gives 3 seconds.
        s.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) s.rssKb = std::stol(line.substr(6));
        if (line.rfind("VmHWM:", 0) == 0) s.peakRssKb = std::stol(line.substr(6));
    }
    return s;
}

double OwnCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::string& cpus, std::vector<std::string> env) {
    if (!cpus.empty()) argv.insert(argv.begin(), {"taskset", "-c", cpus});
    // These pointers refer into argv's strings, so they are taken only after the taskset prefix
    // has gone in.
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        for (std::string& entry : env) putenv(entry.data());
        execvp(args[0], args.data());
        // Reached only when exec fails; _exit keeps the child from running the parent's exit
        // handlers or flushing its copied stdio buffers.
        _exit(127);
    }
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Once reaped, the pid may be reused, so it is forgotten before the destructor could
        // signal it.
        pid_ = -1;
        return false;
    }
    return true;
}

ChildProcess::~ChildProcess() {
    if (!running()) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

// The kernel picks a TCP port, then UDP tries the same number while TCP still holds it; 0 means 32
// attempts failed.
int FreePort() {
    for (int attempt = 0; attempt < 32; ++attempt) {
        const int tcp = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &len);
        const int udp = socket(AF_INET, SOCK_DGRAM, 0);
        const bool free = bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(udp);
        close(tcp);
        if (free) return ntohs(a.sin_port);
    }
    return 0;
}

std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    // readlink adds no terminating null, so the length comes from n.
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/'));
}

}  // namespace VlmBench
