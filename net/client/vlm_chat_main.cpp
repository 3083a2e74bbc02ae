// vlm-chat HOST:PORT NAME CHANNEL: a console chat client on the networking library. It joins
// the channel, sends every line typed as chat, and prints what the others say and who comes
// and goes. An empty input (end of file) or the line "/quit" leaves and ends the program.
// vlm-chat --check HOST:PORT only checks that a game server answers there.
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "net/client/game_client.h"
#include "net/client/handshake_check.h"
#include "net/wire/log.h"

namespace {

using namespace VlmNET;

// Lines typed on standard input, read on a thread of their own so that the frame loop never
// blocks; the main thread takes them.
class InputLines {
  public:
    InputLines() {
        std::thread([state = state_] {
            std::string line;
            while (std::getline(std::cin, line)) {
                std::lock_guard guard(state->lock);
                state->lines.push_back(line);
            }
            std::lock_guard guard(state->lock);
            state->ended = true;
        }).detach();
    }
    // The next line, or none; `ended` turns true once input is over and every line was taken.
    std::optional<std::string> Next(bool& ended) {
        std::lock_guard guard(state_->lock);
        ended = state_->ended && state_->lines.empty();
        if (state_->lines.empty()) return std::nullopt;
        std::string line = std::move(state_->lines.front());
        state_->lines.pop_front();
        return line;
    }

  private:
    struct State {
        std::mutex lock;
        std::deque<std::string> lines;
        bool ended = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

void Print(const std::string& line) {
    std::cout << line << std::endl;
}

std::string NameOf(const Player* p) {
    return p ? p->name : std::string("someone");
}

constexpr const char* kUsage =
    "usage: vlm-chat HOST:PORT NAME CHANNEL\n"
    "       vlm-chat --check HOST:PORT [SECONDS]\n"
    "  HOST:PORT  the game server (vlm-server listens on 27435 by default)\n"
    "  NAME       your name in the chat\n"
    "  CHANNEL    the channel number to meet in (1 or more)\n"
    "  --check    only check that a game server answers there (within SECONDS, default 10):\n"
    "             status 0 when it does, 1 when not\n";

int BadArguments(const std::string& what) {
    std::cerr << "vlm-chat: " << what << "\n" << kUsage;
    return vlm::cli::kUsageStatus;
}

std::optional<IPEndPoint> ServerAddress(const char* text) {
    std::optional<IPEndPoint> server = Tools::ResolveEndPoint(text);
    if (!server || server->port == 0) return std::nullopt;
    return server;
}

int Check(const std::vector<std::string>& words) {
    if (words.empty() || words.size() > 2) return BadArguments("--check needs HOST:PORT and at most SECONDS");
    const std::optional<IPEndPoint> server = ServerAddress(words[0].c_str());
    if (!server) return BadArguments("cannot resolve '" + words[0] + "' as HOST:PORT");
    int seconds = 10;
    if (words.size() == 2) {
        const std::string_view text = words[1];
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (error != std::errc() || end != text.data() + text.size() || seconds < 1 ||
            seconds > 3600)
            return BadArguments("SECONDS must be a whole number from 1 to 3600, not '" +
                                std::string(text) + "'");
    }
    Log::SetSink([](LogLevel, std::string_view) {});  // the one line below says it all
    const HandshakeResult result = CheckHandshake(*server, std::chrono::seconds(seconds));
    if (!result.answered) {
        std::cerr << "vlm-chat: no game server answers at " << server->ToString() << ": "
                  << result.error << '\n';
        return 1;
    }
    Print("vlm-chat: the game server at " + server->ToString() + " answered the handshake");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false;
    std::vector<std::string> words;  // HOST:PORT NAME CHANNEL, or after --check HOST:PORT [SECONDS]
    CLI::App app;
    vlm::cli::Prepare(app);
    vlm::cli::Flag(app, "--check", [&] { check = true; });
    app.add_option("words", words)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    const vlm::cli::Result parsed = vlm::cli::Parse(
        app, {argv + 1, argv + argc},
        {.unknown = [](const std::string& word) { return "unknown option " + word; },
         .needsValue = [](const std::string& flag) { return flag + " needs a value"; }});
    if (parsed.help) {
        std::cout << kUsage;
        return 0;
    }
    if (!parsed.ok()) return BadArguments(parsed.error);
    if (check) return Check(words);
    if (words.size() != 3) return BadArguments("needs HOST:PORT NAME CHANNEL");
    const std::optional<IPEndPoint> server = ServerAddress(words[0].c_str());
    if (!server) return BadArguments("cannot resolve '" + words[0] + "' as HOST:PORT");
    int32_t channel = 0;
    try {
        channel = std::stoi(words[2]);
    } catch (const std::exception&) {
    }
    if (channel < 1) return BadArguments("CHANNEL must be a number of 1 or more");
    // The library's own log lines would interleave with the conversation; before the
    // connection stands, a failure is said once below.
    static std::atomic<bool> connected = false;
    Log::SetSink([](LogLevel level, std::string_view line) {
        if (level == LogLevel::Error && connected) std::cerr << line << '\n';
    });

    GameClient client;
    client.playerName(words[1]);
    bool running = true;
    int exitCode = 0;
    client.onError.Add([](const std::string& text) {
        if (connected) Print("! " + text);
    });
    client.onConnect.Add([&](bool ok, const std::string& text) {
        if (!ok) {
            std::cerr << "vlm-chat: cannot connect to " << server->ToString() << ": " << text
                      << '\n';
            exitCode = 1;
            running = false;
            return;
        }
        connected = true;
        Print("* connected to " + server->ToString() + " as " + client.playerName());
        client.JoinChannel(channel, {}, false, 65535, {});
    });
    client.onJoinChannel.Add([&](int32_t id, bool ok, const std::string& text) {
        if (!ok) {
            Print("* could not join channel " + std::to_string(id) + ": " + text);
            exitCode = 1;
            client.Disconnect();
            return;
        }
        std::string others;
        for (const auto& p : client.GetChannel(id)->players) {
            if (p->id != client.playerID()) others += (others.empty() ? "" : ", ") + p->name;
        }
        Print("* joined channel " + std::to_string(id) +
              (others.empty() ? ", nobody else is here" : ", here: " + others));
    });
    client.onPlayerJoin.Add([](int32_t, Player& p) { Print("* " + p.name + " joined"); });
    client.onPlayerLeave.Add([](int32_t, Player* p) { Print("* " + NameOf(p) + " left"); });
    client.onRenamePlayer.Add(
        [](Player& p, const std::string& old) { Print("* " + old + " is now " + p.name); });
    client.onChat.Add([&](Player* p, const std::string& text, bool isPrivate) {
        if (p && p->id == client.playerID()) return;  // our own line, echoed
        Print((isPrivate ? "(private) " : "") + NameOf(p) + ": " + text);
    });
    client.onLeaveChannel.Add([](int32_t) { Print("* left the channel"); });
    client.onDisconnect.Add([&] {
        if (connected) Print("* disconnected");
        running = false;
    });

    client.Connect(*server);
    InputLines input;
    // Once input is over, the channel is left politely: lines sent before arrive first, since
    // the server answers the leave only after them. Then the connection is closed.
    std::optional<std::chrono::steady_clock::time_point> leavingSince;
    while (running) {
        client.ProcessPackets();
        bool ended = false;
        while (!leavingSince) {
            std::optional<std::string> line = input.Next(ended);
            if (!line) break;
            if (*line == "/quit") {
                ended = true;
                break;
            }
            if (!line->empty() && client.IsInChannel(channel)) client.SendChat(*line);
        }
        if (ended && !leavingSince) {
            leavingSince = std::chrono::steady_clock::now();
            client.LeaveAllChannels();
        }
        if (leavingSince &&
            (!client.isInChannel() ||
             std::chrono::steady_clock::now() - *leavingSince > std::chrono::seconds(2))) {
            client.DisconnectNow();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitCode;
}
