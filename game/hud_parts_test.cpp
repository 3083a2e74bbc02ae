// The HUD's pieces on their own: camera, floating bars, emote bubbles and menu, damage numbers,
// touch controls and shown names.
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/camera2d.h"
#include "engine/render/icon_renderer2d.h"
#include "engine/render/visuals.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_text.h"
#include "game/camera_controller.h"
#include "game/combat_test_fixture.h"
#include "game/controls_manager.h"
#include "game/damage_popup.h"
#include "game/display_name.h"
#include "game/emote_popup.h"
#include "game/floating_bar.h"
#include "game/hud_layout.h"
#include "game/held_weapon.h"
#include "game/melee_weapon_controller.h"
#include "game/object_pooler.h"
#include "game/ui_manager.h"

namespace VlmTorvan::testing {
namespace {

// Puts a camera rig over a map reaching 20 to each side and 10 up and down. The match state comes
// from view_ instead of a running match.
class CameraTest : public CombatTest {
  protected:
    CameraTest() {
        map_.center = {0, 0};
        map_.halfSize = {20, 10};
        rig_ = &CreateCameraRig(world(), manager_, {1280, 720}, {0, 0});
        // Asked anew each time, so a test can change view_ halfway through and the rig sees it.
        rig_->matchSource = [this] { return view_; };
        rig_->zoomSpeed = 0;  // a fixed view of 2 × 5 units high unless a test zooms
        rig_->camera->orthographicSize = 5;
        view_.countdownStarted = view_.matchStarted = true;
    }
    engine::Vec2 At() const { return rig_->position; }

    CameraController* rig_ = nullptr;
    MatchView view_;
};

TEST_F(CameraTest, FollowsTheTargetWithinTheMapAndCentresAViewLargerThanIt) {
    PlayerController& ada = AddCharacter("Ada", {2, 1});
    ada.isLocal = true;
    Steps(200);
    EXPECT_EQ(rig_->target.Get(), &ada) << "the local character is taken as the target";
    // It looks ahead along the aim as far as the held weapon sees.
    ASSERT_TRUE(ada.weapon);
    const engine::Vec2 p = ada.position(), aim{ada.aim.x, ada.aim.y};
    const engine::Vec2 d = aim - p;
    // Dividing by the length of d makes d × reach a vector exactly viewDistance long, so the
    // expected point doesn't depend on how far away the aim is.
    const float reach = ada.weapon->data->viewDistance / d.Length();
    EXPECT_NEAR(At().x, p.x + d.x * reach + rig_->offset.x, 0.05f);
    EXPECT_NEAR(At().y, p.y + d.y * reach + rig_->offset.y, 0.05f);

    // At size 5 the view reaches 5 × 16 / 9 = 8.89 sideways, so in this map the camera stops at x
    // = 11.11 and y = 5. At size 12 it reaches 21.33 by 12, beyond the map both ways, and the
    // middle is all that is left.
    struct Case {
        engine::Vec2 to;
        float size;
        engine::Vec2 expected;
    } cases[] = {
        {{19, 9}, 5, {20 - 5 * 16.0f / 9, 5}},    // a corner: the view's edges at the map's
        {{-19, -9}, 5, {-20 + 5 * 16.0f / 9, -5}},
        {{15, 9}, 12, {0, 0}},                     // the view is taller and wider: centred
    };
    for (const Case& c : cases) {
        ada.body->SetPosition(c.to);
        // The aim moves with the character, or it would still point to the place of the case
        // before.
        ada.aimTarget = {c.to.x, c.to.y, 0};
        rig_->camera->orthographicSize = c.size;
        // A step is 0.02 s, so this is 6 s for the camera to glide to its new place before it is
        // measured.
        Steps(300);
        EXPECT_NEAR(At().x, c.expected.x, 0.05f) << c.to.x;
        EXPECT_NEAR(At().y, c.expected.y, 0.05f) << c.to.y;
    }
}

TEST_F(CameraTest, LooksAheadAlongTheAimAsFarAsTheWeaponSees) {
    PlayerController& ada = AddCharacter("Ada", {0, 0});
    ada.isLocal = true;
    Step();
    ada.OnGrabWeapon(manager_->hostID, 3, -1);  // the sniper sees far
    ASSERT_TRUE(ada.weaponTemplate);
    const float reach = ada.weaponTemplate->viewDistance;
    // The aim is set again each step, 10 to the right of wherever the character is, so the
    // direction stays level even while the body settles. The whole look-ahead then falls on x.
    for (int i = 0; i < 300; ++i) {
        ada.aimTarget = {ada.position().x + 10, ada.position().y, 0};
        Step();
    }
    EXPECT_NEAR(At().x, ada.position().x + reach, 0.1f);
}

TEST_F(CameraTest, ZoomsFromIdleToFollowAndShakesAroundItsHome) {
    rig_->zoomSpeed = 2;
    rig_->camera->orthographicSize = rig_->idleSize;
    view_ = {};  // waiting: idle size
    PlayerController& ada = AddCharacter("Ada", {0, 0});
    ada.isLocal = true;
    Steps(200);
    EXPECT_NEAR(rig_->camera->orthographicSize, rig_->idleSize, 0.01f);
    // The change from waiting to playing is what starts the zoom. The size expected below adds 0.4
    // of the weapon's view distance: a distance of 5 would give followSize + 2.
    view_.countdownStarted = view_.matchStarted = true;
    Steps(300);
    ASSERT_TRUE(ada.weapon);
    EXPECT_NEAR(rig_->camera->orthographicSize, rig_->followSize + 0.4f * ada.weapon->data->viewDistance, 0.05f)
        << "standing, the starting weapon's reach";

    // Read before the shake, as the place to measure from and to come back to.
    const engine::Vec3 home = rig_->cameraHome;
    rig_->DoShake(0.3f, 0.1f);
    Step();
    const engine::Vec3 shaken = rig_->camera->transform().localPosition();
    EXPECT_NE(shaken.x, home.x);
    // The shake may go 0.3 in any direction, so the straight distance is checked and not each
    // axis; the small extra is for rounding.
    EXPECT_LE(std::hypot(shaken.x - home.x, shaken.y - home.y), 0.3f + 1e-4f);
    // The shake lasts 0.1 s, which is 5 steps, so 20 are well past its end.
    Steps(20);
    EXPECT_EQ(rig_->camera->transform().localPosition().x, home.x) << "back home once the shake is over";
}

TEST_F(CameraTest, ADeadTargetIsReleasedAndTheCameraKeepsItsPlace) {
    PlayerController& ada = AddCharacter("Ada", {5, 2});
    Step();
    // Set by hand, and Ada isn't marked as local, so the rig has no local character to take up
    // again once it lets go of her.
    rig_->target = &ada;
    Steps(200);
    const engine::Vec2 before = At();
    ada.isDead = true;
    Step();
    EXPECT_FALSE(rig_->target);
    // Moves the body far off, so that a camera still following it would show a clear difference.
    ada.body->SetPosition({-15, -8});
    Steps(100);
    EXPECT_NEAR(At().x, before.x, 1e-4f);
    EXPECT_NEAR(At().y, before.y, 1e-4f);
}

class HudPartsTest : public CombatTest {
  protected:
    // The HUD takes its texts while it is built, so they are loaded here, before any test calls
    // BuildHud.
    HudPartsTest() { world().localization().LoadFolder(VLMTORVAN_SOURCE_DATA); }
};

TEST_F(HudPartsTest, FloatingBarsShowNameHealthAndOnlyTheOwnReloadAndGoWithTheirCharacter) {
    auto& rig = CreateCameraRig(world(), manager_, {1280, 720}, {0, 0});
    // The rig is only needed for its camera. Switched off, it stays at the origin, and places in
    // the world keep matching the same places on the canvas.
    rig.SetEnabled(false);
    UIManager& hud = BuildHud(world(), *manager_, {});
    PlayerController& ada = AddCharacter("Ada", {0, 0});
    ada.isLocal = true;
    PlayerController& bo = AddCharacter("Bo", {3, 0}, 0, 2);
    Steps(2);
    std::vector<FloatingBar*> bars;
    for (engine::Entity* e : hud.barParent->children()) bars.push_back(e->GetComponent<FloatingBar>());
    ASSERT_EQ(bars.size(), 2u);
    // The bars are told apart by owner, so the test doesn't depend on the order in which they were
    // made.
    FloatingBar* own = bars[0]->owner.Get() == &ada ? bars[0] : bars[1];
    FloatingBar* other = own == bars[0] ? bars[1] : bars[0];
    EXPECT_EQ(own->nameText->text, "Ada");
    EXPECT_EQ(own->nameText->color, own->ownColor);
    EXPECT_EQ(other->nameText->color, engine::Color::White());
    bo.health = bo.data().maxHealth / 4;
    ada.OnGrabWeapon(manager_->hostID, 0, -1);
    bo.OnGrabWeapon(manager_->hostID, 0, -1);
    Step();
    EXPECT_FLOAT_EQ(other->healthFill->fillAmount, 0.25f);
    // Both weapons are put at the same readiness, below the 1 a shot needs, so that ownership is
    // the only thing that can make the two bars differ.
    ada.weapon->cooldown = bo.weapon->cooldown = 0.3f;  // both have just fired
    Step();
    EXPECT_TRUE(own->reloadSlider->entity().activeSelf()) << "the own weapon is getting ready";
    EXPECT_FALSE(other->reloadSlider->entity().activeSelf());
    // Over the head, on the canvas.
    const engine::Vec2 head = engine::Camera2D::Main(world())->WorldToScreenPoint(bo.position() + engine::Vec2{0, own->height});
    const engine::Rect r = other->entity().GetComponent<engine::UIImage>()->rect;
    // The middle of the bar's lower edge is to lie on the head's point, so the bar rises from it.
    EXPECT_NEAR(r.x + r.width / 2, head.x, 0.5f);
    EXPECT_NEAR(r.y, head.y, 0.5f);
    bo.isDead = true;
    // Two steps, so that the bar can notice the death in one and be gone from its parent by the
    // next.
    Step();
    Step();
    EXPECT_EQ(hud.barParent->children().size(), 1u) << "a dead character's bar goes";
}

TEST_F(HudPartsTest, OtherBarsLoseTheirHealthPartWhenTheMatchHidesIt) {
    // Set before the HUD and the characters exist, so each bar is made under this rule.
    content_.match.showOtherBars = false;
    UIManager& hud = BuildHud(world(), *manager_, {});
    PlayerController& ada = AddCharacter("Ada", {0, 0});
    ada.isLocal = true;
    AddCharacter("Bo", {3, 0}, 0, 2);
    Steps(3);
    for (engine::Entity* e : hud.barParent->children()) {
        FloatingBar* bar = e->GetComponent<FloatingBar>();
        EXPECT_EQ(e->FindChild("Health") != nullptr, bar->isOwn()) << bar->nameText->text;
    }
}

TEST_F(HudPartsTest, EmoteBubbleShowsThePictureForItsTimeAndFacesTheScreenMiddle) {
    auto& rig = CreateCameraRig(world(), manager_, {1280, 720}, {0, 0});
    rig.SetEnabled(false);
    PlayerController& bo = AddCharacter("Bo", {4, 0}, 0, 2);
    // The popup is made by hand and handed to the character, which passes emotes on to it in
    // OnEmote.
    EmotePopup& popup = CreateEmotePopup(world(), bo, manager_);
    bo.emotePopup = &popup;
    Step();
    EXPECT_FALSE(popup.bubble->activeSelf());
    EXPECT_TRUE(popup.isReady());
    bo.OnEmote(2, 1);  // from Bo's owner
    Step();
    EXPECT_TRUE(popup.bubble->activeSelf());
    EXPECT_EQ(popup.picture->icon, content_.emotes[1].picture);
    EXPECT_FALSE(popup.isReady());
    Steps(10);
    // A negative x scale mirrors the bubble. Bo stands at x = 4 with the camera at 0, so he is on
    // the right half of the screen.
    EXPECT_LT(popup.bubble->transform().localScale().x, 0) << "right of the middle: it leans left";
    bo.OnEmote(2, 2);  // busy: ignored
    EXPECT_EQ(popup.picture->icon, content_.emotes[1].picture);
    popup.Show(7);     // no such picture
    EXPECT_EQ(popup.picture->icon, content_.emotes[1].picture);
    Steps(100);  // 2 s
    EXPECT_TRUE(popup.isReady());
    EXPECT_TRUE(popup.bubble->activeSelf()) << "shown for 3 s";
    // By now the bubble has had 1 + 10 + 100 = 111 steps, or 2.22 s: ready again but still shown.
    // Another 70 make 3.62 s, past its 3 s.
    Steps(70);
    EXPECT_TRUE(popup.closing);
    EXPECT_FALSE(popup.bubble->activeSelf());
    world().Destroy(bo.entity());
    Steps(2);
    EXPECT_TRUE(world().FindObjectsOfType<EmotePopup>().empty()) << "the bubble goes with its character";
}

TEST_F(HudPartsTest, EmoteMenuButtonsSendTheirEmoteThroughTheLocalCharacter) {
    RecordingTransport transport;
    // Records the calls the character sends, so that the test can count them.
    manager_->transport = &transport;
    UIManager& hud = BuildHud(world(), *manager_, {});
    PlayerController& ada = AddCharacter("Ada", {0, 0});
    ada.isLocal = true;
    Steps(2);
    ASSERT_TRUE(hud.emoteMenu);
    EXPECT_FALSE(hud.emoteMenu->isShown());
    // The key stays down for a whole step, so that the menu's update sees the press.
    world().Service<engine::Input>().PressKey(engine::Key::T);
    Step();
    world().Service<engine::Input>().ReleaseKey(engine::Key::T);
    EXPECT_TRUE(hud.emoteMenu->isShown());
    // The buttons are named from 1 while emotes count from 0, so Emote3 sends 2.
    ASSERT_TRUE(world().Service<engine::UISystem>().Click("HUD/EmoteMenu/Emote3"));
    EXPECT_EQ(ada.lastEmote, 2);
    EXPECT_EQ(transport.Count("Emote", CharacterTransport::Target::All), 1);
    EXPECT_FALSE(hud.emoteMenu->isShown());
}

TEST_F(HudPartsTest, DamageNumbersLandNearTheHitAndReturnToThePool) {
    PlayerController& bo = AddCharacter("Bo", {0, 0}, 0, 2);
    Step();
    bo.OnHurt(2, "Bo", 23, false);
    DamagePopup* popup = nullptr;
    // The pool holds its free objects as well, switched off, so the popup in use is found by being
    // active.
    for (const auto& ref : manager_->pooler->FindPool("DamagePopup")->pooledObjects)
        if (ref.Get()->activeSelf()) popup = ref.Get()->GetComponent<DamagePopup>();
    ASSERT_TRUE(popup);
    const engine::Vec3 pivot = bo.weaponPivot->transform().position();
    // Measured without a step after the hit, so the number can't have moved yet and jitter alone
    // separates it from the pivot.
    const engine::Vec3 at = popup->transform().position();
    EXPECT_LE(std::abs(at.x - pivot.x), popup->jitter.x);
    EXPECT_LE(std::abs(at.y - pivot.y), popup->jitter.y);
    Steps(60);
    EXPECT_FALSE(popup->entity().activeSelf());
}

class TouchHudTest : public HudPartsTest {
  protected:
    // The order matters: the controls must exist before BuildHud, which makes the touch controls
    // only when it is given them, and the character then reads the same controls that the buttons
    // write.
    TouchHudTest() {
        controls_ = &world().CreateEntity("Controls").AddComponent<ControlsManager>();
        hud_ = &BuildHud(world(), *manager_, {.touch = true, .controls = controls_});
        ada_ = &AddCharacter("Ada", {0, 0});
        ada_->isLocal = true;
        ada_->controls = controls_;
        Steps(2);
    }
    engine::Vec2 CentreOf(const char* path) {
        return world().Service<engine::UISystem>().Find(path)->ScreenRect().center();
    }
    ControlsManager* controls_ = nullptr;
    UIManager* hud_ = nullptr;
    PlayerController* ada_ = nullptr;
};

// Checks two kinds of button: those that act once when clicked, and those that count for as long
// as a finger stays on them.
TEST_F(TouchHudTest, ButtonsStrikeThrowJumpShowTheBoardAndOpenTheMenu) {
    engine::UISystem& ui = world().Service<engine::UISystem>();
    for (const char* name : {"MoveStick", "AimStick", "Jump", "Scoreboard", "Melee", "Grenade", "Menu", "Emote"})
        EXPECT_TRUE(ui.Find(std::string("HUD/Touch/") + name)) << name;
    engine::Input& input = world().Service<engine::Input>();
    const int grenades = ada_->grenades;
    Steps(20);  // the strike is charged
    ASSERT_TRUE(ui.Click("HUD/Touch/Grenade"));
    Step();
    EXPECT_EQ(ada_->grenades, grenades - 1);
    ASSERT_TRUE(ui.Click("HUD/Touch/Melee"));
    Step();
    EXPECT_TRUE(ada_->melee->striking) << "the strike went off";

    // Jump is held, not clicked, so the touch is begun and ended apart, with a step in each state
    // to let the controls follow.
    input.BeginTouch(3, CentreOf("HUD/Touch/Jump"));
    Step();
    EXPECT_TRUE(controls_->jump);
    input.EndTouch(3);
    Step();
    EXPECT_FALSE(controls_->jump);

    input.BeginTouch(4, CentreOf("HUD/Touch/Scoreboard"));
    // The first step brings the touch to the controls and the second lets the HUD answer, so the
    // test holds whichever of the two updates first.
    Step();
    Step();
    EXPECT_TRUE(hud_->scoreboardPanel->activeSelf());
    input.EndTouch(4);
    Step();
    Step();
    EXPECT_FALSE(hud_->scoreboardPanel->activeSelf());
    EXPECT_FALSE(controls_->fire) << "no button fires";

    ASSERT_TRUE(ui.Click("HUD/Touch/Menu"));
    EXPECT_TRUE(hud_->menuOpen);
}

TEST_F(HudPartsTest, AClickOnTheHudDoesNotFireWithKeyboardControls) {
    auto& controls = world().CreateEntity("Controls").AddComponent<ControlsManager>();
    UIManager& hud = BuildHud(world(), *manager_, {});
    hud.ShowMenu(true);
    Step();
    engine::Input& input = world().Service<engine::Input>();
    input.MovePointer(world().Service<engine::UISystem>().Find("HUD/MatchMenu/Resume")->ScreenRect().center());
    input.PressKey(engine::Key::Mouse0);
    Step();
    EXPECT_FALSE(controls.fire);
    // The button is still down, so only the pointer's place changes. The layout's weapon plate
    // covers this point, x 490 to 680 and y 16 to 92, but it starts hidden and no character here
    // holds a weapon, so the HUD doesn't catch the pointer.
    input.MovePointer({640, 40});  // over the world again
    Step();
    EXPECT_TRUE(controls.fire);
    input.ReleaseKey(engine::Key::Mouse0);
}

TEST(ShownName, IsCappedPrintableUtf8) {
    // The third input is written as two literals because a hex escape takes in every hex digit
    // after it, and the B of the name would become part of the byte. The last two show that the
    // cap is 24 and that a name of control characters alone ends up empty.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Ada", "Ada"},
        {"A\nd\ta\x7f", "Ada"},
        {"\xc2\x85" "Bo\xc2\xa0", "Bo\xc2\xa0"},  // C1 control out, no-break space kept
        {"Şule\xff", "Şule"},
        {std::string(30, 'x'), std::string(24, 'x')},
        {std::string(30, '\x01'), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ShownName(c.in), c.out) << c.in;
    // One character over the cap and a control character behind it: the two rules together still
    // leave exactly the full length.
    EXPECT_EQ(ShownName(std::string(25, 'x') + "\n").size(), kShownNameLength);
}

}  // namespace
}  // namespace VlmTorvan::testing
