// Game servers registered with lobbies over loopback sockets and in-process: listed, their
// player count updated, gone when they stop; the TCP link's reconnection schedule and the UDP
// lobby's expiry on a hand-driven clock; the status page; forged UDP lists.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/clock.h"
#include "net/client/udp_server_list_reader.h"
#include "net/server/game_server.h"
#include "net/server/lobby_test_support.h"
#include "net/server/tcp_lobby_server.h"
#include "net/server/tcp_lobby_server_link.h"
#include "net/server/udp_lobby_server.h"
#include "net/server/udp_lobby_server_link.h"
#include "net/wire/free_ports_test.h"
#include "net/wire/io_service.h"
#include "net/wire/tcp_test_support.h"

namespace VlmNET {
namespace {

using testing::kLoopback;
using testing::Loopback;
using testing::FreeTcpPort;
using testing::FreeUdpPort;
using testing::WaitUntil;
using Entries = std::vector<ServerList::Entry>;

// A UDP lobby on a port free at run time.
void StartUdpLobby(UdpLobbyServer& lobby) {
    // Start binds to this interface, so it has to be set first.
    lobby.udpOptions.bindInterface = asio::ip::make_address("127.0.0.1");
    // The port is only known to be free when FreeUdpPort returns it. Something else may take it
    // before Start binds, so another one is tried, up to five times.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (lobby.Start(FreeUdpPort())) return;
    // FAIL records the failure and returns from this helper only; the calling test goes on with a
    // lobby that is not listening.
    FAIL() << "no free UDP port";
}

// A client of the TCP lobby that has asked for the list.
class ListWatcher {
  public:
    // Goes through the handshake by hand: connect, wait for the lobby's first packet, check its
    // id, then ask for the list. If a step fails the constructor just returns without asking, and
    // the test sees it later as a WaitFor that returns false.
    explicit ListWatcher(const IPEndPoint& lobby) {
        link.name = "Watcher";
        link.Connect(lobby);
        BufferRef reply = testing::NextPacket(link);
        if (!reply) return;
        const Packet id = testing::ReadId(*reply);
        if (!link.VerifyResponseID(id, reply->reader())) return;
        link.SendTcpPacket(Msg::MakePacket(Msg::RequestServerList{}));
    }
    // Reads pushes until one satisfies `done` (true) or none comes in time.
    template <typename Pred>
    bool WaitFor(Pred done) {
        // Five seconds bound the whole wait, while each read waits at most 100 ms, so the deadline
        // is checked again even when the lobby pushes nothing.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            BufferRef b = testing::NextPacket(link, std::chrono::milliseconds(100));
            if (!b || testing::ReadId(*b) != Packet::ResponseServerList) continue;
            ServerList list;
            // Each push is read into a fresh list and judged alone. Lists that do not match yet
            // are passed over, such as an empty one pushed before the game server has registered.
            if (list.ReadFrom(b->reader(), 0) && done(list.entries())) return true;
        }
        return false;
    }
    TcpProtocol link;
};

// Holds one game server kept on loopback. A test sets server.name and server.clock first, then
// hands its link to StartServer; the lobby is a local of the test body.
class LobbyLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server.addresses.listenerInterface = kLoopback;
        server.udpOptions.bindInterface = kLoopback;
        server.worldFile.clear();
    }
    // Runs after the locals of the test body are destroyed, the lobby among them. A test whose
    // link holds a pointer to its lobby therefore has to stop the server itself; the Stop here
    // then finds that link already stopped and leaves the lobby alone.
    void TearDown() override {
        server.Stop();
    }
    void StartServer(std::shared_ptr<LobbyServerLink> link) {
        // Listed endpoints are this machine's addresses; keep them on loopback.
        link->addresses = {.listenerInterface = kLoopback, .localAddress = kLoopback};
        // The link takes the server's clock as it is now, so a test that wants the manual clock
        // must set server.clock before calling StartServer.
        link->clock = server.clock;
        server.lobbyLink = std::move(link);
        // A port found free can be taken before Start binds it, hence the retries. gamePort_ keeps
        // the one that worked, which Join and Lists rely on.
        for (int attempt = 0; attempt < 5; ++attempt) {
            gamePort_ = FreeTcpPort();
            if (server.Start(gamePort_, 0)) return;
        }
        FAIL() << "no free port";
    }
    // A player identified by the game server.
    std::unique_ptr<TcpProtocol> Join() {
        auto player = std::make_unique<TcpProtocol>();
        player->Connect(Loopback(static_cast<uint16_t>(gamePort_)));
        // Waits for a count of exactly 1, so this serves for the first player only. The caller
        // keeps the returned object for as long as the player should stay connected.
        EXPECT_TRUE(WaitUntil([&] { return server.playerCount() == 1; }));
        return player;
    }
    // The entry for the game server, with `players`, is the whole list.
    auto Lists(int32_t players) {
        // The predicate reads gamePort_ when it is called, not when it is made. It expects the
        // name Arena, and equal internal and external endpoints because StartServer gives the link
        // loopback addresses.
        return [this, players](const Entries& e) {
            return e.size() == 1 && e[0].playerCount == players && e[0].name == "Arena" &&
                   e[0].internalAddress == Loopback(static_cast<uint16_t>(gamePort_)) &&
                   e[0].externalAddress == e[0].internalAddress;
        };
    }

    // A hand-driven clock for the tests that give it to the server; outlives the server.
    vlm::ManualClock clock;
    GameServer server;
    int32_t gamePort_ = 0;
};

TEST_F(LobbyLinkTest, ServerRegisteredOverTcpIsListedUpdatedAndGoneOnClose) {
    TcpLobbyServer lobby;
    lobby.listenerInterface = kLoopback;
    // Port 0 lets the system choose; lobby.port() then tells which one was bound.
    ASSERT_TRUE(lobby.Start(0));
    const IPEndPoint lobbyAt = Loopback(static_cast<uint16_t>(lobby.port()));
    server.name = "Arena";
    auto link = std::make_shared<TcpLobbyServerLink>(lobbyAt);
    StartServer(link);
    // Registration runs on the link's side and may come before or after this watcher asks for the
    // list. WaitFor covers both orders, since it skips lists that lack the entry.
    ListWatcher watcher(lobbyAt);
    EXPECT_TRUE(watcher.WaitFor(Lists(0)));
    EXPECT_TRUE(link->isActive());

    auto player = Join();
    EXPECT_TRUE(watcher.WaitFor(Lists(1)));
    player->Disconnect();
    EXPECT_TRUE(watcher.WaitFor(Lists(0)));

    server.Stop();
    EXPECT_TRUE(watcher.WaitFor([](const Entries& e) { return e.empty(); }));
    // The empty list has already reached the watcher, so the lobby's own list can be checked at
    // once without polling.
    EXPECT_EQ(lobby.serverList.size(), 0u);
}

TEST_F(LobbyLinkTest, RegistrationWithoutPublicAddressIsListedWithTheSenderAddress) {
    TcpLobbyServer lobby;
    lobby.listenerInterface = kLoopback;
    ASSERT_TRUE(lobby.Start(0));
    // Speaks the protocol directly instead of using a link, so that the message can carry an
    // external address no link here would send.
    TcpProtocol raw;
    raw.name = "Server";
    raw.Connect(Loopback(static_cast<uint16_t>(lobby.port())));
    BufferRef reply = testing::NextPacket(raw);
    ASSERT_TRUE(reply);
    ASSERT_TRUE(raw.VerifyResponseID(testing::ReadId(*reply), reply->reader()));
    Msg::RequestAddServer r;
    r.server = {"Hidden",
                2,
                {asio::ip::make_address("10.1.2.3"), 4000},
                {asio::ip::address_v4::broadcast(), 4000}};
    raw.SendTcpPacket(Msg::MakePacket(r));
    ASSERT_TRUE(WaitUntil([&] { return lobby.serverList.size() == 1; }));
    EXPECT_EQ(lobby.serverList.entries()[0].externalAddress, Loopback(4000))
        << "the server's own port stays";
}

TEST_F(LobbyLinkTest, TcpLobbyServesItsStatusPage) {
    TcpLobbyServer lobby;
    lobby.listenerInterface = kLoopback;
    lobby.connectionOptions.httpGetSupport = true;
    ASSERT_TRUE(lobby.Start(0));
    server.name = "Arena";
    StartServer(
        std::make_shared<TcpLobbyServerLink>(Loopback(static_cast<uint16_t>(lobby.port()))));
    // The page is built from the list, so the request waits until the server has registered.
    ASSERT_TRUE(WaitUntil([&] { return lobby.serverList.size() == 1; }));

    asio::ip::tcp::socket browser(IoService::Context());
    browser.connect({kLoopback, static_cast<uint16_t>(lobby.port())});
    asio::write(browser, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")));
    std::string page;
    std::error_code e;
    std::array<char, 512> chunk{};
    // Reads until the first error, which includes the end of the stream, and at most 20 times 512
    // bytes. A failed read returns 0, so nothing stale from the chunk is appended.
    for (int reads = 0; reads < 20 && !e; ++reads)
        page.append(chunk.data(), browser.read_some(asio::buffer(chunk), e));
    EXPECT_NE(page.find("\n\nServers: 1\nPlayers: 0\n0 Arena\n"), std::string::npos) << page;
}

TEST_F(LobbyLinkTest, TcpLinkReconnectsAfterFiveSecondsThenEveryFifteen) {
    // Link and lobby share the manual clock, so retry times move only when the test advances it.
    // The WaitUntil calls still run in real time, giving the threads a chance to act.
    server.clock = &clock;
    TcpLobbyServer lobby;
    lobby.clock = &clock;
    lobby.listenerInterface = kLoopback;
    ASSERT_TRUE(lobby.Start(0));
    // The first Start chose this port. Later starts must use the same one, because the link keeps
    // trying the address it was built with.
    const int32_t lobbyPort = lobby.port();
    auto link = std::make_shared<TcpLobbyServerLink>(Loopback(static_cast<uint16_t>(lobbyPort)));
    StartServer(link);
    ASSERT_TRUE(WaitUntil([&] { return lobby.serverList.size() == 1; }));

    // The clock stands still while this polls, so the planned time can be compared exactly.
    auto nextConnectIn = [&](int64_t ms) {
        return WaitUntil([&] { return link->nextConnect() == clock.UtcMilliseconds() + ms; });
    };
    // The loss has to be noticed before the clock moves; otherwise the link would count its delay
    // from the later time and the checks one millisecond apart would mean nothing.
    auto loseLobby = [&] {
        lobby.Stop();
        ASSERT_TRUE(nextConnectIn(TcpLobbyServerLink::kRetryAfterLoss)) << "the loss is noted";
    };
    auto registeredWithin = [&](std::chrono::milliseconds wait) {
        return WaitUntil([&] { return lobby.serverList.size() == 1; }, wait);
    };
    loseLobby();
    ASSERT_TRUE(lobby.Start(lobbyPort));
    // Stops one millisecond short of the delay. The lobby is already listening again, so only the
    // schedule can hold the link back, and 150 ms of real time shows that it does.
    clock.AdvanceMilliseconds(TcpLobbyServerLink::kRetryAfterLoss - 1);
    EXPECT_FALSE(registeredWithin(std::chrono::milliseconds(150)));
    clock.AdvanceMilliseconds(1);
    EXPECT_TRUE(registeredWithin(std::chrono::seconds(5)))
        << "registered again after the new handshake";

    // Lost again, and the lobby is still down at the first retry.
    loseLobby();
    clock.AdvanceMilliseconds(TcpLobbyServerLink::kRetryAfterLoss);
    // After the loss the plan was now plus kRetryAfterLoss. Seeing now plus kRetryInterval instead
    // shows that the link has made its attempt and planned the next one.
    ASSERT_TRUE(nextConnectIn(TcpLobbyServerLink::kRetryInterval)) << "an attempt was made";
    // The attempt must have failed before the lobby is started again, or it could still get
    // through and register the server ahead of the interval being tested.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // refused at once on loopback
    ASSERT_TRUE(lobby.Start(lobbyPort));
    clock.AdvanceMilliseconds(TcpLobbyServerLink::kRetryInterval - 1);
    EXPECT_FALSE(registeredWithin(std::chrono::milliseconds(150)));
    clock.AdvanceMilliseconds(1);
    EXPECT_TRUE(registeredWithin(std::chrono::seconds(5)));
}

TEST_F(LobbyLinkTest, ServerRegisteredOverUdpIsListedRefreshedAndRemovedOnStop) {
    server.clock = &clock;
    UdpLobbyServer lobby;
    lobby.clock = &clock;
    StartUdpLobby(lobby);
    const IPEndPoint lobbyAt = Loopback(static_cast<uint16_t>(lobby.port()));
    server.name = "Arena";
    StartServer(std::make_shared<UdpLobbyServerLink>(lobbyAt));

    UdpServerListReader reader(lobbyAt);
    reader.clock = &clock;
    ASSERT_TRUE(reader.Start());
    // The UDP lobby is asked anew in every round, since a datagram may be lost and one answer may
    // predate the change. An answer that takes longer than 5 ms is picked up by a later round.
    auto listed = [&](auto pred) {
        return WaitUntil([&] {
            reader.Request();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return reader.Update() && pred(reader.list().entries());
        });
    };
    EXPECT_TRUE(listed(Lists(0)));
    auto player = Join();
    EXPECT_TRUE(listed(Lists(1))) << "an update is sent at once";

    // Refreshed every 3000 ms, so it outlives the 7000 ms expiry.
    for (int i = 0; i < 4; ++i) {
        clock.AdvanceMilliseconds(LobbyServerLink::kRefreshInterval);
        // Four steps make 12000 ms. Waiting for the entry to carry the current time after each one
        // keeps its age from growing past a single interval; advancing without the wait could let
        // it expire before the link's thread had run.
        ASSERT_TRUE(WaitUntil([&] {
            auto e = lobby.serverList.entries();
            return e.size() == 1 && e[0].recordTime == clock.UtcMilliseconds();
        }));
    }
    server.Stop();
    EXPECT_TRUE(listed([](const Entries& e) { return e.empty(); }))
        << "removed by the link's last datagram";
}

TEST_F(LobbyLinkTest, UdpRegistrationExpiresAfterSevenSeconds) {
    server.clock = &clock;
    UdpLobbyServer lobby;
    lobby.clock = &clock;
    // Without its own thread the lobby acts only when the test calls Update or ProcessDatagram, so
    // the exact moment of expiry can be checked.
    lobby.runThread = false;
    StartUdpLobby(lobby);
    Msg::RequestAddServer r;
    r.server = {"Quiet", 1, Loopback(1000), Loopback(1000)};
    BufferRef datagram = Msg::MakePacket(r);
    // Skips the four-byte length field, so reading starts at the packet id.
    datagram->BeginReading(4);
    lobby.Update();
    lobby.ProcessDatagram(datagram, Loopback(5555));
    ASSERT_EQ(lobby.serverList.size(), 1u);
    clock.AdvanceMilliseconds(ServerList::kExpiryMs);
    lobby.Update();
    EXPECT_EQ(lobby.serverList.size(), 1u) << "exactly 7000 ms old stays";
    // One more millisecond makes the entry 7001 ms old, past the limit, and the next Update drops
    // it.
    clock.AdvanceMilliseconds(1);
    lobby.Update();
    EXPECT_EQ(lobby.serverList.size(), 0u);
}

TEST_F(LobbyLinkTest, UdpRemovalOnlyFromTheServersOwnAddresses) {
    UdpLobbyServer lobby;
    lobby.runThread = false;
    StartUdpLobby(lobby);
    lobby.Update();
    const IPEndPoint at{asio::ip::make_address("10.1.2.3"), 4000};
    // Handles the message on the test's own thread with a sender of the test's choosing, so the
    // list can be checked right after each call.
    auto send = [&](const auto& message, const IPEndPoint& from) {
        BufferRef b = Msg::MakePacket(message);
        b->BeginReading(4);
        lobby.ProcessDatagram(b, from);
    };
    Msg::RequestAddServer r;
    r.server = {"Far", 1, at, at};
    send(r, {at.address, 50000});
    ASSERT_EQ(lobby.serverList.size(), 1u);
    const Msg::RequestRemoveServer removal{Msg::kGameID, at, at};
    send(removal, {asio::ip::make_address("10.9.9.9"), 50000});
    EXPECT_EQ(lobby.serverList.size(), 1u) << "a stranger cannot take it off the list";
    // Port 50001 differs from the 50000 that registered: the address has to match, the sending
    // port does not.
    send(removal, {at.address, 50001});
    EXPECT_EQ(lobby.serverList.size(), 0u);
}

// A flood of registrations is capped per address and in all, and however many servers are
// listed, the answer to a list request is one datagram a client can take: the most recently
// refreshed servers that fit.
TEST_F(LobbyLinkTest, UdpLobbyCapsRegistrationsAndAnswersWithinOneDatagram) {
    vlm::ManualClock listClock(0, vlm::SystemClock::Instance().UtcTicks());
    UdpLobbyServer lobby;
    lobby.clock = &listClock;
    lobby.runThread = false;
    lobby.maxServersPerAddress = 3;
    lobby.maxServers = 5;
    StartUdpLobby(lobby);
    // Each registration gets its own timestamp, which makes the order by most recent refresh
    // unambiguous for the checks on the answer.
    auto add = [&](const std::string& name, const IPAddress& from, uint16_t port) {
        Msg::RequestAddServer r;
        r.server = {name, 1, {from, port}, {from, port}};
        BufferRef b = Msg::MakePacket(r);
        b->BeginReading(4);
        lobby.ProcessDatagram(b, {from, 50000});
        listClock.AdvanceMilliseconds(1);  // a millisecond apart
    };
    const IPAddress one = asio::ip::make_address("10.0.0.1");
    for (uint16_t i = 0; i < 5; ++i) add("one", one, 4000 + i);
    EXPECT_EQ(lobby.serverList.size(), 3u) << "per address";
    // Port 4000 was among the three accepted, so this renews an existing entry although its
    // address is at the cap.
    add("one again", one, 4000);
    EXPECT_EQ(lobby.serverList.size(), 3u) << "a refresh always counts";
    for (uint16_t i = 0; i < 4; ++i)
        add("other", asio::ip::make_address("10.0.1." + std::to_string(i + 1)), 4000);
    EXPECT_EQ(lobby.serverList.size(), 5u) << "in all";

    lobby.maxServersPerAddress = lobby.maxServers = 100000;
    for (int i = 0; i < 3000; ++i)
        add(fmt::format("server number {:04}", i),
            asio::ip::make_address(fmt::format("10.{}.{}.1", 1 + i / 250, i % 250)), 4000);
    ASSERT_EQ(lobby.serverList.size(), 3005u);

    asio::ip::udp::socket client(IoService::Context(), {asio::ip::make_address("127.0.0.1"), 0});
    // A receive with nothing waiting returns an error instead of blocking, so WaitUntil can poll
    // and give up in time.
    client.non_blocking(true);
    BufferRef request = Msg::MakePacket(Msg::RequestServerList{});
    request->BeginReading(4);
    // The request never crosses the network; naming this socket as its sender makes the lobby send
    // the answer here.
    const auto local = client.local_endpoint();
    lobby.ProcessDatagram(request, {local.address(), local.port()});
    // Larger than any UDP datagram, so an oversized answer shows up in the size check instead of
    // being cut short.
    std::vector<uint8_t> datagram(65536);
    size_t got = 0;
    ASSERT_TRUE(WaitUntil([&] {
        std::error_code e;
        got = client.receive(asio::buffer(datagram), 0, e);
        return !e;
    }));
    EXPECT_LE(got, static_cast<size_t>(UdpProtocol::kReceiveSize));
    BufferRef answer = BufferRef::Create();
    answer->BeginWriting(false).WriteBytes({datagram.data(), got});
    answer->EndWriting();
    BinaryReader& reader = answer->BeginReading(4);
    ASSERT_EQ(static_cast<Packet>(reader.ReadByte()), Packet::ResponseServerList);
    ServerList list;
    ASSERT_TRUE(list.ReadFrom(reader, 0));
    const Entries entries = list.entries();
    ASSERT_GT(entries.size(), 100u);
    ASSERT_LT(entries.size(), 3005u);
    EXPECT_EQ(entries.front().name, "server number 2999") << "the most recent first";
    // Names run down without a gap from 2999, so with n entries the last is 3000 - n: 500 entries
    // would end at 2500.
    EXPECT_EQ(entries.back().name, fmt::format("server number {:04}", 3000 - entries.size()));
}

TEST_F(LobbyLinkTest, ReaderIgnoresListsFromAnyoneButItsLobby) {
    UdpLobbyServer lobby;
    StartUdpLobby(lobby);
    const IPEndPoint lobbyAt = Loopback(static_cast<uint16_t>(lobby.port()));
    lobby.AddServer("Real", 1, Loopback(1000), Loopback(1000));
    UdpServerListReader reader(lobbyAt);
    ASSERT_TRUE(reader.Start());

    UdpProtocol forger("Forger");
    ASSERT_TRUE(forger.Start(0));
    Msg::ResponseServerList forged;
    forged.list.entries.push_back({"Forged", 99, Loopback(6666), Loopback(6666)});
    // Sent straight to the reader's port before it has asked its lobby, so the forged list has the
    // chance to arrive first.
    forger.Send(Msg::MakePacket(forged), Loopback(static_cast<uint16_t>(reader.port())));
    reader.Request();
    ASSERT_TRUE(WaitUntil([&] {
        reader.Update();
        // Either list would satisfy this, as both hold one entry; the name checked at the end
        // tells them apart.
        return reader.list().size() > 0;
    }));
    // Leaves time for a late forged datagram, which the second Update would then take in.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reader.Update();
    const auto entries = reader.list().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Real");
}

TEST_F(LobbyLinkTest, InProcessLinkListsTheServerDirectly) {
    TcpLobbyServer lobby;
    lobby.listenerInterface = kLoopback;
    ASSERT_TRUE(lobby.Start(0));
    server.name = "Arena";
    auto link = std::make_shared<LobbyServerLink>(&lobby);
    StartServer(link);
    auto count = [&](int32_t players) {
        return WaitUntil([&] {
            auto e = lobby.serverList.entries();
            return e.size() == 1 && e[0].playerCount == players;
        });
    };
    EXPECT_TRUE(count(0));
    EXPECT_TRUE(link->isActive());
    auto player = Join();
    EXPECT_TRUE(count(1));
    // Not listening takes it off the list; listening again lists it again.
    server.isListening(false);
    // Checked without waiting, so the removal has to be complete when isListening(false) returns.
    EXPECT_EQ(lobby.serverList.size(), 0u);
    server.isListening(true);
    // The player is still connected, so the renewed entry must show 1 and not start from 0.
    EXPECT_TRUE(count(1));
    server.Stop();
    EXPECT_EQ(lobby.serverList.size(), 0u);
}

TEST_F(LobbyLinkTest, InProcessLinkRefreshesAnExpiringLobby) {
    server.clock = &clock;
    UdpLobbyServer lobby;
    lobby.clock = &clock;
    StartUdpLobby(lobby);
    StartServer(std::make_shared<LobbyServerLink>(&lobby));
    // Waits for an entry stamped with the current time, then moves on one interval. Three rounds
    // demand stamps at t, t + 3000 and t + 6000, which a single registration could not give.
    auto refreshedThrice = [&] {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(WaitUntil([&] {
                auto e = lobby.serverList.entries();
                return e.size() == 1 && e[0].recordTime == clock.UtcMilliseconds();
            }));
            clock.AdvanceMilliseconds(LobbyServerLink::kRefreshInterval);
        }
    };
    refreshedThrice();
    // A stop takes the server off the list; once started again it is kept refreshed.
    server.Stop();
    EXPECT_EQ(lobby.serverList.size(), 0u);
    // The link is used again with its addresses already known, so this also checks that the
    // refreshing thread is started anew after a stop.
    ASSERT_TRUE(server.Start(gamePort_, 0));
    refreshedThrice();
    server.Stop();  // before the lobby goes
    EXPECT_EQ(lobby.serverList.size(), 0u);
}

}  // namespace
}  // namespace VlmNET
