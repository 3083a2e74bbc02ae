/*
 * Builds, registers and runs a player's figure whose state is shared between apps. The type's
 * calls and synchronised members are registered first, then the template, which CreateFigure later
 * copies into the current World. Start decides whether a copy is the owner's or a remote one. On
 * the owner's copy, Update turns key presses into remote calls; on the others, arriving positions
 * only set a target, towards which Update moves the transform frame by frame. The setters do not
 * rely on Start having run.
 */
#include "sandbox/networked_figure.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/entity.h"
#include "engine/input/input.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/animator.h"
#include "engine/render/stick_figure.h"
#include "engine/sandbox/fighter.h"
#include "engine/sandbox/sandbox_level.h"
#include "engine/world.h"
#include "net/objects/builtin_types.h"
#include "net/objects/engine_values.h"
#include "net/objects/sync_members.h"
#include "net/objects/vlm_auto_sync.h"
#include "net/objects/vlm_manager.h"

namespace sandbox {

namespace {

// The order matters: colourIndex_ counts into this array and NextColour steps through it.
// SetColour finds the index by comparing values, so the entries must differ from one another.
constexpr std::array<VlmNET::Color, 6> kPalette{{
    {0.85f, 0.22f, 0.18f, 1},  // red
    {0.15f, 0.45f, 0.85f, 1},  // blue
    {0.95f, 0.65f, 0.1f, 1},   // orange
    {0.2f, 0.65f, 0.3f, 1},    // green
    {0.6f, 0.3f, 0.75f, 1},    // purple
    {0.08f, 0.08f, 0.1f, 1},   // the figure's own black
}};

std::string Hex(const engine::Color& c) {
    auto byte = [](float v) {
        // Rounds to the nearest step: the palette's red (0.85, 0.22, 0.18) becomes 217, 56, 46 and
        // prints as "#d9382e". Clamping first keeps each part at two digits.
        return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    };
    return fmt::format("#{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b));
}

float Distance(engine::Vec3 a, engine::Vec3 b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

}  // namespace

engine::Vec3 NetworkedFigure::position() const {
    return transform().position();
}

void NetworkedFigure::position(engine::Vec3 value) {
    // The owner's saved state may arrive before this copy's Start.
    if (!spawn_) spawn_ = transform().position();
    Notice();
    target_ = value;
    hasTarget_ = true;
    // Measured from the spawn place, not from the last value, and reported once: steps of 0.3 add
    // up until the figure is more than 0.5 away.
    if (!reportedMove_ && Distance(value, *spawn_) > 0.5f) {
        reportedMove_ = true;
        Report(fmt::format("sees {} move", ownerName()));
    }
}

float NetworkedFigure::facing() const {
    return transform().localScale().x < 0 ? -1.0f : 1.0f;
}

void NetworkedFigure::facing(float value) {
    engine::Vec3 scale = transform().localScale();
    // Only the sign changes: a scale of 1.2 turned left becomes -1.2. A value of zero counts as
    // right.
    scale.x = std::abs(scale.x) * (value < 0 ? -1.0f : 1.0f);
    transform().SetLocalScale(scale);
}

bool NetworkedFigure::moving() const {
    const auto* a = entity().GetComponent<engine::Animator>();
    return a && a->GetBool("Moving");
}

void NetworkedFigure::moving(bool value) {
    if (auto* a = entity().GetComponent<engine::Animator>()) a->SetBool("Moving", value);
}

bool NetworkedFigure::falling() const {
    const auto* a = entity().GetComponent<engine::Animator>();
    return a && a->GetBool("Falling");
}

void NetworkedFigure::falling(bool value) {
    if (auto* a = entity().GetComponent<engine::Animator>()) a->SetBool("Falling", value);
}

engine::Color NetworkedFigure::colour() const {
    const auto* figure = entity().GetComponent<engine::StickFigure>();
    return figure ? figure->style.color : engine::Color::Black();
}

VlmNET::Color NetworkedFigure::NextColour() const {
    // Players start at different places of the palette, so a first press tells them apart.
    const int next = colourIndex_ >= 0 ? colourIndex_ + 1 : std::max(0, ownerID() - 1);
    // Owner 3 without a colour yet gets index 2, orange; after index 5 the remainder wraps to 0,
    // red.
    return kPalette[static_cast<size_t>(next) % kPalette.size()];
}

void NetworkedFigure::SetColour(VlmNET::Color value) {
    // Tested before the clamping, because std::clamp lets a NaN through. Alpha needs no test, as
    // it is replaced by 1.
    if (!std::isfinite(value.r) || !std::isfinite(value.g) || !std::isfinite(value.b)) return;
    auto* figure = entity().GetComponent<engine::StickFigure>();
    if (!figure) return;
    figure->style.color = {std::clamp(value.r, 0.0f, 1.0f), std::clamp(value.g, 0.0f, 1.0f),
                     std::clamp(value.b, 0.0f, 1.0f), 1};
    const auto known = std::find(kPalette.begin(), kPalette.end(), value);
    // A colour outside the palette is shown but leaves the index, so the next press goes on from
    // the last palette colour.
    if (known != kPalette.end()) colourIndex_ = static_cast<int>(known - kPalette.begin());
    // Saved calls reach a late joiner's copy before its Start: ask the object, not remote_.
    if (isMine()) {
        Report(fmt::format("{} turns {}", ownerName(), Hex(figure->style.color)));
        return;
    }
    Notice();
    Report(fmt::format("sees {} turn {}", ownerName(), Hex(figure->style.color)));
}

void NetworkedFigure::Strike() {
    if (auto* a = entity().GetComponent<engine::Animator>()) a->Play("MeleeAttack", 0.3f);
}

engine::Entity* NetworkedFigure::CreateFigure(const engine::Template& prefab,
                                              VlmNET::Vector3 position, float facing) {
    // Depends on a World having been made current in this app; without one, no figure is created.
    engine::World* world = engine::World::Current();
    if (!world) return nullptr;
    engine::Entity* copy = world->Instantiate(prefab);
    if (!copy) return nullptr;
    // A placement that is not finite is not used; the copy keeps the template's own.
    if (VlmNET::IsFinite(position)) copy->transform().SetPosition(VlmNET::ToEngine(position));
    if (auto* figure = copy->GetComponent<NetworkedFigure>()) figure->facing(facing);
    return copy;
}

void NetworkedFigure::DescribeRfcs(VlmNET::TypeBuilder<NetworkedFigure>& builder) {
    // Update passes these texts to Send and SendQuickly, so both places must change together.
    builder.Rfc("SetColour", &NetworkedFigure::SetColour, {"colour"})
        .Rfc("Strike", &NetworkedFigure::Strike);
}

void NetworkedFigure::DescribeRccs(VlmNET::RccBuilder& builder) {
    builder.Rcc("CreateFigure", &NetworkedFigure::CreateFigure, {"position", "facing"});
}

void NetworkedFigure::RegisterTypes() {
    VlmNET::RegisterBuiltinTypes();
    VlmNET::RfcRegistry::Register<NetworkedFigure>();
    VlmNET::RccRegistry::Register<NetworkedFigure>();
    using F = NetworkedFigure;
    // The lambdas choose between getter and setter, which share one name. The texts must match
    // those listed in RegisterTemplate.
    VlmNET::SyncMembers::Property<F>(
        "position", [](const F& f) { return f.position(); },
        [](F& f, engine::Vec3 v) { f.position(v); });
    VlmNET::SyncMembers::Property<F>(
        "facing", [](const F& f) { return f.facing(); }, [](F& f, float v) { f.facing(v); });
    VlmNET::SyncMembers::Property<F>(
        "moving", [](const F& f) { return f.moving(); }, [](F& f, bool v) { f.moving(v); });
    VlmNET::SyncMembers::Property<F>(
        "falling", [](const F& f) { return f.falling(); }, [](F& f, bool v) { f.falling(v); });
}

void NetworkedFigure::RegisterTemplate(engine::World& world) {
    world.templates().Register(kTemplatePath, [](engine::Entity& e) {
        engine::BuildFighter(e);
        e.AddComponent<VlmNET::VlmObject>();
        auto& figure = e.AddComponent<NetworkedFigure>();
        // The entries hold the address of the figure component, so it has to be added before this
        // one.
        e.AddComponent<VlmNET::VlmAutoSync>(std::vector<VlmNET::VlmAutoSync::SavedEntry>{
            {&figure, "position"}, {&figure, "facing"}, {&figure, "moving"}, {&figure, "falling"}});
    });
}

void NetworkedFigure::Start() {
    if (!spawn_) spawn_ = transform().position();
    // With no position received yet, the target is where the copy stands; otherwise a remote copy
    // would head for the zero vector that target_ starts with.
    if (!hasTarget_) target_ = *spawn_;
    remote_ = !isMine();
    entity().SetName(fmt::format("Figure of {}", ownerName()));
    if (!remote_) return;
    // A remote copy only shows what its owner sends.
    entity().SetTag("Untagged");
    if (auto* fighter = entity().GetComponent<engine::Fighter>()) fighter->SetEnabled(false);
    // Update places a remote copy's transform itself, so the physics must not move the body as
    // well.
    if (auto* body = entity().GetComponent<engine::Rigidbody2D>()) body->SetKinematic(true);
    if (auto* shape = entity().GetComponent<engine::Collider2D>()) shape->SetTrigger(true);
    Notice();
}

void NetworkedFigure::Update() {
    if (remote_) {
        const engine::Vec3 at = transform().position();
        if (Distance(at, target_) > snapDistance) {
            transform().SetPosition(target_);
            return;
        }
        // At the default sharpness of 15 and a frame of 1/60 second, t is 1 - exp(-0.25), so about
        // 0.22 of the remaining gap is closed. The exponential makes the glide take the same time
        // at other frame rates.
        const float t =
            1 - std::exp(-followSharpness * static_cast<float>(world().time().deltaTime()));
        transform().SetPosition({at.x + (target_.x - at.x) * t, at.y + (target_.y - at.y) * t,
                                 at.z + (target_.z - at.z) * t});
        return;
    }
    const engine::Input& input = world().Service<engine::Input>();
    // The colour is not set here: the target includes this copy, which runs SetColour like the
    // others.
    if (input.GetKeyDown(colourKey)) Send("SetColour", VlmNET::Target::AllSaved, NextColour());
    if (input.GetButtonDown("Fire1")) SendQuickly("Strike", VlmNET::Target::Others);
}

std::string NetworkedFigure::ownerName() const {
    if (isMine()) return VlmNET::VlmManager::playerName();
    const VlmNET::Player* p = owner();
    return p ? p->name : "someone";
}

void NetworkedFigure::Notice() {
    // Start, the position setter and SetColour all come here, in whatever order things arrive; the
    // flag lets the first one through.
    if (noticed_) return;
    noticed_ = true;
    Report(fmt::format("sees {}", ownerName()));
}

void NetworkedFigure::Report(const std::string& text) const {
    world().log().Info("vlm-sandbox: {}", text);
}

}  // namespace sandbox
