// vlm-server: the stand-alone game server, optionally with lobbies beside it (or lobbies
// alone) and registered with a lobby. Runs until SIGINT or SIGTERM, then stops cleanly, which
// saves the persistent channels.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "net/server/game_server.h"
#include "net/server/server_log.h"
#include "net/server/tcp_lobby_server.h"
#include "net/server/tcp_lobby_server_link.h"
#include "net/server/udp_lobby_server.h"
#include "net/server/udp_lobby_server_link.h"
#include "net/wire/log.h"
#include "net/wire/tcp_protocol.h"
#include "net/wire/tools.h"

namespace {

// PrintUsage prints this value, so the help text follows a change here. The other defaults in that
// text are typed out and have to be changed by hand.
constexpr int32_t kDefaultPort = 27435;

// Parse fills this once and main only reads it. The optionals keep "not given" apart from a given
// 0: an absent udpPort follows port, while --udp-port 0 stays 0.
struct Options {
    int32_t port = kDefaultPort;
    std::optional<int32_t> udpPort;
    std::string name = "Game Server";
    std::string world = "world.dat";
    std::string root;
    std::string logDir;
    // Held in seconds, as the option takes it; main multiplies by 1000 again for
    // GameServer::saveInterval.
    int64_t saveIntervalSeconds = VlmNET::GameServer::kAutoSaveDelay / 1000;
    bool http = false;
    bool loopbackAdmin = true;
    std::vector<std::string> hostOnlyKeys;
    std::optional<int32_t> tcpLobbyPort;
    std::optional<int32_t> udpLobbyPort;
    std::optional<VlmNET::IPEndPoint> lobby;
    std::optional<VlmNET::IPEndPoint> lobbyUdp;

    // Presence alone is enough here, because Parse refuses 0 for both lobby ports.
    bool runsLobby() const { return tcpLobbyPort || udpLobbyPort; }
    // "--port 0 --udp-port 0" beside a lobby option: the lobbies alone.
    bool runsGameServer() const {
        // With --tcp-lobby 5000 --port 0 the absent UDP port takes port's 0, so no game server
        // runs; adding --udp-port 6000 brings it back. Without a lobby option the result is true
        // even for --port 0.
        return !(runsLobby() && port == 0 && udpPort.value_or(port) == 0);
    }
};

// main sends this to stdout for --help and to stderr after a bad command line, so piped help stays
// apart from errors.
void PrintUsage(std::FILE* to) {
    std::fprintf(
        to,
        "Usage: vlm-server [options]\n"
        "  --port N             TCP port to listen on (default %d; 0 = none)\n"
        "  --udp-port N         UDP port (default: the TCP port; 0 = no UDP)\n"
        "  --name TEXT          server name shown in lobbies (default \"Game Server\")\n"
        "  --world FILE         world file, relative to --root (default world.dat)\n"
        "  --root DIR           folder of the world, configuration and save files (default\n"
        "                       $XDG_DATA_HOME/vlm-server, else ~/.local/share/vlm-server);\n"
        "                       given, its Debug folder also keeps the error log files\n"
        "  --log-dir DIR        write the error log files into DIR\n"
        "  --save-interval SECONDS  time from the first change after a save to the next\n"
        "                       automatic save (default 300)\n"
        "  --http               answer plain HTTP GET on the game and TCP lobby ports with a\n"
        "                       status page\n"
        "  --no-loopback-admin  do not treat connections from 127.0.0.1 as administrators\n"
        "  --host-only-keys LIST  channel-data keys (comma-separated; KEY* for a family)\n"
        "                       that only a channel's host or an administrator may write\n"
        "  --tcp-lobby N        also run a TCP lobby on port N\n"
        "  --udp-lobby N        also run a UDP lobby on port N\n"
        "  --lobby HOST:PORT    register the game server with the TCP lobby there\n"
        "  --lobby-udp HOST:PORT  register the game server with the UDP lobby there\n"
        "                       (without either, it registers with a lobby it runs itself)\n"
        "  --help               show this text\n",
        kDefaultPort);
}

// Accepts only digits, from 0 to 65535; a sign, a space or an empty text gives nullopt. Leading
// zeros pass, so "00080" is 80. Whether 0 is allowed is left to the caller.
std::optional<int32_t> ParsePort(std::string_view text) {
    int32_t value = 0;
    // Five digits give at most 99999, so value cannot overflow before the range check below.
    if (text.empty() || text.size() > 5) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return std::nullopt;
    return value;
}

// Parses the command line; nothing (after a message) when it is not valid.
std::optional<Options> Parse(int argc, char** argv, bool& help) {
    // The handlers registered below write into this local, so it has to stay in place until
    // vlm::cli::Parse has returned.
    Options o;
    CLI::App app;
    vlm::cli::Prepare(app);
    // Registers one port option. The inner handler copies flag, aboveZero and set, because these
    // parameters are gone by the time it runs.
    auto port = [&app](const char* flag, bool aboveZero, std::function<void(int32_t)> set) {
        vlm::cli::Value(app, flag, [=](const std::string& text) {
            auto p = ParsePort(text);
            if (!p) throw vlm::cli::Invalid("not a port number: " + text);
            if (aboveZero && *p == 0) throw vlm::cli::Invalid(std::string(flag) + " needs a port above 0");
            set(*p);
        });
    };
    port("--port", false, [&](int32_t p) { o.port = p; });
    port("--udp-port", false, [&](int32_t p) { o.udpPort = p; });
    port("--tcp-lobby", true, [&](int32_t p) { o.tcpLobbyPort = p; });
    port("--udp-lobby", true, [&](int32_t p) { o.udpLobbyPort = p; });
    // Each handler copies the pointer, not the loop variable, so it still reaches its field of o
    // after the loop has ended.
    for (auto [flag, to] : {std::pair{"--name", &o.name}, {"--world", &o.world}, {"--root", &o.root},
                            {"--log-dir", &o.logDir}}) {
        vlm::cli::Value(app, flag, [to](const std::string& text) { *to = text; });
    }
    vlm::cli::Value(app, "--save-interval", [&](const std::string& text) {
        int64_t seconds = 0;
        // from_chars stops at the first character that is no digit: "30s" reads 30 but leaves end
        // before the s, so the comparison below refuses it. An empty text comes back as an error.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        // The cap is 86400 * 365 = 31536000 seconds, one year, which keeps main's conversion to
        // milliseconds far from overflowing int64_t.
        if (error != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > 86400 * 365)
            throw vlm::cli::Invalid("not a number of seconds above 0: " + text);
        o.saveIntervalSeconds = seconds;
    });
    for (auto [flag, to] : {std::pair{"--lobby", &o.lobby}, {"--lobby-udp", &o.lobbyUdp}}) {
        vlm::cli::Value(app, flag, [to](const std::string& text) {
            // Resolving while parsing turns an unknown host into a command-line error before
            // anything has started. Port 0 is refused too, so an endpoint that reaches
            // ChooseLobbyLink has a real port.
            auto endpoint = VlmNET::Tools::ResolveEndPoint(text);
            if (!endpoint || endpoint->port == 0)
                throw vlm::cli::Invalid("not a HOST:PORT lobby address: " + text);
            *to = *endpoint;
        });
    }
    vlm::cli::Flag(app, "--http", [&] { o.http = true; });
    vlm::cli::Flag(app, "--no-loopback-admin", [&] { o.loopbackAdmin = false; });
    vlm::cli::Value(app, "--host-only-keys", [&](const std::string& text) {
        // Splits at commas and skips empty pieces: "a,,b" gives "a" at 0, nothing at 2 and "b" at
        // 3, then begin becomes 5, past the size of 4, and the loop ends. A repeated option adds
        // to the list.
        for (size_t begin = 0; begin <= text.size();) {
            // find returns npos for the last piece; min turns that into the end of the text.
            const size_t end = std::min(text.find(',', begin), text.size());
            if (end > begin) o.hostOnlyKeys.push_back(text.substr(begin, end - begin));
            begin = end + 1;
        }
    });

    const vlm::cli::Result result = vlm::cli::Parse(
        app, {argv + 1, argv + argc},
        {.unknown = [](const std::string& word) { return "unknown option " + word; },
         .needsValue = [](const std::string& flag) { return flag + " needs a value"; }});
    // Checked before ok(), so a request for help wins over an error. The options returned here are
    // not used, since main looks at help first.
    if (result.help) {
        help = true;
        return o;
    }
    if (!result.ok()) {
        std::fprintf(stderr, "vlm-server: %s\n", result.error.c_str());
        return std::nullopt;
    }
    // The two options may come in either order, so this can only be checked after parsing.
    // ChooseLobbyLink would otherwise take the TCP one and silently ignore the other.
    if (o.lobby && o.lobbyUdp) {
        std::fprintf(stderr, "vlm-server: use --lobby or --lobby-udp, not both\n");
        return std::nullopt;
    }
    return o;
}

// The data folder when no --root is given, so that the world never lands where the server
// happens to be started.
std::filesystem::path DefaultRoot() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // Only an absolute path counts, as the XDG base directory specification tells programs to
    // ignore relative ones. The test of the first character also turns down an empty value.
    if (data && *data == '/') return std::filesystem::path(data) / "vlm-server";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local/share/vlm-server";
    return "vlm-server-data";
}

// Flushes after each line, because output to a pipe or a file is otherwise buffered and would show
// up late.
void PrintLine(std::string_view line) {
    std::cout << line << '\n' << std::flush;
}

// A remote lobby named on the command line, else a lobby of this process (TCP first), else none.
std::shared_ptr<VlmNET::LobbyServerLink> ChooseLobbyLink(const Options& o,
                                                         VlmNET::TcpLobbyServer& tcpLobby,
                                                         VlmNET::UdpLobbyServer& udpLobby) {
    using namespace VlmNET;
    if (o.lobby) return std::make_shared<TcpLobbyServerLink>(*o.lobby);
    if (o.lobbyUdp) return std::make_shared<UdpLobbyServerLink>(*o.lobbyUdp);
    // isActive asks for a running lobby, not for an option, so main has to start the lobbies
    // before it calls this. The link receives the address of main's own object.
    if (tcpLobby.isActive()) return std::make_shared<LobbyServerLink>(&tcpLobby);
    if (udpLobby.isActive()) return std::make_shared<LobbyServerLink>(&udpLobby);
    return nullptr;
}

}  // namespace

// Ends with 0 after help or a clean stop, with kUsageStatus for a bad command line, and with 1
// when a requested port cannot be opened.
int main(int argc, char** argv) {
    using namespace VlmNET;
    bool help = false;
    const std::optional<Options> options = Parse(argc, argv, help);
    if (help) {
        PrintUsage(stdout);
        return 0;
    }
    if (!options) {
        PrintUsage(stderr);
        return vlm::cli::kUsageStatus;
    }

    // The signals are taken by sigwait below; every thread started from here on inherits the
    // blocked mask, so none of them is interrupted by them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Unblocked, either signal would by default end the process before Stop could save anything.
    // One that arrives during start-up stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Both sinks are set before a server object exists, so its first lines already reach standard
    // output. The level given to the second one is dropped.
    ServerLog::SetSink(PrintLine);
    Log::SetSink([](LogLevel, std::string_view line) { PrintLine(line); });

    // Built even when only lobbies run: its file settings are copied to them, and the shutdown
    // calls Stop on it either way.
    GameServer server;
    server.name = options->name;
    server.loopbackAdmin = options->loopbackAdmin;
    server.hostOnlyChannelKeys = options->hostOnlyKeys;
    server.saveInterval = options->saveIntervalSeconds * 1000;
    server.connectionOptions.httpGetSupport = options->http;
    {
        std::error_code e;
        // A relative --root is fixed against the current directory once, here: "data" started from
        // /srv becomes /srv/data for the server, the lobbies and the Debug folder alike.
        const std::filesystem::path root = std::filesystem::absolute(
            options->root.empty() ? DefaultRoot() : std::filesystem::path(options->root), e);
        std::filesystem::create_directories(root, e);
        server.files.rootDirectory = root.generic_string();
        // Files of the server live under its root; the access rule admits that folder.
        server.files.dataPaths.persistentDataPath = server.files.rootDirectory;
        // Log lines go to standard output; files only where the command line asks for them.
        if (!options->logDir.empty()) {
            // --log-dir wins over --root. With neither, the default root is in use and no file
            // folder is set.
            Log::SetFileFolder(std::filesystem::absolute(options->logDir, e).generic_string());
        } else if (!options->root.empty()) {
            Log::SetFileFolder((root / "Debug").generic_string());
        }
    }

    // The lobbies start first, so that a game server beside them finds them running.
    TcpLobbyServer tcpLobby;
    // Both lobbies exist without their options too, but stay inactive, so ChooseLobbyLink and the
    // shutdown need no special case.
    UdpLobbyServer udpLobby;
    tcpLobby.files.rootDirectory = udpLobby.files.rootDirectory = server.files.rootDirectory;
    tcpLobby.files.dataPaths = udpLobby.files.dataPaths = server.files.dataPaths;
    // Copied after --http was applied above and before Start, so the TCP lobby answers HTTP as the
    // game server does.
    tcpLobby.connectionOptions = server.connectionOptions;
    if (options->tcpLobbyPort) {
        // A lobby that was asked for and cannot open its port ends the program; it does not run on
        // with only part of what was requested.
        if (!tcpLobby.Start(*options->tcpLobbyPort)) {
            std::fprintf(stderr, "vlm-server: cannot listen on TCP lobby port %d\n",
                         *options->tcpLobbyPort);
            return 1;
        }
        PrintLine(fmt::format("TCP lobby listening on port {}", tcpLobby.port()));
    }
    if (options->udpLobbyPort) {
        if (!udpLobby.Start(*options->udpLobbyPort)) {
            std::fprintf(stderr, "vlm-server: cannot listen on UDP lobby port %d\n",
                         *options->udpLobbyPort);
            return 1;
        }
        PrintLine(fmt::format("UDP lobby listening on port {}", udpLobby.port()));
    }

    if (options->runsGameServer()) {
        // Needs the lobbies already started, and has to be set before server.Start so that the
        // server has its link from the beginning.
        server.lobbyLink = ChooseLobbyLink(*options, tcpLobby, udpLobby);
        const int32_t udpPort = options->udpPort.value_or(options->port);
        if (!server.Start(options->port, udpPort)) {
            // The string made by fmt::format lives until the end of the whole call expression, so
            // its c_str() is still valid while fprintf reads it.
            std::fprintf(stderr, "vlm-server: cannot listen on TCP port %d%s\n", options->port,
                         udpPort > 0 ? fmt::format(" / UDP port {}", udpPort).c_str() : "");
            return 1;
        }
        // Comes after a successful Start, so a port already in use ends the program before the
        // world file is read.
        server.Load(options->world);
        PrintLine(fmt::format("{} listening on TCP port {}, UDP port {}; world {}", server.name,
                              server.tcpPort(), server.udpPort(), server.worldFile));
    }

    int signal = 0;
    // The main thread sleeps here for the whole run. Only two signals are in the set, so whatever
    // is not SIGINT must be SIGTERM.
    sigwait(&stopSignals, &signal);
    PrintLine(fmt::format("Stopping ({})", signal == SIGINT ? "SIGINT" : "SIGTERM"));
    // The game server stops first, because its link may point at one of the two lobbies below.
    server.Stop();
    tcpLobby.Stop();
    udpLobby.Stop();
    PrintLine("Stopped");
    return 0;
}
