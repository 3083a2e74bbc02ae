// A game server hosted inside an app: started without ports and joined in-process, with a
// lobby that lists it for other apps' lobby clients (TCP and UDP), joined by socket; failed
// starts; the admin file's place; the drop-in join and create components. Loopback only, on
// ports chosen at run time.
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <thread>

#include "net/wire/free_ports_test.h"
#include "net/objects/objects_test_support.h"
#include "net/objects/vlm_auto_create.h"
#include "net/objects/vlm_auto_join.h"
#include "net/objects/vlm_server_instance.h"
#include "net/objects/vlm_tcp_lobby_client.h"
#include "net/objects/vlm_udp_lobby_client.h"
#include "net/server/server_log.h"
#include "net/server/udp_lobby_server.h"
#include "net/wire/io_service.h"
#include "net/wire/log_capture_test.h"
#include "net/wire/messages.h"

namespace VlmNET::testing {
namespace {

const IPAddress kLoopback = asio::ip::make_address("127.0.0.1");

class HostingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterTestTypes();
        ServerLog::SetSink([](std::string_view) {});
        // Nothing is saved to disk when a hosted server stops; it listens and presents itself
        // on loopback, and its datagrams (and its lobby's) stay there, as do every client's.
        host.Run([] {
            GameServer& server = VlmServerInstance::instance()->server();
            server.addresses = {.listenerInterface = kLoopback, .localAddress = kLoopback};
            server.worldFile.clear();
            server.udpOptions.bindInterface = kLoopback;
            server.udpOptions.broadcastIP = kLoopback;
        });
        for (App* app : {&host, &guest}) {
            app->Run([] {
                if (GameClient* client = VlmManager::client()) {
                    client->udpOptions.bindInterface = kLoopback;
                    client->udpOptions.broadcastIP = kLoopback;
                }
            });
        }
    }
    void TearDown() override {
        for (App* app : {&host, &guest}) {
            app->Run([] {
                VlmManager::Disconnect();
                VlmServerInstance::Stop();
            });
        }
        ServerLog::SetSink({});
    }

    // Frames of both apps, each followed by a short real pause for the sockets and the
    // server's threads; false when `done` has not come true within `frames`.
    template <typename Done>
    bool PumpUntil(Done&& done, int frames = 400) {
        for (int i = 0; i < frames; ++i) {
            host.Step();
            guest.Step();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    static bool InChannel(App& app, int32_t channelID) {
        return app.Run([&] {
            return VlmManager::isConnected() && VlmManager::IsInChannel(channelID) &&
                   !VlmManager::isJoiningChannel();
        });
    }
    // Starts the host's server with a lobby of `type` on free ports; false when none worked.
    bool HostWithLobby(VlmServerInstance::Type type) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            gamePort = FreeTcpPort();
            lobbyPort = type == VlmServerInstance::Type::Tcp ? FreeTcpPort() : FreeUdpPort();
            if (host.Run([&] {
                    return VlmServerInstance::Start(gamePort, 0, lobbyPort, "", type, false);
                })) {
                return true;
            }
        }
        return false;
    }
    // A lobby client of type T in the guest, asking the host's lobby.
    template <typename T>
    T* AddLobbyClient() {
        return guest.Run([&] {
            auto& c = guest.world().CreateEntity("lobby client").AddComponent<T>();
            c.remoteAddress = "127.0.0.1";
            if constexpr (std::is_same_v<T, VlmUdpLobbyClient>) c.protocol.options.bindInterface = kLoopback;
            c.remotePort = lobbyPort;
            return &c;
        });
    }
    // The host joins its own server in-process; the guest finds it through its lobby client
    // and joins it by socket; each then sees the other in channel 1.
    void FindAndJoin() {
        host.Run([] { VlmManager::Connect(); });
        ASSERT_TRUE(PumpUntil([&] { return host.Run([] { return VlmManager::isConnected(); }); }));
        EXPECT_TRUE(host.Run([] { return VlmServerInstance::isLocal(); }));
        host.Run([] { VlmManager::JoinChannel(1); });

        // A UDP lobby asked before the hosted server registered answers an empty list, and the
        // client asks again only after its interval: wait long enough to cover one more ask.
        std::vector<ServerList::Entry> found;
        ASSERT_TRUE(PumpUntil(
            [&] {
                found = guest.Run([] { return LobbyClient::knownServers()->entries(); });
                return !found.empty();
            },
            1500))
            << guest.Run([] { return LobbyClient::errorString(); });
        EXPECT_TRUE(guest.Run([] { return LobbyClient::isActive(); }));
        ASSERT_EQ(found[0].internalAddress.port, gamePort);

        guest.Run(
            [&] { VlmManager::Connect(found[0].internalAddress.address.to_string(), gamePort); });
        ASSERT_TRUE(PumpUntil([&] { return guest.Run([] { return VlmManager::isConnected(); }); }));
        guest.Run([] { VlmManager::JoinChannel(1); });
        ASSERT_TRUE(PumpUntil([&] {
            return InChannel(host, 1) && InChannel(guest, 1) &&
                   host.Run([] { return VlmManager::GetPlayers(1).size(); }) == 1u;
        }));
        EXPECT_EQ(host.Run([] { return VlmServerInstance::playerCount(); }), 2);
    }

    App host{"host"}, guest{"guest"};
    int32_t gamePort = 0, lobbyPort = 0;
    LogCapture log;
};

TEST_F(HostingTest, ServerWithoutPortsIsLocalAndJoinedInProcess) {
    ASSERT_TRUE(host.Run([] { return VlmServerInstance::Start(std::string()); }));
    EXPECT_TRUE(
        host.Run([] { return VlmServerInstance::isActive() && VlmServerInstance::isLocal(); }));
    EXPECT_TRUE(host.Run([] { return VlmServerInstance::isPrivate(); }));
    EXPECT_EQ(host.Run([] { return VlmServerInstance::listeningPort(); }), 0);
    EXPECT_TRUE(host.Run([] { return VlmServerInstance::game()->hostedInApp; }))
        << "player files are trusted whatever their hash";
    ASSERT_NE(host.world().Find(VlmServerInstance::kEntityName), nullptr);

    host.Run([] { VlmManager::Connect(); });
    ASSERT_TRUE(PumpUntil([&] { return host.Run([] { return VlmManager::isConnected(); }); }));
    host.Run([] { VlmManager::JoinChannel(3); });
    ASSERT_TRUE(PumpUntil([&] { return InChannel(host, 3); }));

    // The guest app has no server of its own: nothing to attach to, queries answer nothing.
    EXPECT_FALSE(guest.Run([] { return VlmServerInstance::isActive(); }));
    EXPECT_EQ(guest.Run([] { return VlmServerInstance::game(); }), nullptr);

    host.Run([] { VlmServerInstance::Stop(); });
    EXPECT_FALSE(host.Run([] { return VlmServerInstance::isActive(); }));
    EXPECT_TRUE(PumpUntil([&] { return !host.Run([] { return VlmManager::isConnected(); }); }));
}

TEST_F(HostingTest, LobbyPortThatCannotListenFailsTheStartAndNothingRuns) {
    UdpLobbyServer squatter;
    squatter.runThread = false;
    squatter.udpOptions.bindInterface = kLoopback;
    int32_t taken = 0;
    for (int attempt = 0; attempt < 5 && !taken; ++attempt) {
        const int32_t port = FreeUdpPort();
        if (squatter.Start(port)) taken = port;
    }
    ASSERT_NE(taken, 0);
    const int32_t gamePort = FreeTcpPort();
    EXPECT_FALSE(host.Run([&] { return VlmServerInstance::Start(gamePort, 0, taken, "", false); }));
    EXPECT_FALSE(host.Run([] { return VlmServerInstance::isActive(); }));
    EXPECT_EQ(host.Run([] { return VlmServerInstance::lobby(); }), nullptr);
    squatter.Stop();
}

TEST_F(HostingTest, AdminPathFollowsTheRootDirectoryOfARunningServer) {
    EXPECT_EQ(host.Run([] { return VlmServerInstance::adminPath(); }), "ServerConfig/admin.txt");
    host.Run([] { VlmServerInstance::SetRootDirectory("data"); });
    EXPECT_EQ(host.Run([] { return VlmServerInstance::adminPath(); }), "ServerConfig/admin.txt");
    ASSERT_TRUE(host.Run([] { return VlmServerInstance::Start(std::string()); }));
    EXPECT_EQ(host.Run([] { return VlmServerInstance::adminPath(); }),
              "data/ServerConfig/admin.txt");
}

TEST_F(HostingTest, HostedServerIsFoundThroughATcpLobbyAndJoinedBySocket) {
    ASSERT_TRUE(HostWithLobby(VlmServerInstance::Type::Tcp));
    VlmTcpLobbyClient* client = AddLobbyClient<VlmTcpLobbyClient>();
    int changes = 0;
    guest.Run([&] { LobbyClient::onChange([&] { ++changes; }); });
    ASSERT_NO_FATAL_FAILURE(FindAndJoin());
    EXPECT_GT(changes, 0);

    // Disabled, the client forgets the list and tells its listeners.
    const int before = changes;
    guest.Run([&] { client->SetEnabled(false); });
    EXPECT_EQ(guest.Run([] { return LobbyClient::knownServers()->size(); }), 0u);
    EXPECT_FALSE(guest.Run([] { return LobbyClient::isActive(); }));
    EXPECT_EQ(changes, before + 1);
}

TEST_F(HostingTest, HostedServerIsFoundThroughAUdpLobbyThatAloneIsBelieved) {
    ASSERT_TRUE(HostWithLobby(VlmServerInstance::Type::Udp));
    VlmUdpLobbyClient* client = AddLobbyClient<VlmUdpLobbyClient>();
    ASSERT_NO_FATAL_FAILURE(FindAndJoin());

    // A list from anyone but the lobby asked is dropped.
    UdpProtocol forger("Forger");
    ASSERT_TRUE(forger.Start(0));
    Msg::ResponseServerList forged;
    forged.list.entries.push_back({"Forged", 9, {kLoopback, 6666}, {kLoopback, 6666}});
    forger.Send(Msg::MakePacket(forged),
                {kLoopback, static_cast<uint16_t>(client->protocol.listeningPort())});
    for (int i = 0; i < 20; ++i) {
        guest.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const ServerList::Entry& e :
         guest.Run([] { return LobbyClient::knownServers()->entries(); })) {
        EXPECT_NE(e.name, "Forged");
    }
}

TEST_F(HostingTest, UnresolvableLobbyAddressIsReportedAndNothingIsSent) {
    VlmUdpLobbyClient* client = guest.Run([&] {
        auto& c = guest.world().CreateEntity("lobby client").AddComponent<VlmUdpLobbyClient>();
        c.remoteAddress = "no such host.invalid";
        c.remotePort = 5129;
        return &c;
    });
    for (int i = 0; i < 5; ++i) guest.Step();
    EXPECT_EQ(guest.Run([] { return LobbyClient::errorString(); }),
              "Invalid address: no such host.invalid:5129");
    EXPECT_FALSE(client->remoteEndPoint.has_value());
}

TEST_F(HostingTest, AutoJoinConnectsAndJoinsAndAutoCreateMakesItsCopyThere) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        gamePort = FreeTcpPort();
        if (host.Run([&] { return VlmServerInstance::Start(gamePort, false); })) break;
        gamePort = 0;
    }
    ASSERT_NE(gamePort, 0);
    VlmAutoJoin* join = guest.Run([&] {
        engine::Entity& e = guest.world().CreateEntity("join");
        auto& j = e.AddComponent<VlmAutoJoin>();
        j.serverPort = gamePort;
        j.channelID = 4;
        j.firstLevel.clear();
        j.allowUDP = false;
        auto& c = guest.world().CreateEntity("spawner").AddComponent<VlmAutoCreate>();
        c.templatePath = "Crate";
        c.channelID = 4;
        c.transform().SetPosition({3, 4, 0});
        return &j;
    });
    EXPECT_EQ(guest.Run([] { return VlmAutoJoin::instance(); }), join);
    ASSERT_TRUE(PumpUntil([&] { return InChannel(guest, 4); }));
    ASSERT_TRUE(
        PumpUntil([&] { return guest.crates().size() == 1 && guest.crates()[0]->uid() != 0; }));
    EXPECT_EQ(guest.crates()[0]->transform().position().x, 3.0f);
    EXPECT_EQ(guest.world().Find("spawner"), nullptr);
}

}  // namespace
}  // namespace VlmNET::testing
