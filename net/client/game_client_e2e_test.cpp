// Clients and a real GameServer working together: over TCP on loopback, with UDP after the
// activation, and with the first client attached in-process. The callbacks each client raises
// are recorded as text lines, so the checks read as the story of the session.
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/client/game_client.h"
#include "net/objects/game_server_link.h"
#include "net/server/game_server.h"
#include "net/wire/io_service.h"
#include "net/wire/messages.h"

namespace VlmNET::testing {
namespace {

const IPAddress kLoopback = asio::ip::make_address("127.0.0.1");

template <typename Socket>
uint16_t FreePort() {
    Socket probe(IoService::Context(), {kLoopback, 0});
    return probe.local_endpoint().port();
}

// A client that writes every callback it gets into `log`.
struct Peer {
    GameClient client;
    std::vector<std::string> log;
    std::vector<uint32_t> created;  // object ids announced to this client

    explicit Peer(const std::string& name) {
        client.playerName(name);
        auto who = [](Player* p) { return p ? p->name : std::string("?"); };
        client.onConnect.Add([this](bool ok, const std::string& m) {
            log.push_back(ok ? "connected" : "connect failed: " + m);
        });
        client.onDisconnect.Add([this] { log.push_back("disconnected"); });
        client.onError.Add([this](const std::string& m) { log.push_back("error: " + m); });
        client.onJoinChannel.Add([this](int32_t, bool ok, const std::string& m) {
            log.push_back(ok ? "joined" : "join failed: " + m);
        });
        client.onLeaveChannel.Add([this](int32_t) { log.push_back("left"); });
        client.onLoadLevel.Add([this](int32_t, const std::string& level) {
            log.push_back("load " + level);
        });
        client.onPlayerJoin.Add([this](int32_t, Player& p) { log.push_back("+" + p.name); });
        client.onPlayerLeave.Add([this, who](int32_t, Player* p) { log.push_back("-" + who(p)); });
        client.onHostChanged.Add([this, who](ClientChannel& c) {
            log.push_back("host " + who(c.host.get()));
        });
        client.onSetChannelData.Add([this](ClientChannel&, const std::string& path, DataNode* n) {
            if (!path.empty()) log.push_back("channel " + path + "=" + n->value().ToString());
        });
        client.onSetPlayerData.Add([this](Player& p, const std::string& path, DataNode* n) {
            log.push_back(p.name + " " + path + "=" + (n ? n->value().ToString() : "none"));
        });
        client.onChat.Add([this, who](Player* p, const std::string& text, bool priv) {
            log.push_back(who(p) + (priv ? " whispers " : " says ") + text);
        });
        client.onCreate.Add([this](int32_t, int32_t, uint32_t objectID, BinaryReader&) {
            created.push_back(objectID);
            log.push_back("created");
        });
        client.onRenamePlayer.Add([this](Player& p, const std::string& old) {
            log.push_back(old + " is now " + p.name);
        });
        client.onForwardedPacket.Add([this](int32_t, BinaryReader& r) {
            Msg::RfcId rfc;
            Msg::Get(r, rfc);
            const Msg::Arguments args = [&] {
                Msg::Arguments a;
                Msg::Get(r, a);
                return a;
            }();
            const std::string* arg =
                args.values.empty() ? nullptr : args.values[0].TryGet<std::string>();
            const Player* from = client.GetPlayer(client.packetSourceID());
            log.push_back("call " + std::to_string(rfc.functionID()) + "(" + (arg ? *arg : "") + ") from " +
                          (from ? from->name : std::to_string(client.packetSourceID())));
        });
    }

    // The log as one text, for failure messages.
    std::string Story() const {
        std::string text = client.playerName() + ":";
        for (const auto& line : log) text += " [" + line + "]";
        return text;
    }
    bool Has(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Sends a forwarded call of function `fn` on the level object 100 with one argument.
    void Call(Packet target, int32_t channelID, uint8_t fn, const std::string& arg, bool reliable) {
        Msg::ForwardCall call;
        call.packet = target;
        call.senderID = client.playerID();
        call.channelID = channelID;
        call.rfc = Msg::RfcId::Of(100, fn);
        call.arguments.values = {Value(arg)};
        Msg::WriteMessage(client.BeginSend(target), call);
        client.EndSend(channelID, reliable);
    }
};

enum class Carrier { Tcp, InProcess };

class EndToEndTest : public ::testing::TestWithParam<Carrier> {
  protected:
    void SetUp() override {
        server.addresses.listenerInterface = kLoopback;
        server.udpOptions.bindInterface = kLoopback;
        root_ = std::filesystem::temp_directory_path() /
                ("vlm-client-e2e-" + std::to_string(::getpid()) + "-" +
                 std::to_string(reinterpret_cast<uintptr_t>(this)));
        server.files.rootDirectory = root_.string();
        server.worldFile.clear();  // nothing to keep
        server.loopbackAdmin = false;
        bool started = false;
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            started = server.Start(FreePort<asio::ip::tcp::acceptor>(),
                                   FreePort<asio::ip::udp::socket>());
        }
        ASSERT_TRUE(started);
    }
    void TearDown() override {
        peers.clear();
        server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // A connected client; the first one rides the in-process link when the carrier says so.
    Peer& Connect(const std::string& name, bool udp) {
        auto& peer = *peers.emplace_back(std::make_unique<Peer>(name));
        if (GetParam() == Carrier::InProcess && peers.size() == 1) {
            peer.client.Connect(&link);
        } else {
            if (udp) {
                peer.client.udpOptions.bindInterface = kLoopback;
                EXPECT_TRUE(peer.client.StartUDP(FreePort<asio::ip::udp::socket>()));
            }
            peer.client.Connect(IPEndPoint{kLoopback, static_cast<uint16_t>(server.tcpPort())});
        }
        EXPECT_TRUE(Pump([&] { return peer.Has("connected"); })) << name;
        return peer;
    }

    // Runs every client's frame until `done` holds; bounded to a few seconds.
    template <typename Pred>
    bool Pump(Pred done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto& p : peers) p->client.ProcessPackets();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    ::testing::AssertionResult PumpUntilLogged(Peer& peer, const std::string& line) {
        if (Pump([&] { return peer.Has(line); })) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no \"" << line << "\" in " << peer.Story();
    }

    GameServer server;
    GameServerLink link{server};  // outlives the peers, which detach through it
    std::vector<std::unique_ptr<Peer>> peers;

  private:
    std::filesystem::path root_;
};

TEST_P(EndToEndTest, ASessionInAChannel) {
    Peer& ann = Connect("Ann", false);
    Peer& ben = Connect("Ben", true);

    // A new channel comes back under its concrete id, with its creator as host.
    ann.client.JoinChannel(Msg::kNewChannel, "Arena", false, 8);
    ASSERT_TRUE(PumpUntilLogged(ann, "joined"));
    ASSERT_EQ(ann.client.channels().size(), 1u);
    const int32_t channel = ann.client.channels()[0]->id;
    EXPECT_GT(channel, 0);
    EXPECT_TRUE(ann.client.IsInChannel(channel));
    EXPECT_FALSE(ann.client.isJoiningChannel());
    // The level load of the join burst ends a frame; the join completes on the next.
    EXPECT_EQ(ann.log, (std::vector<std::string>{"connected", "host Ann", "load Arena", "joined"}));

    ann.client.SetChannelData(channel, "round", Value(int32_t{1}));
    ben.client.JoinChannel(channel);
    ASSERT_TRUE(PumpUntilLogged(ben, "joined"));
    ASSERT_TRUE(PumpUntilLogged(ann, "+Ben"));
    EXPECT_EQ(ben.client.GetHost(channel), ben.client.GetPlayer("Ann"));
    // Ann's data and Ben's join travel on different connections, so the value comes either in
    // the join burst or right after it.
    ASSERT_TRUE(Pump([&] {
        const ClientChannel* c = ben.client.GetChannel(channel);
        return c && c->data && c->data->GetHierarchy<int32_t>("round") == 1;
    }));

    // Channel and player data reach the other member.
    ann.client.SetChannelData(channel, "round", Value(int32_t{2}));
    ben.client.SetPlayerData("hp", Value(int32_t{50}));
    ASSERT_TRUE(PumpUntilLogged(ben, "channel round=2"));
    ASSERT_TRUE(PumpUntilLogged(ann, "Ben hp=50"));
    EXPECT_EQ(ann.client.GetPlayer("Ben")->data->GetHierarchy<int32_t>("hp"), 50);

    // The channel list shows the channel with its two players.
    std::vector<ClientChannel::Info> list;
    ben.client.GetChannelList([&](const std::vector<ClientChannel::Info>& l) { list = l; });
    ASSERT_TRUE(Pump([&] { return !list.empty(); }));
    EXPECT_EQ(list[0].id, channel);
    EXPECT_EQ(list[0].players, 2);
    EXPECT_EQ(list[0].level, "Arena");

    // A reliable call to the others, and a saved call to all that reaches its sender too.
    ann.Call(Packet::ForwardToOthers, channel, 3, "wave", true);
    ann.Call(Packet::ForwardToAllSaved, channel, 4, "flag", true);
    ASSERT_TRUE(PumpUntilLogged(ben, "call 4(flag) from Ann"));
    EXPECT_TRUE(ben.Has("call 3(wave) from Ann"));
    ASSERT_TRUE(PumpUntilLogged(ann, "call 4(flag) from Ann"));
    EXPECT_FALSE(ann.Has("call 3(wave) from Ann"));

    // Quick calls go by UDP once the server's UDP has answered.
    ASSERT_TRUE(Pump([&] { return ben.client.udpIsUsable(); }));
    EXPECT_TRUE(ben.client.canUseUDP());
    ben.Call(Packet::ForwardToOthers, channel, 5, "quick", false);
    ASSERT_TRUE(PumpUntilLogged(ann, "call 5(quick) from Ben"));

    // A late joiner gets the saved call (replayed by the server, sender 0) in the join burst,
    // before the join completes.
    Peer& cat = Connect("Cat", false);
    cat.client.JoinChannel(channel);
    ASSERT_TRUE(PumpUntilLogged(cat, "joined"));
    const auto saved = std::find(cat.log.begin(), cat.log.end(), "call 4(flag) from 0");
    ASSERT_NE(saved, cat.log.end()) << cat.Story();
    EXPECT_LT(saved, std::find(cat.log.begin(), cat.log.end(), "joined"));
    EXPECT_FALSE(cat.Has("call 3(wave) from Ann"));
    ASSERT_TRUE(PumpUntilLogged(ben, "+Cat"));

    // The host loads a level for everyone.
    ann.client.LoadLevel(channel, "Game");
    for (Peer* p : {&ann, &ben, &cat}) ASSERT_TRUE(PumpUntilLogged(*p, "load Game"));

    // Chat, renames and a host change are seen by everyone in the channel.
    ben.client.SendChat("hello");
    cat.client.playerName("Kat");
    ann.client.SetHost(channel, ann.client.GetPlayer("Ben"));
    for (Peer* p : {&ann, &ben, &cat}) {
        ASSERT_TRUE(PumpUntilLogged(*p, "Ben says hello"));
        ASSERT_TRUE(PumpUntilLogged(*p, "host Ben"));
        ASSERT_TRUE(PumpUntilLogged(*p, "Cat is now Kat"));
    }
    EXPECT_EQ(cat.client.playerName(), "Kat");

    // Leaving and disconnecting.
    cat.client.LeaveChannel(channel);
    ASSERT_TRUE(PumpUntilLogged(cat, "left"));
    ASSERT_TRUE(PumpUntilLogged(ann, "-Kat"));
    EXPECT_FALSE(cat.client.isInChannel());

    ben.client.Disconnect();
    ASSERT_TRUE(PumpUntilLogged(ben, "disconnected"));
    ASSERT_TRUE(PumpUntilLogged(ann, "-Ben"));
    EXPECT_EQ(ben.log.end()[-2], "left");  // every channel is left before the disconnect
    EXPECT_EQ(ann.client.GetPlayer("Ben"), nullptr);
}

TEST_P(EndToEndTest, ObjectsExportAndImport) {
    Peer& ann = Connect("Ann", false);
    ann.client.JoinChannel(Msg::kNewChannel);
    ASSERT_TRUE(PumpUntilLogged(ann, "joined"));
    const int32_t channel = ann.client.channels()[0]->id;

    Msg::CreationBody body;
    body.functionID = 1;
    body.templatePath = "Prefabs/Crate";
    body.arguments.values = {Value(int32_t{3})};
    Msg::WriteMessage(ann.client.BeginSend(Packet::RequestCreateObject),
                      Msg::RequestCreateObject{ann.client.playerID(), channel, 1, body.ToRest()});
    ann.client.EndSend();
    ASSERT_TRUE(PumpUntilLogged(ann, "created"));
    const uint32_t objectID = ann.created[0];

    std::shared_ptr<DataNode> exported;
    const FunctionLookup rcc = [](uint8_t id, const std::string&) -> std::optional<FunctionSignature> {
        if (id != 1) return std::nullopt;
        return FunctionSignature{{"go", "count"}};
    };
    ann.client.getRCC = rcc;
    ann.client.ExportObjects({ExportedObjectRef{channel, objectID, {}}},
                             GameClient::OnExportTree([&](std::shared_ptr<DataNode> tree) {
                                 exported = std::move(tree);
                             }));
    ASSERT_TRUE(Pump([&] { return exported != nullptr; }));
    ASSERT_EQ(exported->children().size(), 1u);
    EXPECT_EQ(exported->children()[0]->GetChild<std::string>("prefab"), "Prefabs/Crate");
    EXPECT_EQ(exported->children()[0]->GetHierarchy<int32_t>("Args/count"), 3);

    std::vector<uint32_t> imported;
    ann.client.ImportObjects(channel, *exported,
                             [&](const std::vector<uint32_t>& ids) { imported = ids; });
    ASSERT_TRUE(Pump([&] { return !imported.empty(); }));
    EXPECT_EQ(imported.size(), 1u);
    EXPECT_NE(imported[0], objectID);
    ASSERT_TRUE(Pump([&] { return ann.created.size() == 2; }));
    EXPECT_EQ(ann.created[1], imported[0]);

}

INSTANTIATE_TEST_SUITE_P(Carriers, EndToEndTest,
                         ::testing::Values(Carrier::Tcp, Carrier::InProcess),
                         [](const auto& info) {
                             return info.param == Carrier::Tcp ? "Tcp" : "InProcess";
                         });

}  // namespace
}  // namespace VlmNET::testing
