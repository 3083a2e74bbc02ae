// Peers check what they receive in an online match of three apps and five bots: calls only the
// host may send, calls about a character only its owner may send, scores its death does not
// give, a member's write of a host's key, and arguments that are not numbers or out of range,
// sent by the host itself, all change nothing and crash nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/character_net.h"
#include "game/game_manager_net.h"
#include "game/held_weapon.h"
#include "game/online_match_fixture.h"
#include "net/objects/engine_values.h"
#include "net/objects/vlm_manager.h"

namespace VlmTorvan {
namespace {

using VlmNET::InProcessApp;
using VlmNET::Target;
using VlmNET::VlmManager;
namespace K = MatchKeys;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class MatchTrustTest : public testing::OnlineMatchTest {
  protected:
    // Connects three apps, has each ask for a casual match and waits until all of them are more
    // than 2 seconds into a started one. The last check pins Ann, the first to ask, as the host,
    // because the tests send from her as the host and from Bob as a plain member. A failed
    // assertion here keeps the test body from running.
    void SetUp() override {
        OnlineMatchTest::SetUp();
        for (const char* name : {"Ann", "Bob", "Cem"}) apps.push_back(&AddApp(name));
        for (InProcessApp* app : apps) Casual(*app);
        ASSERT_TRUE(UntilPlaying(apps, 2));
        ASSERT_TRUE(ann().Run([] { return VlmManager::isHosting(); }));
    }
    InProcessApp& ann() { return *apps[0]; }
    InProcessApp& bob() { return *apps[1]; }
    InProcessApp& cem() { return *apps[2]; }
    // `owner`'s live character as `app` sees it.
    static PlayerController* Fighter(InProcessApp& app, std::string_view owner) {
        // Dead characters are skipped, so null can also mean that the owner's fighter has died.
        for (PlayerController* pc : app.world().FindObjectsOfType<PlayerController>())
            if (pc->playerName == owner && !pc->isDead) return pc;
        return nullptr;
    }
    static const Weapon* Held(PlayerController& pc) { return pc.weapon.Get() ? pc.weapon.Get()->data : nullptr; }
    // Sends a remote call on `owner`'s character from `from`.
    template <typename... A>
    void CallOn(InProcessApp& from, std::string_view owner, const char* call, A... args) {
        // The character is looked up in the sender's own world, since each app has its own copy
        // and the call must leave from the sender's. ASSERT_NE returns from this lambda only: a
        // missing fighter fails the test but does not stop it.
        from.Run([&] {
            PlayerController* pc = Fighter(from, owner);
            ASSERT_NE(pc, nullptr) << owner;
            pc->entity().GetComponent<CharacterNet>()->Send(call, Target::All, args...);
        });
    }
    template <typename... A>
    void CallOnManager(InProcessApp& from, const char* call, A... args) {
        // Needs a sender whose match level is built, as its manager is used without a null test.
        from.Run([&] { Manager(from)->net->Send(call, Target::All, args...); });
    }

    // SetUp fills this in the order Ann, Bob, Cem, which the indices in ann(), bob() and cem()
    // rely on.
    std::vector<InProcessApp*> apps;
};

TEST_F(MatchTrustTest, CallsFromAMemberThatOnlyTheHostOrAnotherOwnerMaySendChangeNothing) {
    // Read from Cem's copy but compared with Ann's as well further down, so the two must already
    // agree at this point.
    const double startTime = Manager(cem())->startTime;
    // Kept from before the calls, because Fighter would no longer return this character if it died
    // in the meantime.
    PlayerController* cemOnAnn = Fighter(ann(), "Cem");
    ASSERT_NE(cemOnAnn, nullptr);
    const Weapon* bobsWeapon = Held(*Fighter(ann(), "Bob"));

    // Bob is not the host and owns only his own character. He tries to end the match, change its
    // start, arm himself, give himself 1000 points and hurt Cem in Ann's name.
    CallOnManager(bob(), "RankingDrawTFC", std::vector<std::string>{"Bob"}, true);
    CallOnManager(bob(), "StartTimeTFC", 0.0);
    CallOnManager(bob(), "GameStartTFC", kNaN);
    CallOn(bob(), "Bob", "GrabWeapon", int32_t{4}, int32_t{-1});
    CallOn(bob(), "Bob", "AddScore", std::string("Bob"), false, false, int32_t{1000});
    CallOn(bob(), "Bob", "AddScore", std::string("Ann"), true, false, int32_t{0});
    CallOn(bob(), "Cem", "Hurt", std::string("Ann"), int32_t{90}, false);
    // Writes the start time straight into the channel data instead of sending a call, so this one
    // has to be stopped on a different path from the calls above.
    bob().Run([] { VlmManager::SetChannelData(0, K::kGameStartTime, 1.0); });
    apps_.Pump(10);

    // Bob's app is left out: he is the sender, and what counts is how the receiving peers judge
    // his calls.
    for (InProcessApp* app : {&ann(), &cem()}) {
        GameManager& m = *Manager(*app);
        EXPECT_FALSE(m.gameOver) << app->name();
        EXPECT_TRUE(m.rankings.empty()) << app->name();
        EXPECT_EQ(m.startTime, startTime) << app->name();
        EXPECT_NE(Data<double>(*app, 0, K::kGameStartTime), 1.0) << app->name();
        EXPECT_EQ(Held(*Fighter(*app, "Bob")) == nullptr, bobsWeapon == nullptr) << app->name();
        const PlayersStatitics* bobsRow = m.FindStats("Bob");
        ASSERT_NE(bobsRow, nullptr);
        // The bound rules out the 1000 points without tying the row to one exact value.
        EXPECT_LT(bobsRow->otherScore, 1000) << app->name();
    }
    // Ann's fighter stands still (nobody plays it here): no hit of hers can have counted.
    EXPECT_NE(cemOnAnn->lastAttacker, "Ann") << "the hit named an attacker its sender does not own";
}

TEST_F(MatchTrustTest, NotANumberAndOutOfRangeArgumentsAreIgnoredEvenFromTheHost) {
    const float inf = std::numeric_limits<float>::infinity();
    // Ann sends as the host, and Bob sends for his own character or names himself as the attacker.
    // The senders are therefore in order, and it is the arguments that have to be turned down.
    CallOn(ann(), "Bob", "GrabWeapon", int32_t{999}, int32_t{999});
    CallOn(ann(), "Bob", "GrabWeapon", int32_t{-999}, int32_t{-7});
    CallOn(ann(), "Bob", "ReceivePowerUp", int32_t{-5}, int32_t{77});
    CallOn(bob(), "Bob", "Emote", int32_t{1000});
    CallOn(bob(), "Bob", "UpdateOthers", int32_t{1'000'000'000});
    // NaN and infinity are worth their own calls because they stick: any sum with NaN is NaN
    // again, so a position that took one in could not be moved back to a number. The isfinite
    // checks below look for that in every app.
    CallOn(bob(), "Bob", "SetPoS", std::nanf(""), VlmNET::Vector3{inf, 0, 0}, true, false, VlmNET::Vector2{0, inf});
    CallOn(bob(), "Bob", "Shoot", VlmNET::Vector3{std::nanf(""), 0, 0}, VlmNET::Vector2{0, 0});
    // A negative amount would raise the health if it were simply subtracted.
    CallOn(bob(), "Cem", "Hurt", std::string("Bob"), int32_t{-50}, false);
    CallOn(bob(), "Cem", "Hurt", std::string("Bob"), int32_t{12345}, true);
    CallOnManager(ann(), "StartTimeTFC", kNaN);
    ann().Run([] {
        const VlmNET::Quaternion q{0, 0, 0, 1};
        // Each of the host's three creations carries one bad value: 99, then -1, then a NaN
        // position. They share the name "Ghost", so one lookup per app shows whether any got
        // through.
        VlmManager::Instantiate(int32_t{0}, std::string(kCreateBotCall), std::string(kCharacterTemplate), false,
                                {VlmNET::Vector3{0, 0, 0}, q, int32_t{99}, std::string("Ghost"), int32_t{0}});
        VlmManager::Instantiate(int32_t{0}, std::string(kCreateBotCall), std::string(kCharacterTemplate), false,
                                {VlmNET::Vector3{0, 0, 0}, q, int32_t{1}, std::string("Ghost"), int32_t{-1}});
        VlmManager::Instantiate(int32_t{0}, std::string(kCreateBotCall), std::string(kCharacterTemplate), false,
                                {VlmNET::Vector3{std::nanf(""), 0, 0}, q, int32_t{1}, std::string("Ghost"), int32_t{0}});
    });
    // The values are finite and small this time; what differs is the sender, as Bob is not the
    // host.
    bob().Run([] {
        VlmManager::Instantiate(int32_t{0}, std::string(kCreateBotCall), std::string(kCharacterTemplate), false,
                                {VlmNET::Vector3{0, 0, 0}, VlmNET::Quaternion{0, 0, 0, 1}, int32_t{2},
                                 std::string("Ghost"), int32_t{0}});
    });
    apps_.Pump(10);
    for (InProcessApp* app : apps) {
        EXPECT_EQ(Fighter(*app, "Ghost"), nullptr) << app->name() << ": no creation passed its checks";
        PlayerController* b = Fighter(*app, "Bob");
        ASSERT_NE(b, nullptr);
        EXPECT_LE(b->health, b->data().maxHealth) << app->name();
        EXPECT_TRUE(std::isfinite(b->position().x) && std::isfinite(b->position().y)) << app->name();
        EXPECT_FALSE(Manager(*app)->gameOver) << app->name();
    }
    // A huge ranking from the host ends the match everywhere alike.
    CallOnManager(ann(), "RankingDrawTFC", std::vector<std::string>(2000, std::string(1000, 'x')), false);
    // The ranking is 2000 names of 1000 characters, about 2 million characters in all, so the test
    // waits for the result for up to 2000 frames instead of pumping a fixed few.
    ASSERT_TRUE(apps_.PumpUntil([&] { return std::all_of(apps.begin(), apps.end(), [](InProcessApp* a) {
                                          return Manager(*a)->gameOver; }); },
                                2000));
    // Compared with Ann's copy and not with the list that was sent, so a ranking shortened on
    // receipt still passes if every app shortens it alike.
    for (InProcessApp* app : apps) EXPECT_EQ(Manager(*app)->rankings, Manager(ann())->rankings);
}

}  // namespace
}  // namespace VlmTorvan
