// chat_server [PORT]: a game server that players chat on, on TCP port PORT (default 27435).
// It says when it listens and runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "net/server/game_server.h"

int main(int argc, char** argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 27435;
    if (port <= 0 || port > 65535) {
        std::cerr << "usage: chat_server [PORT]\n";
        return 2;
    }

    // Block the stop signals before the server starts its thread, which inherits the mask, and
    // wait for them on this one.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    VlmNET::GameServer server;
    server.name = "Chat example";
    if (!server.Start(port, 0)) {  // TCP only: chat needs no UDP
        std::cerr << "chat_server: cannot listen on port " << port << '\n';
        return 1;
    }
    std::cout << "chat server on port " << server.tcpPort() << std::endl;

    int signal = 0;
    sigwait(&stop, &signal);
    server.Stop();
    return 0;
}
