// vlm-chat HOST:PORT NAME CHANNEL: a console chat client on the networking library. It joins
// the channel, sends every line typed as chat, and prints what the others say and who comes
// and goes. An empty input (end of file) or the line "/quit" leaves and ends the program.
#include <chrono>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "net/client/game_client.h"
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

int Usage() {
    std::cerr << "usage: vlm-chat HOST:PORT NAME CHANNEL\n"
                 "  HOST:PORT  the game server (vlm-server listens on 27435 by default)\n"
                 "  NAME       your name in the chat\n"
                 "  CHANNEL    the channel number to meet in (1 or more)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Usage();
    const std::optional<IPEndPoint> server = Tools::ResolveEndPoint(argv[1]);
    if (!server || server->port == 0) {
        std::cerr << "vlm-chat: cannot resolve '" << argv[1] << "' as HOST:PORT\n";
        return 2;
    }
    int32_t channel = 0;
    try {
        channel = std::stoi(argv[3]);
    } catch (const std::exception&) {
    }
    if (channel < 1) {
        std::cerr << "vlm-chat: CHANNEL must be a number of 1 or more\n";
        return 2;
    }
    // The library's own log lines would interleave with the conversation.
    Log::SetSink([](LogLevel level, std::string_view line) {
        if (level == LogLevel::Error) std::cerr << line << '\n';
    });

    GameClient client;
    client.playerName(argv[2]);
    bool running = true;
    int exitCode = 0;
    client.onError.Add([](const std::string& text) { Print("! " + text); });
    client.onConnect.Add([&](bool ok, const std::string& text) {
        if (!ok) {
            Print("* could not connect: " + text);
            exitCode = 1;
            running = false;
            return;
        }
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
    client.onRenamePlayer.Add([](Player& p, const std::string& old) {
        Print("* " + old + " is now " + p.name);
    });
    client.onChat.Add([&](Player* p, const std::string& text, bool isPrivate) {
        if (p && p->id == client.playerID()) return;  // our own line, echoed
        Print((isPrivate ? "(private) " : "") + NameOf(p) + ": " + text);
    });
    client.onLeaveChannel.Add([](int32_t) { Print("* left the channel"); });
    client.onDisconnect.Add([&] {
        Print("* disconnected");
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
        if (leavingSince && (!client.isInChannel() || std::chrono::steady_clock::now() -
                                                              *leavingSince > std::chrono::seconds(2))) {
            client.DisconnectNow();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitCode;
}
