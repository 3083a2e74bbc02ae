// The client's two real carriers against scripted peers: the in-process link to a local
// server, and TCP plus UDP over loopback with the UDP activation sequence.
#include <gtest/gtest.h>

#include <asio/ip/udp.hpp>

#include "net/client/client_test_support.h"
#include "net/client/game_client.h"
#include "net/wire/io_service.h"
#include "net/wire/tcp_test_support.h"

namespace VlmNET::testing {
namespace {

// Tests GameClient by playing its server by hand, one packet at a time. For the in-process link,
// FakeLocalServer joins its own TcpProtocol to the client's queues; for sockets, the
// ClientSocketTest fixture accepts a loopback connection, completes the identification and keeps a
// separate UdpProtocol as the server's UDP side. The client handles incoming packets only when
// ProcessPackets runs, so the tests call it directly or through a wait loop before checking
// results. Packets from the client are read in order, and each test has to consume the earlier
// ones before it can check a later one.
const IPAddress kLoopback = asio::ip::make_address("127.0.0.1");

// The server half of an in-process link, scripted by the test.
class FakeLocalServer : public LocalServer {
  public:
    TcpProtocol peer;
    bool attached = false;

    // Crosses the queues: what either side sends lands in the other's receive queue. Only the peer
    // is set to Connected here; the client still has to pass its handshake.
    void AttachLocalClient(TcpProtocol& connection) override {
        peer.sendQueue = connection.sharedReceiveQueue();
        connection.sendQueue = peer.sharedReceiveQueue();
        peer.stage = TcpProtocol::Stage::Connected;
        attached = true;
    }
    // Drops the peer's way to the client; the client's own send queue is not touched here.
    void DetachLocalClient() override {
        peer.sendQueue.reset();
        attached = false;
    }
    // Needs a preceding attach, which gives the peer its send queue.
    template <typename M>
    void Send(const M& message) {
        peer.SendTcpPacket(Msg::MakePacket(message));
    }
};

// Walks through one whole in-process session. Everything runs on the test's thread, so results can
// be checked right after each call without waiting.
TEST(ClientLocalLinkTest, AttachesHandshakesAndDetaches) {
    FakeLocalServer server;
    GameClient client;
    client.playerName("Ann");
    client.Connect(&server);
    EXPECT_TRUE(server.attached);
    EXPECT_TRUE(client.isConnected());  // from the moment of attaching
    EXPECT_EQ(client.stage(), TcpProtocol::Stage::Verifying);
    EXPECT_FALSE(client.StartUDP(0));

    BufferRef request;
    // Connect has already queued the request, so it can be read before the client runs a frame.
    ASSERT_TRUE(server.peer.ReceivePacket(request));
    BinaryReader& r = request->reader();
    EXPECT_EQ(static_cast<Packet>(r.ReadByte()), Packet::RequestID);
    EXPECT_EQ(r.ReadInt32(), kProtocolVersion);
    EXPECT_EQ(r.ReadString(), "Ann");
    EXPECT_EQ(r.ReadString(), "");  // no data tree

    server.Send(Welcome(4, 1000, 0));
    server.Send(Msg::ResponseConnected{});
    bool connected = false;
    // Adding the listener after the answers were sent is early enough, because they stay queued
    // until ProcessPackets.
    client.onConnect.Add([&](bool ok, const std::string&) { connected = ok; });
    client.ProcessPackets();
    EXPECT_TRUE(connected);
    EXPECT_EQ(client.playerID(), 4);
    EXPECT_EQ(client.ping(), 0);
    BufferRef extra;
    EXPECT_FALSE(server.peer.ReceivePacket(extra));  // no pings over the in-process link

    int disconnects = 0;
    client.onDisconnect.Add([&] { ++disconnects; });
    client.Disconnect();  // a local link tears down at once
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(server.attached);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.localServer(), nullptr);
}

// Port 0 lets the system pick an unused port. The probe socket closes on return, so the caller can
// bind that number itself.
uint16_t FreeUdpPort() {
    asio::ip::udp::socket probe(IoService::Context(), {kLoopback, 0});
    return probe.local_endpoint().port();
}

// A frame whose payload `body` writes, as a datagram from `from` to `to`.
void SendDatagram(UdpProtocol& from, const IPEndPoint& to, BufferRef frame) {
    frame->BeginReading(0);
    from.Send(frame, to);
}

class ClientSocketTest : public ::testing::Test {
  protected:
    // UDP starts before Connect so that the client can announce its port during the handshake. The
    // request is taken off the connection before the answer goes out, and setup ends once the
    // client has taken id 11. That leaves the announcement as the next packet other than a ping.
    void SetUp() override {
        client.udpOptions.bindInterface = kLoopback;
        ASSERT_TRUE(serverUdp.Start(FreeUdpPort(), kLoopback));
        ASSERT_TRUE(client.StartUDP(FreeUdpPort()));

        client.Connect(listener.endpoint());
        server = listener.AcceptProtocol();
        ASSERT_NE(server, nullptr);
        const BufferRef request = NextPacket(*server);
        ASSERT_TRUE(request);
        ASSERT_EQ(ReadId(*request), Packet::RequestID);
        server->SendTcpPacket(
            Msg::MakePacket(Welcome(11, vlm::SystemClock::Instance().UtcMilliseconds(), 0)));
        ASSERT_TRUE(Pump([&] { return client.playerID() == 11; }));
    }

    // Runs the client's frames until `done` holds, at most a few seconds.
    template <typename Pred>
    bool Pump(Pred done) {
        return WaitUntil([&] {
            // Runs before the check, so the condition sees the effects of the current frame.
            client.ProcessPackets();
            return done();
        });
    }
    // The next TCP packet from the client other than a ping.
    Packet NextFromClient() {
        // Pings may come in between, so up to ten packets are examined. Empty means that no packet
        // came or that all ten were pings.
        for (int i = 0; i < 10; ++i) {
            const BufferRef b = NextPacket(*server);
            if (!b) return Packet::Empty;
            const Packet id = ReadId(*b);
            if (id != Packet::RequestPing) return id;
        }
        return Packet::Empty;
    }
    // The next datagram the server's UDP received.
    std::optional<std::pair<Packet, IPEndPoint>> NextDatagram() {
        BufferRef b;
        std::optional<IPEndPoint> source;
        // Gives nullopt if nothing arrives before the wait ends. Only the identifier is read from
        // the datagram; its remaining payload is discarded.
        if (!WaitUntil([&] { return serverUdp.ReceivePacket(b, source); })) return std::nullopt;
        return std::make_pair(static_cast<Packet>(b->reader().ReadByte()), *source);
    }
    IPEndPoint clientUdp() const {
        return {kLoopback, static_cast<uint16_t>(client.listeningPort())};
    }
    IPEndPoint serverUdpEndPoint() const {
        return {kLoopback, static_cast<uint16_t>(serverUdp.listeningPort())};
    }

    Listener listener;
    UdpProtocol serverUdp{"Test Server"};
    GameClient client;
    // Set by SetUp from the accepted connection. Members are destroyed in reverse order, so this
    // end goes before the client.
    std::unique_ptr<TcpProtocol> server;
};

// Follows the same unreliable send through three states: UDP announced but unanswered, UDP usable,
// and UDP turned off by the server. The route is proven by which socket receives the packet.
TEST_F(ClientSocketTest, UnreliableSendsUseUdpOnceTheServerAnswered) {
    EXPECT_EQ(client.tcpEndPoint(), listener.endpoint());
    ASSERT_EQ(NextFromClient(), Packet::RequestSetUDP);  // announced at the handshake

    // The message carries only a port; the client combines it with the server's address, as the
    // endpoint check below shows.
    server->SendTcpPacket(Msg::MakePacket(Msg::ResponseSetUDP{serverUdpEndPoint().port}));
    ASSERT_TRUE(Pump([&] { return client.serverUdpEndPoint().has_value(); }));
    EXPECT_EQ(*client.serverUdpEndPoint(), serverUdpEndPoint());
    const auto activation = NextDatagram();
    ASSERT_TRUE(activation);
    EXPECT_EQ(activation->first, Packet::RequestActivateUDP);

    // Before the server's answer unreliable sends go by TCP.
    client.BeginSend(Packet::ForwardToOthers).WriteInt32(11);
    // The false asks for unreliable delivery, which permits UDP but does not demand it.
    client.EndSend(5, false);
    EXPECT_EQ(NextFromClient(), Packet::ForwardToOthers);

    // A stranger's datagram neither counts as the answer nor reaches the handlers.
    UdpProtocol stranger;
    ASSERT_TRUE(stranger.Start(FreeUdpPort(), kLoopback));
    int chats = 0;
    client.onChat.Add([&](Player*, const std::string&, bool) { ++chats; });
    // The chat is well formed and names the client's own id 11, so only its source address can
    // disqualify it.
    SendDatagram(stranger, clientUdp(), Frame(Msg::ResponseSendChat{11, "spoof", false}));
    // An empty packet from the announced endpoint is enough of an answer to make UDP usable.
    serverUdp.SendEmptyPacket(clientUdp());
    ASSERT_TRUE(Pump([&] { return client.udpIsUsable(); }));
    EXPECT_EQ(chats, 0);

    client.BeginSend(Packet::ForwardToOthers).WriteInt32(11);
    client.EndSend(5, false);
    const auto quick = NextDatagram();
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->first, Packet::ForwardToOthers);
    EXPECT_EQ(quick->second, clientUdp());

    // The server turning its UDP off sends everything by TCP again.
    server->SendTcpPacket(Msg::MakePacket(Msg::ResponseSetUDP{0}));
    ASSERT_TRUE(Pump([&] { return !client.serverUdpEndPoint().has_value(); }));
    client.BeginSend(Packet::ForwardToOthers).WriteInt32(11);
    client.EndSend(5, false);
    EXPECT_EQ(NextFromClient(), Packet::ForwardToOthers);

    client.StopUDP();
    // Stopping UDP is also announced to the server, over TCP.
    EXPECT_EQ(NextFromClient(), Packet::RequestSetUDP);
    EXPECT_EQ(client.listeningPort(), 0);
    EXPECT_FALSE(client.udpIsUsable());
}

TEST_F(ClientSocketTest, UdpPingAnswersGoToTheCallback) {
    // Without a callback the request is still sent. Its datagram is consumed below, so the later
    // wait sees the second ping.
    client.Ping(serverUdpEndPoint(), nullptr);
    std::optional<IPEndPoint> answeredBy;
    const auto request = NextDatagram();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->first, Packet::RequestPing);

    // No ResponseSetUDP was sent in this test, so pinging an endpoint works without the activation
    // sequence.
    client.Ping(serverUdpEndPoint(), [&](const std::optional<IPEndPoint>& from, int32_t rtt) {
        answeredBy = from;
        EXPECT_GE(rtt, 0);
    });
    ASSERT_TRUE(NextDatagram());
    // Taken before the answer arrives, to show that the answer leaves it unchanged.
    const int32_t tcpPing = client.ping();
    SendDatagram(serverUdp, clientUdp(), Frame(Msg::ResponsePing{0, 1}));
    ASSERT_TRUE(Pump([&] { return answeredBy.has_value(); }));
    EXPECT_EQ(*answeredBy, serverUdpEndPoint());
    EXPECT_EQ(client.ping(), tcpPing);  // a UDP answer is not the TCP round trip
}

TEST_F(ClientSocketTest, ALostConnectionEndsInOnDisconnect) {
    int disconnects = 0;
    client.onDisconnect.Add([&] { ++disconnects; });
    // The server's end closes, and the client finds out while processing packets, without a
    // Disconnect call of its own.
    server->Close(false);
    ASSERT_TRUE(Pump([&] { return disconnects == 1; }));
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.listeningPort(), 0);  // UDP stops with the connection
}

TEST(ClientConnectTest, RefusedConnectionReportsAnError) {
    GameClient client;
    std::vector<std::string> events;
    client.onError.Add([&](const std::string&) { events.push_back("error"); });
    client.onConnect.Add([&](bool ok, const std::string& text) {
        events.push_back(ok ? "connected" : "failed");
        EXPECT_FALSE(text.empty());
    });
    const ClosedPort closed;
    client.Connect(closed.endpoint());
    // The wait ends with the first frame that leaves any event, so the comparison below also
    // requires both events to have been raised by then, the error first.
    ASSERT_TRUE(WaitUntil([&] {
        client.ProcessPackets();
        return !events.empty();
    }));
    EXPECT_EQ(events, (std::vector<std::string>{"error", "failed"}));
    EXPECT_FALSE(client.isConnected());
}

}  // namespace
}  // namespace VlmNET::testing
