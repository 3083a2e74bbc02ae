#include "net/wire/tcp_protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "net/wire/log_capture_test.h"
#include "net/wire/messages.h"
#include "net/wire/tcp_test_support.h"

namespace VlmNET {
namespace {

using namespace VlmNET::testing;
using namespace std::chrono_literals;

void SendResponseID(TcpProtocol& server, int32_t version) {
    server.SendTcpPacket(Msg::MakePacket(Msg::ResponseID{version, server.id, 1, 2}));
}

// Every packet left in the queue, as identifier and (for Error) text.
std::vector<std::string> Drain(TcpProtocol& p) {
    std::vector<std::string> out;
    BufferRef b;
    while (p.ReceivePacket(b)) {
        const Packet id = ReadId(*b);
        std::string line(PacketName(id));
        if (id == Packet::Error) line += ": " + b->reader().ReadString();
        out.push_back(line);
    }
    return out;
}

// Packets up to and including the Disconnect notice (bounded in time).
std::vector<std::string> DrainUntilDisconnect(TcpProtocol& p) {
    std::vector<std::string> out;
    // The predicate collects as it polls, so packets spread over several polls are kept in order.
    // A packet behind the notice in the same drain keeps the wait going until it times out; the
    // list is returned even then, and the caller's comparison shows what came instead.
    WaitUntil([&] {
        for (const std::string& line : Drain(p)) out.push_back(line);
        return !out.empty() && out.back() == "Disconnect";
    });
    return out;
}

class TcpLoopback : public ::testing::Test {
  protected:
    // Connects `client`, runs the server side of the handshake and checks the result.
    std::unique_ptr<TcpProtocol> Handshake(TcpProtocol& client) {
        client.Connect(listener.endpoint());
        auto server = listener.AcceptProtocol();
        if (!server) return nullptr;
        BufferRef request = NextPacket(*server);
        if (!request) return nullptr;
        request->BeginReading();
        if (!server->VerifyRequestID(request->reader())) return nullptr;
        server->AssignID(ids);
        SendResponseID(*server, kProtocolVersion);
        BufferRef answer = NextPacket(client);
        if (!answer) return nullptr;
        const Packet id = ReadId(*answer);
        if (!client.VerifyResponseID(id, answer->reader())) return nullptr;
        return server;
    }

    Listener listener;
    PlayerIdCounter ids;
};

TEST_F(TcpLoopback, HandshakeThenFramesInOrderBothWays) {
    TcpProtocol client;
    client.name = "Alice";
    client.Set("chScore", Value(int32_t{12}));
    auto server = Handshake(client);
    ASSERT_TRUE(server);
    EXPECT_TRUE(client.isConnected());
    EXPECT_TRUE(server->isConnected());
    EXPECT_EQ(server->name, "Alice");
    EXPECT_EQ(server->Get<int32_t>("chScore", 0), 12);
    EXPECT_NE(server->id, 0);
    EXPECT_EQ(client.id, server->id);
    EXPECT_EQ(server->address().rfind("127.0.0.1:", 0), 0u);

    // Many packets of mixed sizes, sent back to back so most wait behind a send in flight.
    constexpr int kCount = 300;
    for (int i = 0; i < kCount; ++i) {
        BufferRef b = BufferRef::Create();
        BinaryWriter& w = b->BeginPacket(Packet::UserPacket);
        w.WriteInt32(i);
        w.WriteBytes(std::vector<uint8_t>(static_cast<size_t>((i * 7919) % 40000), 0xAB));
        b->EndPacket();
        client.SendTcpPacket(b);
        server->SendTcpPacket(b);
    }
    for (TcpProtocol* receiver : {server.get(), &client}) {
        for (int i = 0; i < kCount; ++i) {
            BufferRef b = NextPacket(*receiver);
            ASSERT_TRUE(b) << i;
            ASSERT_EQ(ReadId(*b), Packet::UserPacket);
            ASSERT_EQ(b->reader().ReadInt32(), i);
            ASSERT_EQ(b->size(), (i * 7919) % 40000);
        }
    }
}

TEST_F(TcpLoopback, PeerCloseKeepsEarlierDataThenOneDisconnect) {
    TcpProtocol client;
    auto server = Handshake(client);
    ASSERT_TRUE(server);
    std::atomic<int> closes = 0;
    client.onClose = [&](TcpProtocol&) { ++closes; };
    for (const char* text : {"one", "two", "three"}) {
        server->SendTcpPacket(Msg::MakePacket(Msg::ServerLog{text}));
    }
    ASSERT_TRUE(WaitUntil([&] { return server->outgoingQueueSize() == 0; }));
    server->Close(false);

    ASSERT_TRUE(WaitUntil([&] { return closes == 1; }));
    EXPECT_EQ(Drain(client),
              (std::vector<std::string>{"ServerLog", "ServerLog", "ServerLog", "Disconnect"}));
    EXPECT_EQ(client.id, 0);
}

TEST_F(TcpLoopback, LocalDisconnectLeavesOnlyTheNotice) {
    TcpProtocol client;
    auto server = Handshake(client);
    ASSERT_TRUE(server);
    server->SendTcpPacket(Msg::MakePacket(Msg::ServerLog{"unread"}));
    ASSERT_TRUE(WaitUntil([&] { return client.receiveQueue().count() == 1; }));
    client.Disconnect(false);
    EXPECT_EQ(Drain(client), std::vector<std::string>{"Disconnect"});
    EXPECT_FALSE(client.isSocketConnected());
}

TEST_F(TcpLoopback, HandshakeRefusals) {
    struct Case {
        const char* name;
        std::function<void(TcpProtocol&)> answer;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"version 0", [](TcpProtocol& s) { SendResponseID(s, 0); },
         "Error: Version mismatch! Server is running a different protocol version!"},
        {"other version", [](TcpProtocol& s) { SendResponseID(s, 7); },
         "Error: Version mismatch! Server is running a different protocol version!"},
        {"error packet",
         [](TcpProtocol& s) { s.SendTcpPacket(Msg::MakePacket(Msg::Error{"Banned"})); },
         "Error: Expected a response ID, got Error: Banned"},
        {"other packet",
         [](TcpProtocol& s) { s.SendTcpPacket(Msg::MakePacket(Msg::ServerLog{"hi"})); },
         "Error: Expected a response ID, got ServerLog"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TcpProtocol client;
        client.Connect(listener.endpoint());
        auto server = listener.AcceptProtocol();
        ASSERT_TRUE(server);
        ASSERT_TRUE(NextPacket(*server));  // RequestID
        c.answer(*server);
        BufferRef answer = NextPacket(client);
        ASSERT_TRUE(answer);
        const Packet id = ReadId(*answer);
        EXPECT_FALSE(client.VerifyResponseID(id, answer->reader()));
        EXPECT_EQ(client.id, 0);
        EXPECT_EQ(client.stage, TcpProtocol::Stage::NotConnected);
        EXPECT_EQ(Drain(client), std::vector<std::string>{c.error});
    }
}

TEST_F(TcpLoopback, RequestIdCarriesVersionNameAndEmptyTree) {
    TcpProtocol client;  // no name set: "Guest"
    client.name.clear();
    client.Connect(listener.endpoint());
    // Accepts a plain socket instead of a TcpProtocol, so the bytes are compared exactly as they
    // travel.
    auto socket = listener.Accept();
    ASSERT_TRUE(socket);
    std::vector<uint8_t> bytes(15);
    asio::read(*socket, asio::buffer(bytes));
    // The length 12 is little-endian and excludes its own four bytes: 1 for the identifier, 4 for
    // the version, 1 for the name length, 5 for "Guest" and 1 for the empty tree. The frame is
    // thus 16 bytes, 15 read here and the last one below.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{12, 0, 0, 0, 8, 0x24, 0x12, 0xF6, 0x10, 5, 'G', 'u', 'e',
                                           's', 't'}));
    std::vector<uint8_t> tree(1);
    asio::read(*socket, asio::buffer(tree));
    EXPECT_EQ(tree[0], 0);  // the absent tree: an empty name
}

TEST_F(TcpLoopback, FallbackAfterRefusedFirstAddress) {
    TcpProtocol client;
    // A loopback internal address shares no subnet with this machine's address, so the
    // external one is tried first and the internal one is the fallback.
    const ClosedPort closed;
    const IPEndPoint refused = closed;
    client.Connect(refused, listener.endpoint());
    auto server = listener.AcceptProtocol();
    ASSERT_TRUE(server);
    EXPECT_TRUE(NextPacket(*server));
    EXPECT_EQ(client.stage, TcpProtocol::Stage::Verifying);
}

TEST_F(TcpLoopback, InternalAddressFirstOnlyOnTheSameSubnet) {
    Listener internal;
    struct Case {
        const char* localAddress;
        bool internalFirst;
    };
    for (const Case c : {Case{"127.0.0.9", true}, Case{"10.1.2.3", false}}) {
        SCOPED_TRACE(c.localAddress);
        TcpProtocol client;
        client.options.localAddress = asio::ip::make_address(c.localAddress);
        client.Connect(listener.endpoint(), internal.endpoint());
        Listener& first = c.internalFirst ? internal : listener;
        Listener& other = c.internalFirst ? listener : internal;
        EXPECT_TRUE(first.Accept());
        EXPECT_FALSE(other.Accept(50ms));
    }
}

TEST_F(TcpLoopback, BothAddressesRefusedReportsTheSystemMessage) {
    TcpProtocol client;
    std::atomic<int> closes = 0;
    std::atomic<bool> tryingInOnClose = true;
    // Callers read the state from onClose: by then the attempt is over.
    client.onClose = [&](TcpProtocol& self) {
        tryingInOnClose = self.isTryingToConnect();
        ++closes;
    };
    const ClosedPort first, second;
    client.Connect(first, second);
    BufferRef error = NextPacket(client);
    ASSERT_TRUE(error);
    ASSERT_EQ(ReadId(*error), Packet::Error);
    EXPECT_EQ(error->reader().ReadString(),
              std::error_code(ECONNREFUSED, std::system_category()).message());
    ASSERT_TRUE(WaitUntil([&] { return closes == 1; }));
    EXPECT_EQ(client.stage, TcpProtocol::Stage::NotConnected);
    EXPECT_FALSE(tryingInOnClose);
    EXPECT_FALSE(client.isTryingToConnect());
    EXPECT_TRUE(Drain(client).empty());
}

TEST_F(TcpLoopback, SilentAddressTimesOutToFallbackOrUnableToConnect) {
    BlackHole hole;
    {
        TcpProtocol client;
        client.options.connectTimeoutMs = 200;
        client.Connect(hole.endpoint(), listener.endpoint());
        auto server = listener.AcceptProtocol();
        ASSERT_TRUE(server);
        EXPECT_TRUE(NextPacket(*server));  // RequestID over the fallback
    }
    {
        TcpProtocol client;
        client.options.connectTimeoutMs = 200;
        std::atomic<int> closes = 0;
        client.onClose = [&](TcpProtocol&) { ++closes; };
        client.Connect(hole.endpoint());
        EXPECT_TRUE(client.isTryingToConnect());
        ASSERT_TRUE(WaitUntil([&] { return closes == 1; }));
        EXPECT_EQ(Drain(client), std::vector<std::string>{"Error: Unable to connect"});
        EXPECT_FALSE(client.isTryingToConnect());
    }
}

TEST_F(TcpLoopback, DisconnectAbandonsTheAttemptSilently) {
    BlackHole hole;
    TcpProtocol client;
    client.options.connectTimeoutMs = 100;
    std::atomic<int> closes = 0;
    client.onClose = [&](TcpProtocol&) { ++closes; };
    client.Connect(hole.endpoint(), listener.endpoint());
    client.Disconnect(false);
    EXPECT_FALSE(client.isTryingToConnect());
    EXPECT_EQ(closes, 1);
    // Neither the watchdog nor the fallback wakes up after the attempt was abandoned.
    EXPECT_FALSE(listener.Accept(300ms));
    EXPECT_TRUE(Drain(client).empty());
    EXPECT_EQ(closes, 1);
}

// Raw bytes from a plain socket into a server-side connection.
class RawPeer : public TcpLoopback {
  protected:
    void SetUp() override {
        TcpLoopback::SetUp();
        raw = std::make_unique<asio::ip::tcp::socket>(IoService::Context());
        raw->connect({listener.endpoint().address, listener.endpoint().port});
        server = listener.AcceptProtocol(serverOptions);
        ASSERT_TRUE(server);
    }
    void Write(const std::vector<uint8_t>& bytes) { asio::write(*raw, asio::buffer(bytes)); }

    // The accepted connection's settings; a fixture below changes them before SetUp.
    TcpProtocol::Options serverOptions;
    std::unique_ptr<asio::ip::tcp::socket> raw;
    std::unique_ptr<TcpProtocol> server;
};

// The server side answers plain HTTP requests.
class HttpRawPeer : public RawPeer {
  protected:
    HttpRawPeer() { serverOptions.httpGetSupport = true; }
};

// The server side sheds a receiver that falls 256 KB behind.
class SmallBacklogRawPeer : public RawPeer {
  protected:
    SmallBacklogRawPeer() { serverOptions.maxSendBacklog = 256 * 1024; }
};

TEST_F(RawPeer, MalformedLengthsDisconnect) {
    // Length 5 covers the identifier 0x80 and four payload bytes. The second write declares 1 +
    // 2^24 bytes; it must close the connection without losing the good frame queued before it.
    Write({0x05, 0x00, 0x00, 0x00, 0x80, 'a', 'b', 'c', 'd'});  // a good frame first
    Write({0x01, 0x00, 0x00, 0x01, 0x80, 0x00});                // 16,777,217
    EXPECT_EQ(DrainUntilDisconnect(*server),
              (std::vector<std::string>{"UserPacket", "Disconnect"}));
}

TEST_F(RawPeer, NegativeLengthDisconnects) {
    // Four 0xFF bytes read as a signed 32-bit length give -1.
    Write({0xFF, 0xFF, 0xFF, 0xFF, 0x01});
    EXPECT_EQ(DrainUntilDisconnect(*server), std::vector<std::string>{"Disconnect"});
}

TEST_F(RawPeer, PlainHttpIsDroppedUnlessSupported) {
    // Taken as a little-endian length, "GET " would be 0x20544547, or 542,393,671, far above the
    // length refused in the malformed test. Without HTTP support the request therefore ends like
    // any bad frame.
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    Write({request.begin(), request.end()});
    EXPECT_EQ(DrainUntilDisconnect(*server), std::vector<std::string>{"Disconnect"});
}

TEST_F(HttpRawPeer, PlainHttpAfterTheHandshakeDisconnects) {
    server->stage = TcpProtocol::Stage::Connected;
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    Write({request.begin(), request.end()});
    EXPECT_EQ(DrainUntilDisconnect(*server), std::vector<std::string>{"Disconnect"});
}

TEST_F(HttpRawPeer, PlainHttpBecomesOneRequestPacket) {
    const std::string request = "GET /status HTTP/1.1\r\n\r\n";
    Write({request.begin(), request.end()});
    BufferRef b = NextPacket(*server);
    ASSERT_TRUE(b);
    EXPECT_EQ(ReadId(*b), Packet::RequestHTTPGet);
    EXPECT_EQ(b->reader().ReadString(), request);
    EXPECT_EQ(server->stage, TcpProtocol::Stage::WebBrowser);
}

TEST_F(RawPeer, UnreadPacketsStopTheSocketReadsUntilTheOwnerCatchesUp) {
    constexpr int32_t kFrames = 6000;
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < kFrames; ++i) {
        const uint8_t frame[] = {5, 0, 0, 0, 0x80, uint8_t(i), uint8_t(i >> 8), 0, 0};
        bytes.insert(bytes.end(), std::begin(frame), std::end(frame));
    }
    Write(bytes);
    // The queue fills to its bound (plus at most one chunk of frames) and stops there.
    ASSERT_TRUE(WaitUntil([&] { return server->receiveQueue().count() >= TcpProtocol::kMaxQueuedPackets; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_LE(server->receiveQueue().count(),
              TcpProtocol::kMaxQueuedPackets + TcpProtocol::kReceiveChunkSize / 9);
    for (int32_t i = 0; i < kFrames; ++i) {
        BufferRef b = NextPacket(*server);
        ASSERT_TRUE(b) << i;
        ASSERT_EQ(ReadId(*b), Packet::UserPacket);
        ASSERT_EQ(b->reader().ReadInt32(), i & 0xFFFF) << "in order, none lost";
    }
}

TEST_F(TcpLoopback, InstantSendNeverCutsIntoTheFrameInFlight) {
    TcpProtocol client;
    auto server = Handshake(client);
    ASSERT_TRUE(server);
    BufferRef big = BufferRef::Create();
    big->BeginPacket(Packet::UserPacket).WriteBytes(std::vector<uint8_t>(8 << 20, 0x5A));
    big->EndPacket();
    server->SendTcpPacket(big);
    server->SendTcpPacket(Msg::MakePacket(Msg::ServerLog{"queued"}));
    server->SendError("Kicked");
    EXPECT_FALSE(server->noDelay());  // switched on for that one send only

    BufferRef first = NextPacket(client);
    ASSERT_TRUE(first);
    EXPECT_EQ(ReadId(*first), Packet::UserPacket);
    EXPECT_EQ(first->size(), 8 << 20);
    std::set<std::string> rest;
    for (int i = 0; i < 2; ++i) {
        BufferRef b = NextPacket(client);
        ASSERT_TRUE(b);
        const Packet id = ReadId(*b);
        rest.insert(std::string(PacketName(id)) + " " + b->reader().ReadString());
    }
    EXPECT_EQ(rest, (std::set<std::string>{"ServerLog queued", "Error Kicked"}));
}

TEST_F(TcpLoopback, SendScopeWritesEverythingWhenItEnds) {
    TcpProtocol client;
    auto server = Handshake(client);
    ASSERT_TRUE(server);
    auto small = [](int32_t i) {
        BufferRef b = BufferRef::Create();
        b->BeginPacket(Packet::UserPacket).WriteInt32(i);
        b->EndPacket();
        return b;
    };
    {
        TcpProtocol::SendScope outer;
        {
            TcpProtocol::SendScope inner;
            for (int32_t i = 0; i < 3; ++i) server->SendTcpPacket(small(i));
        }
        EXPECT_EQ(server->outgoingQueueSize(), 3 * 9) << "only the outermost scope flushes";
        // A large burst starts moving at once instead of waiting for the scope.
        BufferRef big = BufferRef::Create();
        big->BeginPacket(Packet::UserPacket).WriteBytes(std::vector<uint8_t>(100000, 1));
        big->EndPacket();
        server->SendTcpPacket(big);
        EXPECT_EQ(server->outgoingQueueSize(), 0);
        server->SendTcpPacket(small(3));
    }
    std::vector<int32_t> sizes;
    for (int i = 0; i < 5; ++i) {
        BufferRef b = NextPacket(client);
        ASSERT_TRUE(b) << i;
        ASSERT_EQ(ReadId(*b), Packet::UserPacket);
        sizes.push_back(b->size() == 4 ? b->reader().ReadInt32() : -b->size());
    }
    EXPECT_EQ(sizes, (std::vector<int32_t>{0, 1, 2, -100000, 3}));
}

TEST_F(SmallBacklogRawPeer, ReceiverThatStopsReadingIsDroppedAfterABoundedBacklog) {
    LogCapture log;
    BufferRef frame = BufferRef::Create();
    frame->BeginPacket(Packet::UserPacket).WriteBytes(std::vector<uint8_t>(16 * 1024, 7));
    frame->EndPacket();
    // The peer never reads: the socket buffers fill, then the queue, then it is shed.
    for (int i = 0; i < 4000 && server->stage != TcpProtocol::Stage::NotConnected; ++i) {
        server->SendTcpPacket(frame);
        if (i % 64 == 0) std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(server->stage, TcpProtocol::Stage::NotConnected);
    EXPECT_LE(server->outgoingQueueSize(), 0);
    EXPECT_TRUE(log.Contains("the receiver cannot keep up"));
    EXPECT_EQ(DrainUntilDisconnect(*server), std::vector<std::string>{"Disconnect"});
}

TEST(TcpProtocolSend, EmptyBufferSendsNothingAndKeepsItsUse) {
    TcpProtocol p;
    BufferRef b = BufferRef::Create();
    b->BeginWriting(false);
    p.SendTcpPacket(b);
    EXPECT_EQ(b->useCount(), 1);
}

TEST(TcpProtocolLink, InProcessPeerGetsEachFrameAndSenderKeepsItsBuffer) {
    TcpProtocol a, b;
    a.sendQueue = b.sharedReceiveQueue();
    BufferRef frames = BufferRef::Create();
    frames->BeginPacket(Packet::RequestPing, 0);
    const int32_t first = frames->EndTcpPacketStartingAt(0);
    frames->BeginPacket(Packet::ServerLog, first).WriteString("x");
    frames->EndTcpPacketStartingAt(first);
    a.SendTcpPacket(frames);
    a.SendTcpPacket(Msg::MakePacket(Msg::Error{"e"}));

    EXPECT_EQ(Drain(b), (std::vector<std::string>{"RequestPing", "ServerLog", "Error: e"}));
    EXPECT_EQ(frames->position(), 0);
    EXPECT_EQ(frames->useCount(), 1);

    a.Close(true);  // closing the link notifies the closing side
    EXPECT_FALSE(a.sendQueue);
    EXPECT_EQ(Drain(a), std::vector<std::string>{"Disconnect"});
}

class FakeConnection : public IConnection {
  public:
    bool isConnected() const override { return connected; }
    bool SendPacket(const BufferRef& buffer) override {
        sent.push_back(std::string(PacketName(static_cast<Packet>(buffer->PeekByte(4)))));
        return accept;
    }
    bool ReceivePacket(BufferRef& buffer) override {
        buffer = inbox.empty() ? BufferRef() : std::move(inbox.front());
        if (buffer) inbox.erase(inbox.begin());
        return bool(buffer);
    }
    void OnDisconnect() override { ++disconnects; }

    bool connected = true;
    bool accept = true;
    std::vector<std::string> sent;
    std::vector<BufferRef> inbox;
    int disconnects = 0;
};

TEST(TcpProtocolCustom, SendsReceivesAndFailsThroughTheCarrier) {
    TcpProtocol p;
    auto carrier = std::make_shared<FakeConnection>();
    p.custom = carrier;
    EXPECT_TRUE(p.isSocketConnected());

    BufferRef in = Msg::MakePacket(Msg::ServerLog{"in"});
    in->BeginReading(4);
    carrier->inbox.push_back(in);
    BufferRef got;
    ASSERT_TRUE(p.ReceivePacket(got));
    EXPECT_EQ(got.get(), in.get());
    got.Reset();
    EXPECT_NE(p.lastReceivedTime, 0);

    p.SendTcpPacket(Msg::MakePacket(Msg::ServerLog{"out"}));
    carrier->accept = false;
    p.SendTcpPacket(Msg::MakePacket(Msg::RequestPing{}));
    EXPECT_EQ(carrier->sent, (std::vector<std::string>{"ServerLog", "RequestPing"}));
    EXPECT_EQ(carrier->disconnects, 1);
    EXPECT_EQ(Drain(p), std::vector<std::string>{"Disconnect"});
}

TEST(TcpProtocolPlayer, DataTreeIsCreatedOnFirstValue) {
    Player p;
    // Storing an empty value at a missing path creates nothing, so the tree stays absent until a
    // real value arrives. That first value also creates the root, which carries the protocol
    // version.
    EXPECT_EQ(p.Set("a/b", Value()), nullptr);
    EXPECT_FALSE(p.data);
    DataNode* node = p.Set("a/b", Value(int32_t{5}));
    ASSERT_TRUE(node && p.data);
    EXPECT_EQ(p.data->name, "Version");
    EXPECT_EQ(p.data->Get<int32_t>(0), kProtocolVersion);
    EXPECT_EQ(p.Get("a/b"), node);
    // Backslash and slash separate path parts alike.
    EXPECT_EQ(p.Get<int32_t>("a\\b", 0), 5);
    EXPECT_EQ(p.Get<int32_t>("missing", -1), -1);
}

TEST(TcpProtocolPlayer, IdsAliasesAndEquality) {
    PlayerIdCounter ids;
    TcpProtocol a, b;
    a.AssignID(ids);
    b.AssignID(ids);
    a.AssignID(ids);  // keeps its id
    EXPECT_EQ(a.id, 1);
    EXPECT_EQ(b.id, 2);
    Player copy("Other", 1);
    EXPECT_TRUE(copy == a);
    EXPECT_FALSE(copy == b);
    EXPECT_TRUE(!Player());
    const Player none;
    EXPECT_TRUE(SamePlayer(nullptr, &none));
    EXPECT_TRUE(a.AddAlias("x"));
    EXPECT_FALSE(a.AddAlias("x"));
    EXPECT_FALSE(a.AddAlias(""));
    EXPECT_TRUE(a.HasAlias("x"));
    EXPECT_FALSE(a.HasAlias("X"));
}

}  // namespace
}  // namespace VlmNET
