// chat_client HOST:PORT NAME: joins channel 1 of a chat server as NAME, sends every line read
// from standard input and prints what the others say. At the end of input it leaves and stops.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "net/client/game_client.h"

using namespace VlmNET;

// A line from standard input if one is ready, without blocking the frame loop; false at its end.
bool ReadyLine(std::string& line, bool& got) {
    got = false;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (std::cin.rdbuf()->in_avail() <= 0 && poll(&in, 1, 0) <= 0) return true;
    if (!std::getline(std::cin, line)) return false;
    got = true;
    return true;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: chat_client HOST:PORT NAME\n";
        return 2;
    }
    const auto server = Tools::ResolveEndPoint(argv[1]);
    if (!server) {
        std::cerr << "chat_client: not a HOST:PORT address: " << argv[1] << '\n';
        return 2;
    }
    constexpr int32_t kChannel = 1;

    GameClient client;
    client.playerName(argv[2]);
    bool running = true, leaving = false, left = false;
    int result = 0;
    client.onConnect.Add([&](bool ok, const std::string& why) {
        if (!ok) {
            std::cerr << "chat_client: cannot connect: " << why << '\n';
            result = 1;
            running = false;
            return;
        }
        client.JoinChannel(kChannel);
    });
    client.onJoinChannel.Add([&](int32_t, bool ok, const std::string& why) {
        if (!ok) {
            std::cerr << "chat_client: cannot join: " << why << '\n';
            result = 1;
            client.Disconnect();
            return;
        }
        std::cout << "* joined" << std::endl;
    });
    client.onChat.Add([&](Player* from, const std::string& text, bool) {
        if (from && from->id == client.playerID()) return;  // our own line, echoed
        std::cout << (from ? from->name : "someone") << ": " << text << std::endl;
    });
    // The server answers the leave after every line sent before it, so nothing is cut off.
    client.onLeaveChannel.Add([&](int32_t) { left = true; });
    client.onDisconnect.Add([&] { running = false; });

    client.Connect(*server);
    while (running) {
        client.ProcessPackets();  // every callback above runs in here, on this thread
        if (left) {
            client.DisconnectNow();
            continue;
        }
        std::string line;
        bool got = false;
        if (!leaving && client.IsInChannel(kChannel)) {
            if (!ReadyLine(line, got)) {
                leaving = true;
                client.LeaveChannel(kChannel);
            } else if (got && !line.empty()) {
                client.SendChat(line);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return result;
}
