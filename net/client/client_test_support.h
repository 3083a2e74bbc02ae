// Test doubles for the client: a scripted server reached through a custom connection (no
// sockets, fully deterministic), a hand-driven clock, and frame builders.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "net/client/game_client.h"
#include "net/wire/messages.h"

namespace VlmNET::testing {

// A finished frame of `id` whose payload `body` writes, positioned at the identifier.
inline BufferRef Frame(Packet id, const std::function<void(BinaryWriter&)>& body = {}) {
    BufferRef b = BufferRef::Create();
    BinaryWriter& w = b->BeginPacket(id);
    if (body) body(w);
    b->EndTcpPacketWithOffset(4);
    return b;
}

template <typename M>
BufferRef Frame(const M& message) {
    return Frame(Msg::PacketOf(message),
                 [&](BinaryWriter& w) { Msg::WriteMessage(w, message); });
}

// The server side of a custom connection: what the client sent, and what it will receive.
class ScriptedConnection : public IConnection {
  public:
    bool connected = true;
    std::deque<BufferRef> inbox;   // to the client, oldest first
    std::vector<BufferRef> sent;   // from the client, each at its identifier

    bool isConnected() const override { return connected; }
    bool SendPacket(const BufferRef& buffer) override {
        BufferRef copy = BufferRef::Create();
        copy->BeginWriting(false).WriteBytes(
            {buffer->buffer() + buffer->position(), static_cast<size_t>(buffer->size())});
        copy->BeginReading(4);
        sent.push_back(std::move(copy));
        return connected;
    }
    bool ReceivePacket(BufferRef& buffer) override {
        if (inbox.empty()) return false;
        buffer = std::move(inbox.front());
        inbox.pop_front();
        return true;
    }
    void OnDisconnect() override { connected = false; }

    void Queue(BufferRef frame) { inbox.push_back(std::move(frame)); }
    template <typename M>
    void Queue(const M& message) {
        Queue(Frame(message));
    }

    static Packet IdOf(const Buffer& frame) { return static_cast<Packet>(frame.buffer()[4]); }

    // Identifiers of everything sent so far, then forgets it.
    std::vector<Packet> TakeSentIds() {
        std::vector<Packet> ids;
        for (auto& b : sent) ids.push_back(IdOf(*b));
        sent.clear();
        return ids;
    }
    // The last sent packet of `id` with its reader after the identifier; null when none.
    BufferRef Last(Packet id) {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (IdOf(**it) == id) {
                BufferRef b = *it;
                b->BeginReading(5);
                return b;
            }
        }
        return {};
    }
};

inline Msg::ResponseID Welcome(int32_t playerID, int64_t serverTime = 0, int64_t start = 0) {
    return {kProtocolVersion, playerID, serverTime, start};
}

// A client whose connection is scripted, and a handshake helper.
class ScriptedClientTest : public ::testing::Test {
  protected:
    vlm::ManualClock clock;
    GameClient client;
    std::shared_ptr<ScriptedConnection> server = std::make_shared<ScriptedConnection>();

    void SetUp() override {
        client.clock = &clock;
        client.custom(server);
        client.stage(TcpProtocol::Stage::Verifying);
    }

    // Completes the handshake as player `id` and runs the server's greeting.
    void Connect(int32_t id = 7) {
        server->Queue(Welcome(id, clock.UtcMilliseconds() + 500, clock.UtcMilliseconds() - 60000));
        server->Queue(Msg::ResponseConnected{});
        client.ProcessPackets();
        server->sent.clear();
    }
};

}  // namespace VlmNET::testing
