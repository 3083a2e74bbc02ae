// Two vlm-chat programs talking through a game server on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "net/wire/tcp_test_support.h"
#include "net/server/game_server.h"
#include "net/wire/io_service.h"

// POSIX leaves it to the program to declare this; passing it on gives the child the test's
// environment.
extern char** environ;

namespace VlmNET::testing {
namespace {

const IPAddress kLoopback = asio::ip::make_address("127.0.0.1");

// A vlm-chat process with its standard input, output and error connected to the test.
class ChatProgram {
  public:
    explicit ChatProgram(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's output and error share one pipe, so lines() holds both, and a test that
        // counts lines counts error messages too.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        // If the child kept this write end of its own input, it would never see end of file after
        // CloseInput.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> all{VLM_CHAT_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers refer to the strings in `all`, which must stay unchanged until the spawn;
        // the null entry ends the array.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The child has its own copies of these ends. Were the output's write end left open here,
        // reading would never report the end, and a failing WaitFor would always run to its
        // deadline.
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~ChatProgram() {
        CloseInput();
        // A program still running is killed and then reaped, so no zombie remains. Both conditions
        // matter: kill with -1 would signal far more than one process, and the number of a reaped
        // process may already belong to another.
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
        // Marks the input as closed, so the destructor's call after an explicit one does nothing.
        input_ = -1;
    }
    // Waits until the program has printed `line`; every line printed so far is kept.
    ::testing::AssertionResult WaitFor(const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // The search compares whole lines and starts from the first one each time, so a line
            // that was read during an earlier wait still counts.
            for (const auto& l : lines_) {
                if (l == line) return ::testing::AssertionSuccess();
            }
            // The end of the output adds no lines, so the wait can fail at once instead of using
            // up its ten seconds.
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
            // WNOHANG returns at once while the program runs. Success also reaps it, which exited_
            // records for the destructor.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // Draining the pipe keeps a talkative program from blocking on a full one and so never
            // exiting; while the program is silent, this is also the pause between polls.
            ReadSome(20);
        }
        return -1;
    }

    const std::vector<std::string>& lines() const { return lines_; }

  private:
    // Reads what is available within `ms`; false at the end of the output.
    bool ReadSome(int ms) {
        pollfd p{output_, POLLIN, 0};
        // A timeout is not the end: true only tells the caller that it may try again.
        if (poll(&p, 1, ms) <= 0) return true;
        char chunk[512];
        const ssize_t n = read(output_, chunk, sizeof chunk);
        if (n <= 0) return false;
        pending_.append(chunk, static_cast<size_t>(n));
        // A read can stop in the middle of a line. "* Ben jo" stays in pending_ until "ined" and
        // its newline arrive, then "* Ben joined" becomes one entry. A last line without a newline
        // never reaches lines_.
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

// A port on loopback that was free a moment ago.
uint16_t FreePort() {
    // Port 0 lets the system choose. The probe closes on return, which frees the port for the
    // server.
    asio::ip::tcp::acceptor probe(IoService::Context(), {kLoopback, 0});
    return probe.local_endpoint().port();
}

// A game server on a loopback port chosen at run time.
class ChatServer {
  public:
    ChatServer() {
        server_.addresses.listenerInterface = kLoopback;
        server_.worldFile.clear();  // nothing to keep
        // Another process may take the port between the probe and Start, so up to five ports are
        // tried. Tests check started() before they use the address.
        for (int attempt = 0; attempt < 5 && !server_.isActive(); ++attempt)
            server_.Start(FreePort(), 0);
    }
    ~ChatServer() {
        server_.Stop();
    }
    bool started() const { return server_.isActive(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(server_.tcpPort()); }

  private:
    GameServer server_;
};

TEST(VlmChatTest, TwoProgramsTalkThroughAServer) {
    ChatServer server;
    ASSERT_TRUE(server.started());
    const std::string address = server.address();

    {
        ChatProgram ann({address, "Ann", "5"});
        // Ben is started only after Ann has joined, which fixes who sees whom: Ann finds the
        // channel empty, and Ben finds her there.
        ASSERT_TRUE(ann.WaitFor("* joined channel 5, nobody else is here"));
        ChatProgram ben({address, "Ben", "5"});
        ASSERT_TRUE(ben.WaitFor("* joined channel 5, here: Ann"));
        ASSERT_TRUE(ann.WaitFor("* Ben joined"));

        ben.Type("hello from Ben");
        ASSERT_TRUE(ann.WaitFor("Ben: hello from Ben"));
        ann.Type("hi Ben");
        ASSERT_TRUE(ben.WaitFor("Ann: hi Ben"));

        ben.Type("bye");
        // End of input right after a line checks that leaving does not overtake it: "bye" must
        // still reach Ann. Ann later leaves by "/quit", so both ways out are covered.
        ben.CloseInput();
        EXPECT_EQ(ben.Wait(), 0);
        ASSERT_TRUE(ann.WaitFor("Ben: bye"));
        ASSERT_TRUE(ann.WaitFor("* Ben left"));
        ann.Type("/quit");
        EXPECT_EQ(ann.Wait(), 0);
    }
}

TEST(VlmChatTest, CheckSaysWhetherAGameServerAnswers) {
    ChatServer server;
    ASSERT_TRUE(server.started());
    ChatProgram answered({"--check", server.address()});
    EXPECT_TRUE(answered.WaitFor("vlm-chat: the game server at " + server.address() +
                                 " answered the handshake"));
    EXPECT_EQ(answered.Wait(), 0);

    const ClosedPort port;
    const std::string closed = port.text();
    // The limit of 5 seconds is shorter than the ten that Wait allows, which leaves the program
    // time to report a failure itself.
    ChatProgram refused({"--check", closed, "5"});
    EXPECT_EQ(refused.Wait(), 1);
    EXPECT_TRUE(
        refused.WaitFor("vlm-chat: no game server answers at " + closed + ": Connection refused"));
    // Log lines printed ahead of the message would raise this count.
    EXPECT_EQ(refused.lines().size(), 1u);
}

// A refused connection is one line, not the library's log, an error and a disconnection.
TEST(VlmChatTest, ARefusedConnectionIsOneLine) {
    const ClosedPort port;
    const std::string closed = port.text();
    ChatProgram chat({closed, "Ann", "5"});
    // The input is still open here, so it is the failed connection that ends the program, not the
    // end of input.
    EXPECT_EQ(chat.Wait(), 1);
    EXPECT_TRUE(chat.WaitFor("vlm-chat: cannot connect to " + closed + ": Connection refused"));
    EXPECT_EQ(chat.lines().size(), 1u);
}

// Status 2 stands for bad usage, apart from the 1 of a failed connection. The cases are no words,
// too few words, an address without a port, and a channel that is not a number: "zero" leaves the
// channel at 0, below the minimum of 1.
TEST(VlmChatTest, BadArgumentsAreRefused) {
    for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                  {"127.0.0.1:1", "Ann"},
                                                                  {"127.0.0.1", "Ann", "5"},
                                                                  {"127.0.0.1:1", "Ann", "zero"}}) {
        ChatProgram chat(args);
        EXPECT_EQ(chat.Wait(), 2);
    }
    // "soon" is rejected while the arguments are parsed, before a connection is tried, so it does
    // not matter whether anything listens on that port.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--check"}, {"--check", "nowhere"}, {"--check", "127.0.0.1:1", "soon"}}) {
        ChatProgram chat(args);
        EXPECT_EQ(chat.Wait(), 2);
        EXPECT_TRUE(chat.WaitFor("usage: vlm-chat HOST:PORT NAME CHANNEL"));
    }
    // Help that was asked for is a success, although the same usage text accompanies the errors
    // above.
    ChatProgram help({"--help"});
    EXPECT_EQ(help.Wait(), 0);
}

}  // namespace
}  // namespace VlmNET::testing
