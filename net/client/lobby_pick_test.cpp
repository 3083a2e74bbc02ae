// Picking a game server through a lobby: the choice itself over a table of lists, and a lobby
// with three real vlm-server game servers on loopback that fill up and stop.
#include "net/client/lobby_pick.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/client/game_client.h"
#include "net/wire/io_service.h"
#include "net/wire/tcp_test_support.h"

// posix_spawn takes the environment as an argument; passing this one lets the servers inherit the
// test's.
extern char** environ;

namespace VlmNET::testing {
namespace {

using namespace std::chrono_literals;

const IPAddress kLoopback = asio::ip::make_address("127.0.0.1");

// Both addresses are the same, so a case needs to name one port only; PickServer breaks ties on
// the external one.
ServerList::Entry Server(std::string name, int32_t players, uint16_t port) {
    ServerList::Entry e;
    e.name = std::move(name);
    e.playerCount = players;
    e.internalAddress = {kLoopback, port};
    e.externalAddress = {kLoopback, port};
    return e;
}

// Needs no network, as PickServer works on a plain list. The capacity is an exclusive bound: at 8,
// servers with 8 or 9 players are full and one with 7 still has room.
TEST(PickServer, TheFewestPlayersAmongThoseWithRoom) {
    struct Case {
        const char* what;
        std::vector<ServerList::Entry> servers;
        int32_t capacity;
        const char* picked;  // name, or null for none
    };
    const std::vector<Case> cases = {
        {"no servers", {}, 8, nullptr},
        {"the emptiest", {Server("A", 3, 1), Server("B", 1, 2), Server("C", 2, 3)}, 8, "B"},
        {"a full one is passed over", {Server("A", 8, 1), Server("B", 9, 2), Server("C", 7, 3)}, 8, "C"},
        {"all full", {Server("A", 8, 1), Server("B", 8, 2)}, 8, nullptr},
        {"no room at all", {Server("A", 0, 1)}, 0, nullptr},
        {"equal counts by name", {Server("Beta", 2, 1), Server("Alpha", 2, 2)}, 8, "Alpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto picked = PickServer(c.servers, c.capacity);
        if (!c.picked) {
            EXPECT_FALSE(picked);
        } else {
            ASSERT_TRUE(picked);
            EXPECT_EQ(picked->name, c.picked);
        }
    }
    // Same name and count: the address decides, whatever the list's order.
    const std::vector<ServerList::Entry> twins = {Server("A", 0, 2002), Server("A", 0, 2001)};
    // Taking simply the first of two equals would give 2002 for the first list and 2001 for this
    // one, so both orders are tried.
    const std::vector<ServerList::Entry> reversed = {twins[1], twins[0]};
    EXPECT_EQ(PickServer(twins, 4)->externalAddress.port, 2001);
    EXPECT_EQ(PickServer(reversed, 4)->externalAddress.port, 2001);
}

// A refused connection has to end the polling through a failed step. The 9 s bound lies below the
// 10 s timeout, which tells that apart from a wait that ran out.
TEST(PickServer, NoLobbyThereIsAnErrorNotAWait) {
    const ClosedPort port;
    const auto start = std::chrono::steady_clock::now();
    const LobbyPick pick = PickServerFromLobby(port.endpoint(), 8, 10s);
    EXPECT_FALSE(pick.server);
    EXPECT_FALSE(pick.error.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 9s) << "a refused connection waited out the timeout";
}

// A port on loopback that was free a moment ago.
uint16_t FreePort() {
    // Port 0 lets the system choose. The acceptor closes on return, which releases the port for
    // the server about to start.
    asio::ip::tcp::acceptor probe(IoService::Context(), {kLoopback, 0});
    return probe.local_endpoint().port();
}

// A vlm-server process with its output in a file of the test's folder.
class ServerProcess {
  public:
    // Spawns the program with input from /dev/null and both output streams in the log file. A
    // failed spawn leaves pid_ at -1, which the waiting and stopping methods take as no process.
    ServerProcess(const std::filesystem::path& log, std::vector<std::string> args) : log_(log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The actions run in the order added: descriptor 1 must already be the log when 2 becomes
        // its copy, or errors would go to the test's own output.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        args.insert(args.begin(), VLM_SERVER_PROGRAM);
        // These pointers refer to the strings inside args, so the program path is inserted first;
        // a later insert could move them. The closing null marks the end of the list for
        // posix_spawn.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ServerProcess() {
        // The guard matters, because kill with -1 signals every process it is permitted to, and
        // with 0 the caller's whole process group.
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        // Reaps the child, which would otherwise remain as a zombie. Blocking is fine here since
        // SIGKILL cannot be caught or ignored.
        waitpid(pid_, nullptr, 0);
    }

    // True once it says it listens; false when it ended or stayed silent for 10 s.
    bool WaitListening() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline && pid_ > 0) {
            if (output().find("listening") != std::string::npos) return true;
            // WNOHANG makes this return 0 while the child runs. Once it returns the pid, the child
            // is reaped and the number may be reused, so pid_ is cleared to keep the destructor
            // from signalling an unrelated process.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // SIGTERM, as an operator stops it; true when it ended within 10 s.
    bool Stop() {
        if (pid_ <= 0) return false;
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        // pid_ is kept here, so a process that did not react to SIGTERM is still killed by the
        // destructor.
        return false;
    }
    // Reads the file from the start at each call and so sees what the child has written up to now.
    // A file that cannot be opened gives an empty string.
    std::string output() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
};

// Starts vlm-server on a port chosen now, with `args` after the port options; a few tries, since
// another process may take the port between the probe and the start.
std::unique_ptr<ServerProcess> StartServer(const std::filesystem::path& dir, const std::string& name,
                                           const std::function<std::vector<std::string>(uint16_t)>& args,
                                           uint16_t& port) {
    // Each try writes a fresh port to the caller's variable, which on success is the port handed
    // to args. The log is truncated at each start, so an earlier try's output is not mistaken for
    // this one's, and a process that failed to listen is killed as it leaves the loop body.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = FreePort();
        auto process = std::make_unique<ServerProcess>(dir / (name + ".out"), args(port));
        if (process->WaitListening()) return process;
    }
    return nullptr;
}

// Holds the logs and the servers' root folders, and is removed with its contents at the end.
// path() stays empty when the folder could not be made, which the test checks before using it.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vlm-lobby-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern must be writable and holds
        // the real name afterwards.
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir() {
        // With an error_code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Player counts by server name, from one answer of the lobby.
std::map<std::string, int32_t> Counts(const LobbyListResult& list) {
    std::map<std::string, int32_t> counts;
    // A repeated name would keep its last count only; the arenas have distinct names, so one map
    // comparison covers the whole list.
    for (const auto& s : list.servers) counts[s.name] = s.playerCount;
    return counts;
}

// Follows one lobby from empty to three arenas, one player in each, one arena stopped and the
// other two full at two players. Each join that finds a server is followed by a wait for the
// lobby's new counts, because the next pick depends on them.
TEST(LobbyPickProcesses, NewPlayersGoToTheEmptiestServerAndNeverToAStoppedOne) {
    // Declared first so that it is destroyed last, after the processes writing into it have been
    // killed.
    const TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    uint16_t lobbyPort = 0;
    auto lobby = StartServer(dir.path(), "lobby", [&](uint16_t port) {
        return std::vector<std::string>{"--port", "0", "--udp-port", "0", "--tcp-lobby",
                                        std::to_string(port), "--root", (dir.path() / "lobby").string()};
    }, lobbyPort);
    ASSERT_TRUE(lobby) << "the lobby did not start";
    const IPEndPoint lobbyAddress{kLoopback, lobbyPort};
    EXPECT_EQ(PickServerFromLobby(lobbyAddress, 2).error, "the lobby lists no servers")
        << "a lobby that never had a server answers too";

    std::vector<std::unique_ptr<ServerProcess>> arenas;
    std::map<std::string, uint16_t> ports;
    for (int n = 1; n <= 3; ++n) {
        // The names sort in starting order, which makes the picks among equal counts predictable.
        const std::string name = "Arena " + std::to_string(n);
        auto arena = StartServer(dir.path(), "arena" + std::to_string(n), [&](uint16_t port) {
            return std::vector<std::string>{"--port", std::to_string(port), "--udp-port", "0",
                                            "--name", name, "--lobby", lobbyAddress.ToString(),
                                            "--root", (dir.path() / name).string()};
        }, ports[name]);
        // The indexing above created this name's entry in ports, and StartServer filled it through
        // a reference. Entries of a std::map stay in place as later names are added.
        ASSERT_TRUE(arena) << name << " did not start";
        arenas.push_back(std::move(arena));
    }

    std::vector<std::unique_ptr<GameClient>> players;
    // Asks the lobby until its counts are `expected` (15 s at most), keeping the players alive.
    const auto waitForCounts = [&](const std::map<std::string, int32_t>& expected) {
        std::map<std::string, int32_t> seen;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto& p : players) p->ProcessPackets();
            const LobbyListResult list = FetchServerList(lobbyAddress, 5s);
            seen = Counts(list);
            // The answered check keeps a failed fetch, whose list is empty, from counting as a
            // real answer.
            if (list.answered && seen == expected) return ::testing::AssertionSuccess();
            std::this_thread::sleep_for(100ms);
        }
        std::string text;
        for (const auto& [name, count] : seen) text += " " + name + "=" + std::to_string(count);
        return ::testing::AssertionFailure() << "the lobby lists:" << text;
    };
    // One player arrives the way a game's connect step does: ask the lobby, join the pick.
    const auto join = [&](int32_t capacity) -> std::string {
        // Gives the picked name, or "none: " and the reason, so one comparison covers either
        // outcome. It does not wait for the lobby to count the player: a second join made at once
        // could see the old counts and pick the same server.
        const LobbyPick pick = PickServerFromLobby(lobbyAddress, capacity);
        if (!pick.server) return "none: " + pick.error;
        auto client = std::make_unique<GameClient>();
        client->playerName("player" + std::to_string(players.size()));
        client->Connect(pick.server->externalAddress, pick.server->internalAddress);
        players.push_back(std::move(client));
        return pick.server->name;
    };

    ASSERT_TRUE(waitForCounts({{"Arena 1", 0}, {"Arena 2", 0}, {"Arena 3", 0}}));
    // Matching counts do not show that an arena is reachable, so its listed external port must
    // also be the one it was started on.
    for (const auto& [name, port] : ports) {
        const auto list = FetchServerList(lobbyAddress, 5s);
        bool listed = false;
        for (const auto& s : list.servers) listed |= s.name == name && s.externalAddress.port == port;
        EXPECT_TRUE(listed) << name << " is not listed at its port " << port;
    }

    // All three stand at 0, so the name decides for Arena 1. At 1, 0, 0 the next is Arena 2, and
    // at 1, 1, 0 only Arena 3 is still empty.
    EXPECT_EQ(join(2), "Arena 1");
    ASSERT_TRUE(waitForCounts({{"Arena 1", 1}, {"Arena 2", 0}, {"Arena 3", 0}}));
    EXPECT_EQ(join(2), "Arena 2");
    ASSERT_TRUE(waitForCounts({{"Arena 1", 1}, {"Arena 2", 1}, {"Arena 3", 0}}));
    EXPECT_EQ(join(2), "Arena 3");
    ASSERT_TRUE(waitForCounts({{"Arena 1", 1}, {"Arena 2", 1}, {"Arena 3", 1}}));

    // Arena 1 stops: the lobby drops it, and its player's place is not offered to anyone.
    ASSERT_TRUE(arenas[0]->Stop());
    // The first player joined Arena 1, the server that has just ended.
    players[0]->DisconnectNow();
    ASSERT_TRUE(waitForCounts({{"Arena 2", 1}, {"Arena 3", 1}}));
    // At 1 and 1 the name puts Arena 2 first. That brings it to 2, which is full at this capacity,
    // so the next player goes to Arena 3 and the one after finds no room.
    EXPECT_EQ(join(2), "Arena 2");
    ASSERT_TRUE(waitForCounts({{"Arena 2", 2}, {"Arena 3", 1}}));
    EXPECT_EQ(join(2), "Arena 3");
    ASSERT_TRUE(waitForCounts({{"Arena 2", 2}, {"Arena 3", 2}}));
    EXPECT_EQ(join(2), "none: all 2 servers the lobby lists are full");

    for (auto& p : players) p->DisconnectNow();
}

}  // namespace
}  // namespace VlmNET::testing
