// The game server on its own thread with real sockets on loopback: TCP identification, pings,
// time-outs, relaying bursts, wake-ups from other threads, the UDP path and the status page.
#include <gtest/gtest.h>

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "net/server/frame_batch.h"
#include "net/server/game_server.h"
#include "net/wire/free_ports_test.h"
#include "net/wire/io_service.h"
#include "net/wire/log.h"
#include "net/wire/messages.h"
#include "net/wire/tcp_test_support.h"

namespace VlmNET {
namespace {

using testing::NextPacket;
using testing::ReadId;
using testing::FreeTcpPort;
using testing::FreeUdpPort;
using testing::WaitUntil;

const IPAddress kLoopback = asio::ip::make_address("127.0.0.1");

// Each test gets a fresh fixture. A test changes the server's fields first and then calls
// StartServer, after which the server runs on its own thread. From then on a test reads the player
// or channel tables under server.lock().
class SocketServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server.addresses.listenerInterface = kLoopback;
        server.udpOptions.bindInterface = kLoopback;
        server.worldFile.clear();
    }
    void TearDown() override {
        // gtest runs this after a failed ASSERT too. Some tests have already stopped the server or
        // never got it started, so Stop has to accept a server that is not running.
        server.Stop();
    }
    // A port found free can be taken by another process before Start binds it, so each of the five
    // attempts draws new numbers. Without `udp` the second port stays 0 and the server runs on TCP
    // alone. FAIL leaves only this helper, so the calling test goes on to its next statement.
    void StartServer(bool udp = false) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = FreeTcpPort();
            udpPort_ = udp ? FreeUdpPort() : 0;
            if (server.Start(port_, udpPort_)) return;
        }
        FAIL() << "no free port";
    }
    // A client that has completed the handshake; returns the packets that answered it.
    std::vector<Packet> ConnectClient(TcpProtocol& client) {
        client.name = "Sock";
        client.Connect(IPEndPoint{kLoopback, static_cast<uint16_t>(port_)});
        std::vector<Packet> ids;
        // The loop ends at ResponseConnected, at the first wait that brings nothing, or after
        // eight packets, so a broken handshake gives a short list rather than a hang.
        for (int i = 0; i < 8; ++i) {
            BufferRef b = NextPacket(client);
            if (!b) break;
            const Packet id = ReadId(*b);
            ids.push_back(id);
            if (id == Packet::ResponseID) {
                // ResponseID carries the protocol version first and the player's number second.
                // The number has to be kept in client.id because each forwarded call names its
                // sender, and the server drops a player who names someone else.
                b->reader().ReadInt32();
                client.id = b->reader().ReadInt32();
            }
            if (id == Packet::ResponseConnected) break;
        }
        return ids;
    }

    // Writes channel, password, level, persistence and player limit in wire order, then skips the
    // packets that rebuild the room until the join answer comes. It gives up quietly after 16
    // packets or an empty wait. Notices about members who join later are still to come, which is
    // why tests drain the earlier members afterwards.
    void JoinChannel(TcpProtocol& client, int32_t channelID) {
        auto& join = TcpProtocol::BeginSend(Packet::RequestJoinChannel);
        join.WriteInt32(channelID);
        join.WriteString("");
        join.WriteString("");
        join.WriteBool(false);
        join.WriteUInt16(10);
        client.EndSend();
        for (int i = 0; i < 16; ++i) {
            BufferRef b = NextPacket(client);
            if (!b || ReadId(*b) == Packet::ResponseJoinChannel) return;
        }
    }

    // A hand-driven clock for the tests that give it to the server; outlives the server.
    vlm::ManualClock clock{0, vlm::SystemClock::Instance().UtcTicks()};
    // Declared after the clock because members are destroyed in reverse order, so the server goes
    // first and its pointer to the clock stays valid to the end.
    GameServer server;
    int32_t port_ = 0;
    int32_t udpPort_ = 0;
};

TEST_F(SocketServerTest, LoopbackClientsAreAdministratorsUnlessSwitchedOff) {
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        server.loopbackAdmin = trusted;
        StartServer();
        TcpProtocol client;
        std::vector<Packet> expected{Packet::ResponseID};
        // The administrator notice belongs between the identification answer and
        // ResponseConnected. Comparing the whole list checks its place as well as its presence.
        if (trusted) expected.push_back(Packet::ResponseVerifyAdmin);
        expected.push_back(Packet::ResponseConnected);
        EXPECT_EQ(ConnectClient(client), expected);
        // Both rounds expect 1, so numbering has to begin again when the same server object is
        // stopped and started.
        EXPECT_EQ(client.id, 1);

        client.BeginSend(Packet::RequestPing);
        client.EndSend();
        BufferRef pong = NextPacket(client);
        ASSERT_TRUE(pong);
        EXPECT_EQ(ReadId(*pong), Packet::ResponsePing);
        // The time in the answer comes from the real clock here and cannot be predicted, so it is
        // read only to reach the player count behind it.
        pong->reader().ReadInt64();
        EXPECT_EQ(pong->reader().ReadUInt16(), 1);
        server.Stop();
    }
}

TEST_F(SocketServerTest, SilentSocketIsDroppedAfterTwoSeconds) {
    // With the hand-driven clock the limit depends on AdvanceMilliseconds alone. A slow machine
    // cannot trigger it early, and the test need not wait two real seconds.
    server.clock = &clock;
    StartServer();
    asio::ip::tcp::socket raw(IoService::Context());
    raw.connect({kLoopback, static_cast<uint16_t>(port_)});
    // The connection must be in the player table before the clock moves. If it were accepted after
    // the jump, its silence would be counted from the later time and the limit would not be
    // reached.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard guard(server.lock());
        return server.players().size() == 1;
    }));
    clock.AdvanceMilliseconds(2001);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard guard(server.lock());
        return server.players().empty();
    }));
    uint8_t byte;
    std::error_code e;
    // A blocking read that ends in eof shows that the server closed the stream in order, rather
    // than just forgetting the player.
    asio::read(raw, asio::buffer(&byte, 1), e);
    EXPECT_EQ(e, asio::error::eof);
}

// A raw connection for the hostile cases: it writes what it likes and reads frames itself.
class RawPeer {
  public:
    // Connecting is done in blocking mode, so the peer is connected when the constructor returns.
    // After that the socket is non-blocking, which lets Pull take what is there and come straight
    // back.
    explicit RawPeer(int32_t port) : socket_(IoService::Context()) {
        socket_.connect({kLoopback, static_cast<uint16_t>(port)});
        socket_.non_blocking(true);
    }
    // The socket is switched to blocking for the write, since a non-blocking one could stop with
    // would_block after part of the bytes. The error is dropped on purpose: the server may have
    // closed the connection already, and tests learn that from Closed.
    void Write(std::span<const uint8_t> bytes) {
        std::error_code e;
        socket_.non_blocking(false);
        asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), e);
        socket_.non_blocking(true);
    }
    // A frame header declaring `length` payload bytes, and the first of them.
    void Declare(int32_t length) {
        const auto u = static_cast<uint32_t>(length);
        // The length is little-endian and leaves out its own four bytes. For 1001, which is 0x3E9,
        // the bytes are E9 03 00 00, followed by one payload byte of 0 so that the frame has
        // begun.
        const std::array<uint8_t, 5> header{uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16),
                                            uint8_t(u >> 24), 0};
        Write(header);
    }
    void Identify() {
        BufferRef request = Msg::MakePacket(Msg::RequestID{kProtocolVersion, "Raw", {}});
        Write(request->data());
    }
    // True once a frame with that identifier has come, within 5 s.
    bool Receives(Packet id) {
        return WaitUntil([&] {
            Pull();
            // Each poll walks the inbox again from its start, because frames that did not match
            // stay in it. Five bytes are the least a frame can have: four of length and one
            // identifier. `at` moves past complete frames only, so the subtraction cannot wrap.
            for (size_t at = 0; inbox_.size() - at >= 5;) {
                const uint32_t length = inbox_[at] | inbox_[at + 1] << 8 | inbox_[at + 2] << 16 |
                                        uint32_t(inbox_[at + 3]) << 24;
                // The last frame may have arrived in part. With length 10 it needs 14 bytes from
                // `at`; until they are there the walk stops and the next poll tries again.
                if (inbox_.size() - at - 4 < length) break;
                const bool found = inbox_[at + 4] == static_cast<uint8_t>(id);
                // Moving on before the match is handled makes the erase below take the matching
                // frame as well. Frames ahead of it are lost too, so identifiers have to be waited
                // for in the order they arrive.
                at += 4 + length;
                if (found) {
                    inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<long>(at));
                    return true;
                }
            }
            return false;
        });
    }
    // True once the server has closed the connection, within `timeout`.
    bool Closed(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        // Bytes that come in while waiting for the end are kept in the inbox, so calling this
        // before Receives loses nothing. A timeout of zero serves as a quick probe.
        return WaitUntil([&] { return Pull(); }, timeout);
    }

  private:
    // Takes what has arrived; true at the end of the stream.
    bool Pull() {
        std::array<uint8_t, 4096> chunk;
        for (;;) {
            std::error_code e;
            const size_t n = socket_.read_some(asio::buffer(chunk), e);
            // would_block means that nothing more has arrived for now. Any other error, an orderly
            // end or a reset alike, counts as closed.
            if (e == asio::error::would_block) return false;
            if (e) return true;
            inbox_.insert(inbox_.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
        }
    }

    asio::ip::tcp::socket socket_;
    // Bytes received but not yet consumed. It starts at a frame boundary, since Receives erases
    // whole frames from the front.
    std::vector<uint8_t> inbox_;
};

// Trickling keeps a connection from falling silent, not from meeting its deadlines: the
// handshake's from the accept, a frame's from its first bytes. Unidentified connections are
// also held to small frames and to a few per address.
TEST_F(SocketServerTest, HostileConnectionsMeetTheirDeadlinesAndLimits) {
    server.clock = &clock;
    // The values fit the steps below: 8 trickled seconds pass the 5000 ms handshake limit, 12 pass
    // the 8000 ms frame limit, and frames of 900 and 1001 bytes lie on either side of 1000.
    server.handshakeTimeout = 5000;
    server.partialFrameTimeout = 8000;
    server.maxUnidentifiedFrame = 1000;
    server.maxUnidentifiedPerAddress = 3;
    StartServer();
    auto playerCount = [&] {
        std::lock_guard guard(server.lock());
        return server.players().size();
    };
    // One byte a second, each seen by the server before the clock moves on.
    auto trickle = [&](RawPeer& peer, int seconds) {
        const uint8_t byte = 1;
        for (int i = 0; i < seconds; ++i) {
            if (peer.Closed(std::chrono::milliseconds(0))) return true;
            peer.Write({&byte, 1});
            // The hand-driven clock stands still here, so a receive time equal to it proves that
            // the server has read this second's byte. Without the wait the clock could run ahead
            // of the server, and the connection might be dropped for silence instead of for its
            // deadline.
            WaitUntil([&] {
                if (peer.Closed(std::chrono::milliseconds(0))) return true;
                std::lock_guard guard(server.lock());
                for (const auto& p : server.players())
                    if (p->link.lastReceivedTime == clock.UtcMilliseconds()) return true;
                return false;
            });
            clock.AdvanceMilliseconds(1000);
        }
        return peer.Closed();
    };

    RawPeer unidentified(port_);
    ASSERT_TRUE(WaitUntil([&] { return playerCount() == 1; }));
    // Eight trickled bytes are far from completing 900, and the size is within the limit for
    // unidentified peers. The handshake deadline at 5000 ms therefore comes first, before the
    // frame's own 8000 ms.
    unidentified.Declare(900);
    EXPECT_TRUE(trickle(unidentified, 8)) << "the handshake deadline passed";

    RawPeer player(port_);
    player.Identify();
    ASSERT_TRUE(player.Receives(Packet::ResponseConnected));
    player.Declare(100000);  // an identified player may send large frames, but in time
    EXPECT_TRUE(trickle(player, 12)) << "the frame deadline passed";
    EXPECT_TRUE(WaitUntil([&] { return playerCount() == 0; }));

    RawPeer large(port_);
    // One byte over the limit of 1000. The clock does not move here, so the declared size alone
    // has to close the connection.
    large.Declare(1001);
    EXPECT_TRUE(large.Closed()) << "a large frame before identification";
    // The server forgets it in its next pass; until then it counts against the address.
    EXPECT_TRUE(WaitUntil([&] { return playerCount() == 0; }));

    std::vector<std::unique_ptr<RawPeer>> crowd;
    for (int i = 0; i < 5; ++i) crowd.push_back(std::make_unique<RawPeer>(port_));
    int closed = 0;
    // The clock stands still, so no deadline can close any of these five; the limit per address is
    // the one reason left. Each peer that stays open uses up its full 500 ms.
    for (auto& peer : crowd) closed += peer->Closed(std::chrono::milliseconds(500)) ? 1 : 0;
    EXPECT_EQ(closed, 2) << "three unidentified connections per address";
    EXPECT_EQ(playerCount(), 3u);
    crowd[0]->Identify();  // identifying frees a place
    ASSERT_TRUE(crowd[0]->Receives(Packet::ResponseConnected));
    RawPeer another(port_);
    // One of the three kept connections has identified itself, so two unidentified ones remain and
    // this one makes three again, which is allowed.
    EXPECT_FALSE(another.Closed(std::chrono::milliseconds(500)));
}

TEST_F(SocketServerTest, ABurstInOneWriteIsRelayedWholeAndInOrder) {
    // Far more frames than one read, one pass or the unread-packet bound take at once.
    constexpr int32_t kCalls = 5000;
    StartServer();
    TcpProtocol sender, receiver;
    ConnectClient(sender);
    ConnectClient(receiver);
    JoinChannel(sender, 7);
    JoinChannel(receiver, 7);
    // The sender joined first and is told of the receiver's arrival. Those packets must be gone,
    // or the check at the end would take one of them for an echo.
    while (NextPacket(sender, std::chrono::milliseconds(100))) {
    }

    BufferRef burst = BufferRef::Create();
    // All calls go into one buffer and leave in one send. Each frame has 4 bytes of length, 1 of
    // identifier and 16 of fields, so 5000 of them make 105000 bytes.
    FrameBatch batch(*burst);
    for (int32_t i = 0; i < kCalls; ++i) {
        BinaryWriter& w = batch.Begin(Packet::ForwardToOthers);
        w.WriteInt32(sender.id);
        w.WriteInt32(7);
        // The upper 24 bits hold the object and the low byte the function: 40000 * 256 + 1 =
        // 10240001. A low byte of 0 would announce a function name, so a nonzero one lets the
        // counter follow directly.
        w.WriteUInt32((40000u << 8) | 1);
        w.WriteInt32(i);
        batch.End();
    }
    burst->BeginReading(0);
    sender.SendTcpPacket(burst);

    for (int32_t i = 0; i < kCalls; ++i) {
        BufferRef b = NextPacket(receiver);
        ASSERT_TRUE(b) << "call " << i << " never came";
        ASSERT_EQ(ReadId(*b), Packet::ForwardToOthers);
        BinaryReader& r = b->reader();
        EXPECT_EQ(r.ReadInt32(), sender.id);
        EXPECT_EQ(r.ReadInt32(), 7);
        r.ReadUInt32();
        // ASSERT stops at the first gap or swap, because after one of those the later counters
        // would be off as well.
        ASSERT_EQ(r.ReadInt32(), i) << "relayed out of order";
    }
    EXPECT_FALSE(NextPacket(sender, std::chrono::milliseconds(50))) << "no echo to the sender";
}

// The loop appends small frames to a connection's own output and queues large ones: calls of
// both kinds from two senders reach every member in each sender's order.
TEST_F(SocketServerTest, SmallAndLargeCallsKeepEachSendersOrder) {
    constexpr int32_t kCalls = 400;
    StartServer();
    TcpProtocol first, second, receiver;
    for (TcpProtocol* c : {&first, &second, &receiver}) {
        ConnectClient(*c);
        JoinChannel(*c, 3);
    }
    // The first two clients were told of those who joined after them, and these notices are
    // cleared before the traffic starts. The receiver joined last, so the first packet it is asked
    // for below can be a call.
    for (TcpProtocol* c : {&first, &second}) {
        while (NextPacket(*c, std::chrono::milliseconds(100))) {
        }
    }
    // Payload sizes around the copy limit, a frame spanning several reads, and empty ones.
    const std::vector<int32_t> sizes{0, 17, 4000, 4097, 9000, 60000};
    for (int32_t i = 0; i < kCalls; ++i) {
        for (TcpProtocol* sender : {&first, &second}) {
            auto& w = TcpProtocol::BeginSend(Packet::ForwardToOthers);
            w.WriteInt32(sender->id);
            w.WriteInt32(3);
            w.WriteUInt32((40000u << 8) | 1);
            w.WriteInt32(i);
            // The index walks through the six sizes again and again, so small and large calls
            // alternate within each sender's stream. That comes to about 5.1 MB from each sender.
            w.WriteBytes(std::vector<uint8_t>(static_cast<size_t>(sizes[i % sizes.size()]), 5));
            sender->EndSend();
        }
    }
    int32_t next[2] = {0, 0};
    for (int32_t n = 0; n < 2 * kCalls; ++n) {
        BufferRef b = NextPacket(receiver);
        ASSERT_TRUE(b) << "call " << n << " never came";
        ASSERT_EQ(ReadId(*b), Packet::ForwardToOthers);
        BinaryReader& r = b->reader();
        const int32_t from = r.ReadInt32();
        ASSERT_TRUE(from == first.id || from == second.id);
        EXPECT_EQ(r.ReadInt32(), 3);
        r.ReadUInt32();
        // Each sender has its own counter, so the two streams may interleave freely while each
        // must rise by one. The reference also picks the expected payload size, so it is raised
        // last.
        int32_t& expected = next[from == first.id ? 0 : 1];
        ASSERT_EQ(r.ReadInt32(), expected) << "relayed out of order";
        EXPECT_EQ(b->size(), sizes[expected % sizes.size()]) << "call " << expected;
        ++expected;
    }
}

// A member that stops reading fills its socket, then its backlog, and is dropped with the log
// line; the sender and the rest of the channel carry on.
TEST_F(SocketServerTest, AReceiverThatCannotKeepUpIsDroppedAtItsLimit) {
    std::mutex linesLock;
    std::vector<std::string> lines;
    // The server's thread writes log lines while this thread searches them, hence the mutex. The
    // sink refers to locals of this test, so the old one must be back before they go away. The
    // checks use EXPECT, so a failed one does not skip the restore at the end.
    LogSink oldSink = Log::SetSink([&](LogLevel, std::string_view line) {
        std::lock_guard guard(linesLock);
        lines.emplace_back(line);
    });
    auto logged = [&] {
        std::lock_guard guard(linesLock);
        for (const auto& l : lines)
            if (l.find("bytes were waiting to be sent, the receiver cannot keep up") !=
                std::string::npos)
                return true;
        return false;
    };
    // A call with its 1000-byte payload takes 1017 bytes on the wire, so about 258 of them waiting
    // for one receiver reach this limit, on top of what the socket buffers and the stalled
    // client's transport take in.
    server.connectionOptions.maxSendBacklog = 256 * 1024;
    StartServer();
    TcpProtocol sender, stalled, reader;
    for (TcpProtocol* c : {&sender, &stalled, &reader}) {
        ConnectClient(*c);
        JoinChannel(*c, 4);
    }
    while (NextPacket(sender, std::chrono::milliseconds(100))) {
    }
    // `stalled` never takes its packets, so its transport stops reading after its bound.
    const std::vector<uint8_t> payload(1000, 9);
    int32_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The line can appear at any moment, as buffer sizes differ between systems. The loop
    // therefore runs until it is seen, with 200000 calls or 30 seconds as the way out.
    while (!logged() && sent < 200000 && std::chrono::steady_clock::now() < deadline) {
        for (int k = 0; k < 64; ++k, ++sent) {
            auto& w = TcpProtocol::BeginSend(Packet::ForwardToOthers);
            w.WriteInt32(sender.id);
            w.WriteInt32(4);
            w.WriteUInt32((40000u << 8) | 1);
            w.WriteBytes(payload);
            sender.EndSend();
        }
        // The reader keeps up, so the channel's traffic flows.
        while (NextPacket(reader, std::chrono::milliseconds(0))) {
        }
        // The pause gives the server's thread time to relay the batch before the log is searched
        // again.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(logged()) << sent << " calls sent";
    EXPECT_TRUE(WaitUntil([&] { return server.playerCount() == 2; }))
        << "the stalled receiver is gone, the others stay";
    Log::SetSink(std::move(oldSink));
}

TEST_F(SocketServerTest, AnotherThreadWakesTheWaitingLoop) {
    StartServer();
    TcpProtocol client;
    ConnectClient(client);
    // The sockets are quiet and the loop waits on them; the in-process player's packet comes
    // from this thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto local = std::make_shared<PacketQueue>();
    // Two queues join the in-process player to the server: `local` takes the server's packets and
    // the returned one takes the player's. Pushing into the latter has to wake the loop by itself,
    // since no socket becomes readable.
    std::shared_ptr<PacketQueue> toServer = server.AttachLocalPlayer(local);
    BufferRef request = BufferRef::Create();
    BinaryWriter& w = request->BeginPacket(Packet::RequestID);
    w.WriteInt32(kProtocolVersion);
    w.WriteString("Host");
    w.WriteString("");
    request->EndTcpPacketWithOffset(4);
    toServer->Push(std::move(request));
    BufferRef answer;
    ASSERT_TRUE(WaitUntil([&] { return bool(answer = local->TryPop()); }));
    // The first four bytes are the frame's length, so the identifier is at index 4.
    EXPECT_EQ(static_cast<Packet>(answer->buffer()[4]), Packet::ResponseID);
    answer.Reset();
    local->Clear();
    // Detaching puts a last Disconnect packet into the queue, so the queue is cleared once before
    // and once after.
    server.DetachLocalPlayer();
    local->Clear();
}

TEST_F(SocketServerTest, UdpActivationAndTheSizeRule) {
    StartServer(true);
    TcpProtocol client;
    ConnectClient(client);
    UdpProtocol udp("Client");
    const int32_t clientUdp = FreeUdpPort();
    ASSERT_TRUE(udp.Start(clientUdp, kLoopback));
    const IPEndPoint serverUdp{kLoopback, static_cast<uint16_t>(udpPort_)};

    // The server sends its probe to the port named here, so it must be the one `udp` is already
    // bound to. The answer comes back by TCP and names the server's own UDP port.
    client.BeginSend(Packet::RequestSetUDP).WriteUInt16(static_cast<uint16_t>(clientUdp));
    client.EndSend();
    BufferRef answer = NextPacket(client);
    ASSERT_TRUE(answer);
    EXPECT_EQ(ReadId(*answer), Packet::ResponseSetUDP);
    EXPECT_EQ(answer->reader().ReadUInt16(), udpPort_);

    // Takes exactly one datagram and compares its identifier. A different one is used up and makes
    // the check fail, so the calls must follow the order of arrival.
    auto nextDatagram = [&](Packet expected) {
        BufferRef b;
        std::optional<IPEndPoint> from;
        const bool got = WaitUntil([&] { return udp.ReceivePacket(b, from); });
        if (!got) return false;
        const bool ok = static_cast<Packet>(b->buffer()[4]) == expected;
        b.Reset();
        return ok;
    };
    auto sendDatagram = [&](UdpProtocol& via, Packet id,
                            const std::function<void(BinaryWriter&)>& fill) {
        BufferRef b = BufferRef::Create();
        fill(b->BeginPacket(id));
        b->EndPacket();
        via.Send(b, serverUdp);
    };
    EXPECT_TRUE(nextDatagram(Packet::Empty)) << "the probe after RequestSetUDP";

    // An activation from another address must not take over the player's UDP path.
    UdpProtocol stranger("Stranger");
    ASSERT_TRUE(stranger.Start(FreeUdpPort(), asio::ip::make_address("127.0.0.2")));
    // The stranger gives the player's real number, so the source address is all that sets the two
    // activations apart.
    sendDatagram(stranger, Packet::RequestActivateUDP,
                 [&](BinaryWriter& w) { w.WriteInt32(client.id); });
    sendDatagram(udp, Packet::RequestActivateUDP,
                 [&](BinaryWriter& w) { w.WriteInt32(client.id); });
    EXPECT_TRUE(nextDatagram(Packet::Empty)) << "the answer to the activation";
    // The server's thread sets the flag, so it is polled under the lock. Once this has passed, the
    // player is known to exist and the next block can use GetPlayer without a null check.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard guard(server.lock());
        TcpPlayer* p = server.GetPlayer(client.id);
        return p && p->udpIsUsable;
    }));
    {
        std::lock_guard guard(server.lock());
        EXPECT_EQ(server.GetPlayer(client.id)->udpEndPoint,
                  (IPEndPoint{kLoopback, static_cast<uint16_t>(clientUdp)}));
    }

    auto& join = TcpProtocol::BeginSend(Packet::RequestJoinChannel);
    join.WriteInt32(1);
    join.WriteString("");
    join.WriteString("");
    join.WriteBool(false);
    join.WriteUInt16(10);
    client.EndSend();
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard guard(server.lock());
        return server.ChannelExists(1);
    }));
    // The large case below takes the next TCP packet for its relayed call, so the answers to the
    // join have to be out of the way first.
    while (NextPacket(client, std::chrono::milliseconds(200))) {
    }

    // Small unreliable frames come back by UDP; from 1025 bytes on they take TCP.
    for (const int32_t padding : {16, 1025}) {
        SCOPED_TRACE(padding);
        sendDatagram(udp, Packet::ForwardToAll, [&](BinaryWriter& w) {
            w.WriteInt32(client.id);
            w.WriteInt32(1);
            w.WriteUInt32((40000u << 8) | 1);
            w.WriteBytes(std::vector<uint8_t>(static_cast<size_t>(padding), 0x11));
        });
        // The 1000 merely tells the two test cases apart; it is not the server's bound. With 1025
        // bytes of padding the frame is over 1024, so its copy is awaited on TCP even though it
        // was sent by UDP.
        if (padding < 1000) {
            EXPECT_TRUE(nextDatagram(Packet::ForwardToAll));
        } else {
            BufferRef big = NextPacket(client);
            ASSERT_TRUE(big);
            EXPECT_EQ(ReadId(*big), Packet::ForwardToAll);
            EXPECT_GT(big->dataSize(), 1024);
        }
    }
}

TEST_F(SocketServerTest, AFloodOfDatagramsLeavesThePlayersTheirTurn) {
    // Without its own thread the server moves only when Update is called, which lets the test look
    // at the result of a single pass.
    server.runThread = false;
    server.datagramsPerPass = 8;  // three passes' worth fit any socket buffer
    StartServer(true);
    TcpProtocol sender, receiver;
    {
        // The caller drives the loop: passes run here until the players are in the channel.
        std::atomic<bool> done{false};
        // The helpers below block until the server answers, so another thread has to run the
        // passes meanwhile. It is joined before the test calls Update itself, so two threads are
        // not in the loop at once.
        std::thread driver([&] {
            for (int i = 0; i < 20000 && !done; ++i) {
                server.Update();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        ConnectClient(sender);
        ConnectClient(receiver);
        JoinChannel(sender, 3);
        JoinChannel(receiver, 3);
        while (NextPacket(sender, std::chrono::milliseconds(100))) {
        }
        done = true;
        driver.join();
    }

    auto& call = TcpProtocol::BeginSend(Packet::ForwardToOthers);
    call.WriteInt32(sender.id);
    call.WriteInt32(3);
    call.WriteUInt32((40000u << 8) | 1);
    sender.EndSend();
    // Three passes' worth of pings wait in the server's socket behind the player's call.
    const int kPings = 3 * server.datagramsPerPass;
    asio::ip::udp::socket pinger(IoService::Context(), {kLoopback, 0});
    // Asks for 4 MiB of room, so that answers are not lost on the pinger's side and the counts
    // below reflect what the server sent.
    pinger.set_option(asio::socket_base::receive_buffer_size(1 << 22));
    const asio::ip::udp::endpoint serverUdp(kLoopback, static_cast<uint16_t>(udpPort_));
    BufferRef ping = BufferRef::Create();
    ping->BeginPacket(Packet::RequestPing);
    ping->EndPacket();
    for (int i = 0; i < kPings; ++i) pinger.send_to(asio::buffer(ping->data().data(), ping->dataSize()), serverUdp);
    // Lets the kernel deliver the call and the 24 pings, so that both kinds are waiting when the
    // single pass begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // Counting also empties the socket, so a second call reports just the answers that came after
    // the first.
    auto answers = [&] {
        int n = 0;
        std::array<uint8_t, 64> bytes{};
        asio::ip::udp::endpoint from;
        std::error_code e;
        while (pinger.available(e) > 0 && !e) {
            pinger.receive_from(asio::buffer(bytes), from, 0, e);
            ++n;
        }
        return n;
    };
    server.Update();
    BufferRef relayed = NextPacket(receiver, std::chrono::milliseconds(2000));
    ASSERT_TRUE(relayed) << "the call waited behind the datagrams";
    EXPECT_EQ(ReadId(*relayed), Packet::ForwardToOthers);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int first = answers();
    EXPECT_GT(first, 0);
    // One pass may answer at most 8 of the 24 pings, so at least 16 are left for the later ones.
    EXPECT_LE(first, server.datagramsPerPass);
    // The rest waited in the socket for the passes that follow.
    for (int i = 0; i < 8; ++i) server.Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(answers(), 0);
}

TEST_F(SocketServerTest, WebBrowsersGetTheStatusPage) {
    server.connectionOptions.httpGetSupport = true;
    server.name = "Test Server";
    StartServer();
    TcpProtocol client;
    ConnectClient(client);

    asio::ip::tcp::socket browser(IoService::Context());
    browser.connect({kLoopback, static_cast<uint16_t>(port_)});
    const std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    asio::write(browser, asio::buffer(request));
    std::string page;
    std::error_code e;
    std::array<char, 512> chunk;
    // The end of the page is known by the server closing the connection. The read that reports
    // this brings 0 bytes, so appending before the check adds nothing, and 100 reads bound the
    // loop.
    for (int i = 0; i < 100; ++i) {
        const size_t n = browser.read_some(asio::buffer(chunk), e);
        page.append(chunk.data(), n);
        if (e) break;
    }
    // The browser does not count as a client. The body has 18 + 11 + 7 = 36 bytes, and the header
    // must state that number.
    const std::string body = "Name: Test Server\nClients: 1\n1 Sock\n";
    EXPECT_EQ(page,
              "HTTP/1.1 200 OK\nServer: VlmNET 3\nContent-Length: " + std::to_string(body.size()) +
                  "\nContent-Type: text/plain; charset=utf-8\nConnection: Closed\n\n" + body);
}

TEST_F(SocketServerTest, ListeningCanPauseAndResume) {
    StartServer();
    server.isListening(false);
    EXPECT_FALSE(server.isListening());
    // While paused the reported port is 0, yet the server remembers the number and opens the same
    // one again on resuming.
    EXPECT_EQ(server.tcpPort(), 0);
    asio::ip::tcp::socket probe(IoService::Context());
    std::error_code e;
    probe.connect({kLoopback, static_cast<uint16_t>(port_)}, e);
    EXPECT_TRUE(e) << "nobody listens";
    server.isListening(true);
    EXPECT_EQ(server.tcpPort(), port_);
    TcpProtocol client;
    EXPECT_FALSE(ConnectClient(client).empty());
}

TEST_F(SocketServerTest, StartFailsWhenThePortIsTaken) {
    // Port 0 lets the system pick a number, and this acceptor holds it for the whole test, so
    // Start is sure to meet a port in use.
    asio::ip::tcp::acceptor taken(IoService::Context(), {kLoopback, 0});
    EXPECT_FALSE(server.Start(taken.local_endpoint().port(), 0));
    EXPECT_FALSE(server.isActive());
}

}  // namespace
}  // namespace VlmNET
