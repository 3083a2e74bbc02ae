// Two vlm-chat programs talking through a game server on loopback.
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/server/game_server.h"
#include "net/wire/io_service.h"

extern char** environ;

namespace VlmNET::testing {
namespace {

const IPAddress kLoopback = asio::ip::make_address("127.0.0.1");

// A vlm-chat process with its standard input and output connected to the test.
class ChatProgram {
  public:
    explicit ChatProgram(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The child must not keep the far ends of its own pipes: with a copy of in[1] still open
        // there, its standard input would not reach end of file after CloseInput.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> all{VLM_CHAT_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        // `argv` points into the strings of `all`, so `all` must stay unchanged until the spawn.
        // The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's copy of out[1] closed, read() reports the end of the output once the
        // child is gone.
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~ChatProgram() {
        CloseInput();
        // After Wait has collected the process, its number may belong to another one, so it is not
        // signalled again. Otherwise waitpid follows the kill so that no zombie stays behind.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) close(output_);
    }

    void Type(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void CloseInput() {
        if (input_ >= 0) close(input_);
        // The -1 turns a second call, such as the destructor's after a test closed the input
        // itself, into a no-op.
        input_ = -1;
    }
    // Waits until the program has printed `line`; every line printed so far is kept.
    ::testing::AssertionResult WaitFor(const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& l : lines_) {
                if (l == line) return ::testing::AssertionSuccess();
            }
            // Once the output has ended no new line can come, so the failure is reported at once
            // instead of at the deadline.
            if (!ReadSome(50)) break;
        }
        std::string all;
        for (const auto& l : lines_) all += "\n  " + l;
        return ::testing::AssertionFailure() << "no \"" << line << "\" in:" << all;
    }
    // The exit code, or -1 when the program did not end within a few seconds.
    int Wait() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // Reading goes on while waiting, so the child cannot block on a full output pipe and
            // miss its exit.
            ReadSome(20);
        }
        return -1;
    }

  private:
    // Reads what is available within `ms`; false at the end of the output.
    bool ReadSome(int ms) {
        pollfd p{output_, POLLIN, 0};
        // A timeout counts as true: nothing came yet, but the output is still open.
        if (poll(&p, 1, ms) <= 0) return true;
        char chunk[512];
        const ssize_t n = read(output_, chunk, sizeof chunk);
        if (n <= 0) return false;
        pending_.append(chunk, static_cast<size_t>(n));
        // A read may end in the middle of a line, so the rest waits in `pending_`: "a\nb\nc"
        // yields the lines "a" and "b" and keeps "c" for the next chunk.
        for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
            lines_.push_back(pending_.substr(0, nl));
            pending_.erase(0, nl + 1);
        }
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool exited_ = false;
    std::string pending_;
    std::vector<std::string> lines_;
};

TEST(VlmChatTest, TwoProgramsTalkThroughAServer) {
    const IPAddress saved = Tools::defaultListenerInterface;
    Tools::defaultListenerInterface = kLoopback;
    GameServer server;
    server.worldFile.clear();  // nothing to keep
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        // Binding to port 0 makes the system pick a free port, which is released again for the
        // server. Another process may take it in between, hence up to five tries.
        asio::ip::tcp::acceptor probe(IoService::Context(), {kLoopback, 0});
        const uint16_t port = probe.local_endpoint().port();
        probe.close();
        started = server.Start(port, 0);
    }
    ASSERT_TRUE(started);
    const std::string address = "127.0.0.1:" + std::to_string(server.tcpPort());

    {
        ChatProgram ann({address, "Ann", "5"});
        // Ann has to be in the channel before Ben starts: his greeting then names her, and she is
        // there to see him join.
        ASSERT_TRUE(ann.WaitFor("* joined channel 5, nobody else is here"));
        ChatProgram ben({address, "Ben", "5"});
        ASSERT_TRUE(ben.WaitFor("* joined channel 5, here: Ann"));
        ASSERT_TRUE(ann.WaitFor("* Ben joined"));

        ben.Type("hello from Ben");
        ASSERT_TRUE(ann.WaitFor("Ben: hello from Ben"));
        ann.Type("hi Ben");
        ASSERT_TRUE(ben.WaitFor("Ann: hi Ben"));

        // Input ends right behind the last line, which checks that a line sent just before leaving
        // still reaches Ann. Ben ends by end of file and Ann by "/quit", so both ways out are
        // covered.
        ben.Type("bye");
        ben.CloseInput();
        EXPECT_EQ(ben.Wait(), 0);
        ASSERT_TRUE(ann.WaitFor("Ben: bye"));
        ASSERT_TRUE(ann.WaitFor("* Ben left"));
        ann.Type("/quit");
        EXPECT_EQ(ann.Wait(), 0);
    }
    server.Stop();
    Tools::defaultListenerInterface = saved;
}

TEST(VlmChatTest, BadArgumentsAreRefused) {
    // Each case ends with code 2 before any connection is tried: the first two have too few
    // arguments, the third lacks a port, and "zero" is no number, so the channel stays 0, below
    // the minimum of 1.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"127.0.0.1:1", "Ann"}, {"127.0.0.1", "Ann", "5"},
             {"127.0.0.1:1", "Ann", "zero"}}) {
        ChatProgram chat(args);
        EXPECT_EQ(chat.Wait(), 2);
    }
}

}  // namespace
}  // namespace VlmNET::testing
