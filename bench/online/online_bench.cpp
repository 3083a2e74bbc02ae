// online-bench: what casual matches cost one vlm-server. It starts a vlm-server on a free
// loopback port with the game's host-only keys, connects N headless autoplaying apps to it
// from this process (N processes' worth of players), and runs two phases of real time:
//   baseline  the N apps connected and idle in the menu, for 20 s;
//   matches   the N apps searching casual matches on one map and playing them to the end.
// For each phase it reads the server's CPU time and resident memory from /proc and the bytes its
// TCP connections sent and received from `ss`, and prints them per player (per second of the
// phase) and the matches' figures as ratios to the baseline. Also printed: matches finished and
// matches per minute. (Quick traffic may travel by UDP, which these byte counts leave out.)
//   online-bench [--server PATH] [--apps N] [--duration SECONDS] [--map N]
#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/content_loader.h"
#include "game/srv_system.h"
#include "shell/online_play.h"

namespace {

struct ServerSample {
    double cpuSeconds = 0;
    double rssMiB = 0;
    double socketBytes = 0;  // sent and received on the server's TCP connections
};

// Bytes sent and received so far on the established connections of the server's port.
double TcpBytes(int port) {
    const std::string command =
        fmt::format("ss -tinH state established '( sport = :{} )' 2>/dev/null", port);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    double total = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        for (const char* key : {"bytes_sent:", "bytes_received:"})
            if (const char* at = std::strstr(line, key)) total += std::atof(at + std::strlen(key));
    }
    pclose(pipe);
    return total;
}

ServerSample Sample(pid_t pid) {
    ServerSample s;
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i) {
        if (i == 12) utime = std::stod(field);
        if (i == 13) stime = std::stod(field);
    }
    s.cpuSeconds = (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) s.rssMiB = std::stod(line.substr(6)) / 1024;
    return s;
}

struct Server {
    pid_t pid = -1;
    int port = 0;
};

std::string Joined(const std::vector<std::string>& keys) {
    std::string out;
    for (const std::string& k : keys) out += (out.empty() ? "" : ",") + k;
    return out;
}

Server StartServer(const std::string& path, const std::filesystem::path& root) {
    std::mt19937 random(std::random_device{}());
    const std::string keys = Joined(VlmTorvan::kHostOnlyChannelKeys);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = 20000 + static_cast<int>(random() % 40000);
        const std::filesystem::path log = root / "server.log";
        const pid_t pid = fork();
        if (pid == 0) {
            std::freopen(log.c_str(), "w", stdout);
            std::freopen(log.c_str(), "a", stderr);
            const std::string portText = std::to_string(port);
            execl(path.c_str(), path.c_str(), "--port", portText.c_str(), "--root", root.c_str(),
                  "--no-loopback-admin", "--host-only-keys", keys.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::ifstream in(log);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            if (text.find("listening") != std::string::npos) return {pid, port};
            if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return {};
}

struct Phase {
    double seconds = 0;
    ServerSample delta, end;
    int finishedApps = 0, matches = 0;
};

Phase Run(const VlmTorvan::Content& content, const Server& server, int apps, int duration, std::optional<int> map,
          int64_t frames) {
    const ServerSample before = Sample(server.pid);
    const auto start = std::chrono::steady_clock::now();
    VlmTorvan::OnlineOptions o;
    o.serverPort = server.port;
    o.playerName = map ? "Bench" : "Idle";
    o.casualMap = map;
    o.autoplay = true;
    o.apps = apps;
    o.duration = duration;
    o.frames = frames;
    o.seed = 1;
    Phase p;
    // Connections are the phase's own: their byte counts are the phase's traffic.
    o.beforeLeaving = [&] {
        p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        p.end = Sample(server.pid);
        p.end.socketBytes = TcpBytes(server.port);
    };
    const VlmTorvan::OnlineResult result = VlmTorvan::RunOnline(content, o);
    p.delta = {p.end.cpuSeconds - before.cpuSeconds, p.end.rssMiB, p.end.socketBytes};
    std::set<std::vector<std::string>> distinct;
    for (const auto& lines : result.rankings) {
        if (lines.empty()) continue;
        ++p.finishedApps;
        distinct.insert(lines);
    }
    p.matches = static_cast<int>(distinct.size());
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    std::string serverPath = (std::filesystem::path(argv[0]).parent_path() / "vlm-server").string();
    int apps = 80, duration = 30, map = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--server") serverPath = value;
        else if (flag == "--apps") apps = std::max(1, std::stoi(value));
        else if (flag == "--duration") duration = std::max(10, std::stoi(value));
        else if (flag == "--map") map = std::max(0, std::stoi(value));
        else {
            std::fprintf(stderr, "usage: online-bench [--server PATH] [--apps N] [--duration SECONDS] [--map N]\n");
            return 2;
        }
    }
    VlmTorvan::ContentLoad load = VlmTorvan::LoadContent(std::filesystem::path(VLMTORVAN_SOURCE_DATA));
    if (!load.ok()) return 1;
    const std::filesystem::path root = std::filesystem::temp_directory_path() / fmt::format("online-bench-{}", getpid());
    std::filesystem::create_directories(root);
    const Server server = StartServer(serverPath, root);
    if (server.pid < 0) {
        std::fprintf(stderr, "online-bench: %s did not start\n", serverPath.c_str());
        return 1;
    }
    // Waves of searchers fill one channel after another: allow five minutes beyond the match.
    const Phase play = Run(load.content, server, apps, duration, map, static_cast<int64_t>(duration + 300) * 50);
    const Phase idle = Run(load.content, server, apps, duration, std::nullopt, 20 * 50);
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    std::filesystem::remove_all(root);

    auto perPlayer = [apps](const Phase& p) {
        return ServerSample{p.delta.cpuSeconds * 1000 / apps / p.seconds, p.end.rssMiB / apps,
                            p.delta.socketBytes / apps / p.seconds};
    };
    const ServerSample a = perPlayer(play), b = perPlayer(idle);
    fmt::print("online-bench: {} apps, casual matches of {} s on map {}, one vlm-server\n", apps, duration, map);
    fmt::print("matches finished: {} ({} apps), {:.1f} s: {:.1f} matches per minute\n", play.matches,
               play.finishedApps, play.seconds, play.matches * 60 / play.seconds);
    fmt::print("{:<28}{:>14}{:>14}{:>10}\n", "server, per player", "matches", "idle", "ratio");
    fmt::print("{:<28}{:>14.3f}{:>14.3f}{:>10.2f}\n", "CPU ms per second", a.cpuSeconds, b.cpuSeconds,
               a.cpuSeconds / std::max(b.cpuSeconds, 1e-9));
    fmt::print("{:<28}{:>14.3f}{:>14.3f}{:>10.2f}\n", "resident memory MiB", a.rssMiB, b.rssMiB,
               a.rssMiB / std::max(b.rssMiB, 1e-9));
    fmt::print("{:<28}{:>14.0f}{:>14.0f}{:>10.2f}\n", "TCP bytes per second", a.socketBytes, b.socketBytes,
               a.socketBytes / std::max(b.socketBytes, 1e-9));
    return play.matches >= 1 ? 0 : 1;
}
