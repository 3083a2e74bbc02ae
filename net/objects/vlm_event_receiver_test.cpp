// VlmEventReceiver: its handlers hear the network's events while it is enabled, beside other
// listeners, and stop hearing them when disabled or destroyed.
#include "net/objects/vlm_event_receiver.h"

#include <gtest/gtest.h>

#include "net/objects/server_apps_fixture.h"

namespace VlmNET::testing {
namespace {

// Records each overridden event as a short string, so one vector shows both which events arrived
// and in what order.
class Listener : public VlmEventReceiver {
  public:
    std::vector<std::string> heard;
    void OnJoinChannel(int32_t id, bool ok, const std::string&) override {
        heard.push_back("join " + std::to_string(id) + (ok ? " ok" : " failed"));
    }
    void OnPlayerJoin(int32_t, Player& p) override { heard.push_back("player " + p.name); }
    void OnPlayerLeave(int32_t, Player* p) override {
        // The event passes a pointer, so a null player is recorded as "left ?".
        heard.push_back("left " + (p ? p->name : "?"));
    }
    void OnSetChannelData(ClientChannel&, const std::string& path, DataNode*) override {
        heard.push_back("data " + path);
    }
};

class EventReceiverTest : public ServerAppsFixture {};

TEST_F(EventReceiverTest, HandlersHearEventsWhileEnabledBesideOtherListeners) {
    int others = 0;
    Listener* listener = host.Run([&] {
        VlmManager::onPlayerJoin()->Add([&](int32_t, Player&) { ++others; });
        return &host.world().CreateEntity("listener").AddComponent<Listener>();
    });
    // The host enters the channel first, so its own join is the first entry and Ann's arrival the
    // second.
    Join(host);
    ConnectAndJoin(guest, "Ann");
    host.Run([] { VlmManager::SetChannelData("mode", Value(std::string("duel"))); });
    ASSERT_TRUE(PumpUntil([&] { return listener->heard.size() >= 3; }));
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"join 1 ok", "player Ann", "data mode"}));
    EXPECT_EQ(others, 1);

    host.Run([&] { listener->SetEnabled(false); });
    guest.Run([] { VlmManager::LeaveChannel(1); });
    ConnectAndJoin(late, "Liz");
    EXPECT_EQ(listener->heard.size(), 3u);
    // The plain listener counting Liz proves the event fired on the host, so the unchanged size of
    // 3 comes from the disabled receiver and not from a missing event.
    EXPECT_EQ(others, 2);

    host.Run([&] { listener->SetEnabled(true); });
    late.Run([] { VlmManager::LeaveChannel(1); });
    ASSERT_TRUE(PumpUntil([&] { return listener->heard.size() == 4; }));
    // Ann left while the receiver was disabled; the fourth entry being Liz shows that missed
    // events are not replayed.
    EXPECT_EQ(listener->heard.back(), "left Liz");

    host.Run([&] { host.world().Destroy(listener->entity()); });
    Pump(2);
    guest.Run([] { VlmManager::JoinChannel(1); });
    Pump(10);
    // Ann's return raises the count from 2 to 3, so the slot still serves its other listener after
    // the receiver is destroyed. The listener pointer must not be read here any more.
    EXPECT_EQ(others, 3);
}

}  // namespace
}  // namespace VlmNET::testing
