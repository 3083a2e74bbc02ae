#pragma once
// Runs the real vlm-backend program for end-to-end tests: started with the test program's key
// and a scratch database, its port read from the line it prints, stopped by its process id.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_test_support.h"

extern char** environ;

namespace backend::testing {

class BackendProcess {
public:
    // Starts the program with `args` (besides key and credentials); port() is 0 when it did not
    // come up within `seconds`.
    explicit BackendProcess(std::vector<std::string> args, double seconds = 60) {
        AddFilesFolder(args);
        args.insert(args.begin(), {VLM_BACKEND_PROGRAM, "--key", SharedKeyPath()});
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // Built before fork: the child may only make async-signal-safe calls.
        std::vector<std::string> env = {std::string("VELMORA_APP_ID=") + kAppId,
                                        std::string("VELMORA_APP_SECRET=") + kAppSecret};
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
        envp.push_back(nullptr);

        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        stdout_ = out[0];
        if (pid_ > 0) port_ = ReadPort(seconds);
    }

    ~BackendProcess() {
        Stop(SIGTERM);
        if (stdout_ >= 0) ::close(stdout_);
    }

    // Sends `signal` and waits for the program to end (SIGKILL after 10 s).
    void Stop(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    // On a database server the program needs a folder of uploaded files named: a scratch one.
    static void AddFilesFolder(std::vector<std::string>& args) {
        bool server = false;
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "--files") return;
            server |= args[i] == "--db" && args[i + 1].starts_with("postgresql://");
        }
        if (server) args.insert(args.end(), {"--files", ScratchPath("files")});
    }

    int ReadPort(double seconds) {
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fd{stdout_, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) continue;
            char buffer[256];
            ssize_t n = ::read(stdout_, buffer, sizeof buffer);
            if (n <= 0) return 0;
            text.append(buffer, static_cast<std::size_t>(n));
            std::size_t line = text.find('\n');
            if (line == std::string::npos) continue;
            std::size_t slash = text.rfind('/', line);
            std::size_t colon = text.rfind(':', slash);
            if (slash == std::string::npos || colon == std::string::npos) return 0;
            return std::stoi(text.substr(colon + 1, slash - colon - 1));
        }
        return 0;
    }

    pid_t pid_ = -1;
    int stdout_ = -1;
    int port_ = 0;
};

// Runs vlm-backend with `args` to its end (bounded); its exit code, or -1.
inline int RunProgram(std::vector<std::string> args) {
    args.insert(args.begin(), VLM_BACKEND_PROGRAM);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    for (int i = 0; i < 3000; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// A loopback listener that accepts connections into its backlog and never answers.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 16) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentListener() { ::close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/server.php"; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port that was free a moment ago.
inline int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace backend::testing
