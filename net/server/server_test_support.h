// In-process players for the server tests and the fuzz target: a carrier (IConnection) whose
// two queues the test fills and drains on its own thread, and a client built on it that writes
// requests and reads the server's answers frame by frame. Use with a server whose loop the
// test drives (runThread false, Update()).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/server/game_server.h"
#include "net/wire/buffer.h"
#include "net/wire/iconnection.h"

namespace VlmNET::testing {

class FakeConnection : public IConnection {
  public:
    bool isConnected() const override { return connected; }
    bool SendPacket(const BufferRef& buffer) override {
        ++sends;
        // A send may carry several frames; split them so each is seen on its own.
        const uint8_t* bytes = buffer->buffer() + buffer->position();
        const int32_t total = buffer->size();
        if (buffer->PeekInt(buffer->position()) > total - 4) {  // raw bytes (the status page)
            raw.emplace_back(bytes, bytes + total);
            return connected;
        }
        for (int32_t at = 0; total - at > 4;) {
            const int32_t length = buffer->PeekInt(buffer->position() + at);
            if (length < 1 || length > total - at - 4) break;
            fromServer.emplace_back(bytes + at, bytes + at + 4 + length);
            at += 4 + length;
        }
        return connected;
    }
    bool ReceivePacket(BufferRef& buffer) override {
        buffer.Reset();
        if (toServer.empty()) return false;
        buffer = std::move(toServer.front());
        toServer.pop_front();
        return true;
    }
    void OnDisconnect() override { connected = false; }

    bool connected = true;
    int32_t sends = 0;
    std::deque<BufferRef> toServer;               // each positioned at its identifier
    std::deque<std::vector<uint8_t>> fromServer;  // whole frames, length field included
    std::vector<std::vector<uint8_t>> raw;
};

// One frame from the server, with a reader standing behind its identifier.
struct Frame {
    Packet id = Packet::Empty;
    BufferRef buffer;
    BinaryReader& reader() { return buffer->reader(); }
};

class FakeClient {
  public:
    explicit FakeClient(GameServer& server)
        : connection(std::make_shared<FakeConnection>()),
          player(server.AddConnection(connection)) {}

    // Queues a frame for the server: `write` fills the payload.
    void Send(Packet id, const std::function<void(BinaryWriter&)>& write = {}) {
        SendRaw(static_cast<uint8_t>(id), write);
    }
    void SendRaw(uint8_t id, const std::function<void(BinaryWriter&)>& write = {}) {
        BufferRef b = BufferRef::Create();
        BinaryWriter& w = b->BeginPacket(id);
        if (write) write(w);
        b->EndTcpPacketWithOffset(4);
        connection->toServer.push_back(std::move(b));
    }
    void SendBytes(const std::vector<uint8_t>& frameWithoutLength) {
        BufferRef b = BufferRef::Create();
        BinaryWriter& w = b->BeginWriting(false);
        w.WriteInt32(static_cast<int32_t>(frameWithoutLength.size()));
        w.WriteBytes(frameWithoutLength);
        b->EndWriting();
        b->BeginReading(4);
        connection->toServer.push_back(std::move(b));
    }
    void Identify(const std::string& name = "Guest") {
        Send(Packet::RequestID, [&](BinaryWriter& w) {
            w.WriteInt32(kProtocolVersion);
            w.WriteString(name);
            w.WriteString("");
        });
    }

    // The next frame from the server, or none.
    std::optional<Frame> Next() {
        if (connection->fromServer.empty()) return std::nullopt;
        std::vector<uint8_t> bytes = std::move(connection->fromServer.front());
        connection->fromServer.pop_front();
        Frame f;
        f.buffer = BufferRef::Create();
        f.buffer->BeginWriting(false).WriteBytes(bytes);
        f.buffer->EndWriting();
        f.id = static_cast<Packet>(f.buffer->BeginReading(4).ReadByte());
        return f;
    }
    // Identifiers of every frame received so far, emptying the inbox.
    std::vector<Packet> Drain() {
        std::vector<Packet> ids;
        while (auto f = Next()) ids.push_back(f->id);
        return ids;
    }
    // The next frame with identifier `id`, skipping others.
    std::optional<Frame> NextOf(Packet id) {
        while (auto f = Next())
            if (f->id == id) return f;
        return std::nullopt;
    }

    std::shared_ptr<FakeConnection> connection;
    TcpPlayer* player;
};

}  // namespace VlmNET::testing
