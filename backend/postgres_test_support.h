#pragma once
// The storage the back-end tests run on. By default each test database is a scratch SQLite
// file; with VLM_TEST_STORAGE=postgresql the test program starts its own PostgreSQL server
// (initdb and pg_ctl into a scratch folder, as the postgres user when run as root, on a free
// loopback port), gives each test database a database of its own there, and stops the server
// when the program ends.

#include <gtest/gtest.h>

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_process_test_support.h"
#include "backend/storage.h"

namespace backend::testing {

// Chosen by VLM_TEST_STORAGE=postgresql or by the program's argument --storage=postgresql.
inline bool OnPostgres() {
    static const bool chosen = [] {
        const char* storage = std::getenv("VLM_TEST_STORAGE");
        if (storage && std::string_view(storage) == "postgresql") return true;
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string arg;
        while (std::getline(in, arg, '\0')) {
            if (arg == "--storage=postgresql") return true;
        }
        return false;
    }();
    return chosen;
}

// Runs `argv` to its end within `seconds`, as `user` when given; its exit code, or -1.
inline int RunTool(std::vector<std::string> argv, const std::string& user = {}, double seconds = 120) {
    if (!user.empty()) argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", user, "--"});
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

class PostgresServer {
public:
    // The server of this test program, started at its first use; nullptr (with `reason` set)
    // when PostgreSQL is not installed here.
    static PostgresServer* Get(std::string& reason) {
        static std::string why;
        static std::unique_ptr<PostgresServer> server = [] {
            auto made = std::unique_ptr<PostgresServer>(new PostgresServer());
            if (!made->Start(why)) made.reset();
            return made;
        }();
        reason = why;
        return server.get();
    }

    ~PostgresServer() {
        RunTool({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "-t", "60", "stop"}, user_);
        std::filesystem::remove_all(dir_);
    }

    // The URL of a new, empty database.
    std::string NewDatabase() {
        std::string name = "test" + std::to_string(++databases_);
        OpenDatabase(Url("postgres"))->Execute("CREATE DATABASE " + name);
        return Url(name);
    }

    std::string Url(const std::string& database) const {
        return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + database;
    }

    // Stops and starts the server again on the same port (a database restart).
    bool Restart() {
        return RunTool({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "fast", "-w", "-t", "60", "restart"}, user_) == 0;
    }

private:
    PostgresServer() = default;

    static std::string FindTools() {
        for (const char* dir : {"/usr/lib/postgresql"}) {
            std::error_code error;
            std::vector<std::filesystem::path> versions;
            for (const auto& entry : std::filesystem::directory_iterator(dir, error)) versions.push_back(entry.path());
            std::sort(versions.rbegin(), versions.rend());
            for (const auto& version : versions) {
                if (std::filesystem::exists(version / "bin" / "initdb")) return (version / "bin").string();
            }
        }
        return {};
    }

    bool Start(std::string& why) {
        bin_ = FindTools();
        if (bin_.empty()) {
            why = "PostgreSQL is not installed (no initdb under /usr/lib/postgresql): scripts/install-deps.sh installs it";
            return false;
        }
        if (::geteuid() == 0) {
            // The server refuses to run as root.
            passwd* account = ::getpwnam("postgres");
            if (!account) {
                why = "run as root and there is no postgres user to run the PostgreSQL server as";
                return false;
            }
            user_ = "postgres";
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "vlm-pg-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            why = "cannot make a folder for the PostgreSQL server";
            return false;
        }
        dir_ = pattern;
        if (!user_.empty()) {
            passwd* account = ::getpwnam(user_.c_str());
            if (::chown(dir_.c_str(), account->pw_uid, account->pw_gid) != 0) return false;
        }
        if (RunTool({bin_ + "/initdb", "-D", dir_ + "/data", "-U", "postgres", "--auth=trust", "--no-sync", "-E",
                     "UTF8", "--locale=C"},
                    user_) != 0) {
            ADD_FAILURE() << "initdb failed in " << dir_;
            return false;
        }
        // A port free a moment ago can be taken by another program in between: a few tries.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = FreePort();
            std::string options = "-p " + std::to_string(port_) + " -k " + dir_ +
                                  " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off"
                                  " -c full_page_writes=off -c max_connections=200";
            if (RunTool({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-o", options, "-l", dir_ + "/server.log", "-w",
                         "-t", "60", "start"},
                        user_) == 0) {
                return true;
            }
        }
        ADD_FAILURE() << "the PostgreSQL server did not start; see " << dir_ << "/server.log";
        return false;
    }

    std::string bin_;
    std::string user_;
    std::string dir_;
    int port_ = 0;
    int databases_ = 0;
};

// Where a test keeps the database it calls `name`: a scratch SQLite file, or a fresh database
// on the test program's PostgreSQL server (whose absence skips every test, see storage_test.cpp).
inline std::string TestDatabase(const std::string& name) {
    if (!OnPostgres()) return ScratchPath(name);
    std::string reason;
    PostgresServer* server = PostgresServer::Get(reason);
    if (!server) throw std::runtime_error(reason);
    return server->NewDatabase();
}

// Runs fixed SQL on a test database, as an operator's tool would.
inline void RunSql(const std::string& location, const std::string& sql) { OpenDatabase(location)->Execute(sql); }

}  // namespace backend::testing
