// The game server under a descriptor limit of its own, flooded by connections that declare a
// large frame and never finish it: its identified player keeps getting answers. The limit is
// set in a child process that runs this same test program as the server, never for the test
// run itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "net/server/game_server.h"
#include "net/wire/free_ports_test.h"
#include "net/wire/io_service.h"
#include "net/wire/tcp_test_support.h"

namespace VlmNET {
namespace {

constexpr const char* kServeEnv = "VLM_TEST_SERVE_UNDER_LIMIT";
constexpr rlim_t kDescriptorLimit = 48;
const IPAddress kLoopback = asio::ip::make_address("127.0.0.1");

// The child's part: writes its port to the descriptor named by the variable, then serves
// until the parent closes its standard input (or 60 s pass). Skipped when the test program
// runs as itself.
TEST(DescriptorLimitTest, ServesForTheParent) {
    const char* fds = std::getenv(kServeEnv);
    if (!fds) GTEST_SKIP() << "the server half of FloodedServerKeepsAnsweringItsPlayers";
    const int control = std::atoi(fds);
    GameServer server;
    server.addresses.listenerInterface = kLoopback;
    server.worldFile.clear();
    server.maxUnidentifiedPerAddress = 100000;  // the flood comes from one address
    int32_t port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        const int32_t candidate = testing::FreeTcpPort();
        if (server.Start(candidate, 0)) port = candidate;
    }
    ASSERT_NE(port, 0);
    ASSERT_EQ(write(control, &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(control);
    pollfd wait{STDIN_FILENO, POLLIN, 0};
    poll(&wait, 1, 60000);
    server.Stop();
}

TEST(DescriptorLimitTest, FloodedServerKeepsAnsweringItsPlayers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' own checks open descriptors (a pipe to probe memory) and fail when
    // there are none left, which is the state this test holds the server in.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const std::string env = std::string(kServeEnv) + "=" + std::to_string(fromChild[1]);
    std::string filter = "--gtest_filter=DescriptorLimitTest.ServesForTheParent";
    std::vector<char*> argv{const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only calls that are safe between fork and exec.
        const rlimit limit{kDescriptorLimit, kDescriptorLimit};
        setrlimit(RLIMIT_NOFILE, &limit);
        dup2(toChild[0], STDIN_FILENO);
        close(toChild[1]);
        close(fromChild[0]);
        putenv(const_cast<char*>(env.c_str()));
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    struct ChildGuard {
        pid_t pid;
        int control;
        ~ChildGuard() {
            close(control);  // the child stops when its pipe closes
            int status = 0;
            for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(50000);
            if (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
        }
    } guard{child, toChild[1]};

    int32_t port = 0;
    pollfd ready{fromChild[0], POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 20000), 1) << "the server did not start";
    ASSERT_EQ(read(fromChild[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(fromChild[0]);

    TcpProtocol player;
    player.name = "Steady";
    player.Connect(IPEndPoint{kLoopback, static_cast<uint16_t>(port)});
    bool connected = false;
    for (int i = 0; i < 8 && !connected; ++i) {
        BufferRef b = testing::NextPacket(player);
        if (!b) break;
        connected = testing::ReadId(*b) == Packet::ResponseConnected;
    }
    ASSERT_TRUE(connected);

    // Far more connections than the server has descriptors, each a frame that never ends.
    constexpr int kFlood = 200;
    static constexpr std::array<uint8_t, 5> kTrickle{0, 0, 0x10, 0, 1};
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> flood;
    for (int i = 0; i < kFlood; ++i) {
        auto socket = std::make_unique<asio::ip::tcp::socket>(IoService::Context());
        asio::ip::tcp::socket* raw = socket.get();
        raw->async_connect({kLoopback, static_cast<uint16_t>(port)}, [raw](std::error_code e) {
            if (!e) asio::async_write(*raw, asio::buffer(kTrickle), [](std::error_code, size_t) {});
        });
        flood.push_back(std::move(socket));
    }

    int answered = 0;
    for (int i = 0; i < 10; ++i) {
        player.BeginSend(Packet::RequestPing);
        player.EndSend();
        for (int j = 0; j < 8; ++j) {
            BufferRef b = testing::NextPacket(player);
            if (!b) break;
            if (testing::ReadId(*b) == Packet::ResponsePing) {
                ++answered;
                break;
            }
        }
        usleep(200000);
    }
    EXPECT_EQ(answered, 10);
    for (auto& s : flood) {
        std::error_code ignored;
        s->close(ignored);
    }
    player.Disconnect();
}

}  // namespace
}  // namespace VlmNET
