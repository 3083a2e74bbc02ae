// Helpers for the lobby tests: a hand-driven clock, a client of an in-process TcpLobbyServer
// over a carrier the test fills and drains, and loopback endpoints.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "net/server/server_log.h"
#include "net/server/server_test_support.h"
#include "net/server/tcp_lobby_server.h"
#include "net/wire/messages.h"

namespace VlmNET::testing {

inline const IPAddress kLoopback = asio::ip::make_address("127.0.0.1");

inline IPEndPoint Loopback(uint16_t port) {
    return {kLoopback, port};
}

// Collects the servers' informational lines.
class ServerLogCapture {
  public:
    ServerLogCapture() {
        old_ = ServerLog::SetSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~ServerLogCapture() { ServerLog::SetSink(std::move(old_)); }
    bool Contains(std::string_view text) const {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;

  private:
    ServerLog::Sink old_;
};

class LobbyClient {
  public:
    explicit LobbyClient(TcpLobbyServer& lobby)
        : connection(std::make_shared<FakeConnection>()), c(lobby.AddConnection(connection)) {}

    template <typename M>
    void Send(const M& message) {
        BufferRef b = Msg::MakePacket(message);
        b->BeginReading(4);
        connection->toServer.push_back(std::move(b));
    }
    void Identify(const std::string& name = "Guest") {
        Send(Msg::RequestID{kProtocolVersion, name, nullptr});
    }

    // The next frame with identifier `id`, skipping others; the reader stands behind it.
    std::optional<Frame> NextOf(Packet id) {
        while (!connection->fromServer.empty()) {
            Frame f;
            f.buffer = BufferRef::Create();
            f.buffer->BeginWriting(false).WriteBytes(connection->fromServer.front());
            f.buffer->EndWriting();
            connection->fromServer.pop_front();
            f.id = static_cast<Packet>(f.buffer->BeginReading(4).ReadByte());
            if (f.id == id) return f;
        }
        return std::nullopt;
    }
    template <typename M>
    std::optional<M> Next() {
        auto f = NextOf(M::id);
        if (!f) return std::nullopt;
        return Msg::ReadMessage<M>(f->reader());
    }

    std::shared_ptr<FakeConnection> connection;
    TcpLobbyServer::Connection* c;
};

// A fresh, empty folder under the test's temporary directory, removed afterwards.
class TempFolder {
  public:
    explicit TempFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string path() const { return path_.generic_string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace VlmNET::testing
