/*
 * Tries the handshake check on a real game server on loopback, then on a listener that stays
 * silent, one that replies with HTTP and a closed port. The first must count as answered and the
 * others must not.
 */
#include "net/client/handshake_check.h"

#include <gtest/gtest.h>

#include <asio/write.hpp>

#include "net/server/game_server.h"
#include "net/wire/log.h"
#include "net/wire/tcp_test_support.h"

namespace VlmNET::testing {
namespace {

using namespace std::chrono_literals;

TEST(HandshakeCheckTest, AGameServerAnswers) {
    GameServer server;
    server.addresses.listenerInterface = asio::ip::make_address("127.0.0.1");
    server.worldFile.clear();
    bool started = false;
    // Another process may take the port between the probe and Start, so a failed start tries a new
    // one.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        const int32_t port = Listener().endpoint().port;  // free a moment ago
        started = server.Start(port, 0);
    }
    ASSERT_TRUE(started);
    const HandshakeResult result =
        CheckHandshake(*Tools::ResolveEndPoint("127.0.0.1", server.tcpPort()), 10s);
    EXPECT_TRUE(result.answered) << result.error;
    server.Stop();
}

// An open port is not a game server: silence, other bytes and a closed port all fail.
TEST(HandshakeCheckTest, WhatIsNotAGameServerFails) {
    // Log output is dropped while failures are provoked; the previous sink goes back at the end.
    LogSink old = Log::SetSink([](LogLevel, std::string_view) {});
    {
        Listener silent;
        const HandshakeResult result = CheckHandshake(silent.endpoint(), 1s);
        EXPECT_FALSE(result.answered);
        EXPECT_FALSE(result.error.empty());
    }
    {
        Listener talker;
        std::thread peer([&] {
            auto socket = talker.Accept();
            if (!socket) return;
            const std::string reply = "HTTP/1.1 400 Bad Request\r\n\r\n";
            std::error_code e;
            asio::write(*socket, asio::buffer(reply), e);
            // Holds the socket open past the check's 1 s limit, so the client has to judge the
            // reply's bytes, not a close.
            std::this_thread::sleep_for(1500ms);
        });
        const HandshakeResult result = CheckHandshake(talker.endpoint(), 1s);
        // The thread uses talker by reference and must end before this block does.
        peer.join();
        EXPECT_FALSE(result.answered);
    }
    const ClosedPort closed;
    const HandshakeResult result = CheckHandshake(closed, 10s);
    EXPECT_FALSE(result.answered);
    EXPECT_FALSE(result.error.empty());
    Log::SetSink(std::move(old));
}

}  // namespace
}  // namespace VlmNET::testing
