// NetworkedFigure: the sandbox's stick figure as a networked object. Every app in the channel
// has a copy of every player's figure, made by the creation function "CreateFigure" from the
// template kTemplatePath. The owner's copy is driven by its Fighter (local input); VlmAutoSync
// sends its position, facing and animation flags, and the other copies follow them: their
// Fighter is off, their body kinematic and their collider a trigger, so remote figures
// neither read this app's keys nor push or collect anything here.
//
// The owner's colour key sends the saved call "SetColour" (a late joiner gets the last one
// from the server); Fire1 sends "Strike" to the others. What it sees is written to the
// World's log as "vlm-sandbox: ..." lines. Owned by its entity; main thread only.
#pragma once

#include <optional>
#include <string>

#include "engine/input/keys.h"
#include "engine/math.h"
#include "engine/template_registry.h"
#include "engine/ui/ui_types.h"
#include "net/objects/rcc_registry.h"
#include "net/objects/rfc_registry.h"
#include "net/objects/vlm_behaviour.h"
#include "net/wire/value_types.h"

namespace engine {
class World;
}

namespace sandbox {

class NetworkedFigure : public VlmNET::VlmBehaviour {
  public:
    static constexpr const char* kTemplatePath = "Sandbox/Figure";

    engine::Key colourKey = engine::Key::C;
    // Per second: how quickly a remote copy closes the gap to the synchronised position.
    float followSharpness = 15;
    // A remote copy further away than this jumps instead of gliding.
    float snapDistance = 4;

    // ---- Members kept in sync by VlmAutoSync ----
    engine::Vec3 position() const;
    // Where the owner's figure is; a remote copy glides there.
    void position(engine::Vec3 value);
    // +1 facing right, -1 facing left.
    float facing() const;
    void facing(float value);
    bool moving() const;
    void moving(bool value);
    bool falling() const;
    void falling(bool value);

    engine::Color colour() const;
    // The colour the owner's next press of colourKey picks: the palette's next one, the first
    // time one that depends on the owner.
    VlmNET::Color NextColour() const;

    // ---- Remote functions ----
    // Saved: the last colour reaches late joiners. Values outside 0..1 are clamped; a colour
    // that is not finite is ignored.
    void SetColour(VlmNET::Color value);
    void Strike();

    // Copies the template at `position`, facing +1 (right) or -1 (left).
    static engine::Entity* CreateFigure(const engine::Template& prefab, VlmNET::Vector3 position,
                                        float facing);
    static void DescribeRfcs(VlmNET::TypeBuilder<NetworkedFigure>& builder);
    static void DescribeRccs(VlmNET::RccBuilder& builder);
    // The functions and synchronised members of the type; once per process, before use.
    static void RegisterTypes();
    // The figure's template in `world`.
    static void RegisterTemplate(engine::World& world);

  protected:
    void Start() override;
    void Update() override;

  private:
    // The owner's name, for what is written to the log.
    std::string ownerName() const;
    // Reports a remote figure once, at the first thing that arrives of it.
    void Notice();
    void Report(const std::string& text) const;

    bool remote_ = false;
    engine::Vec3 target_{};
    bool hasTarget_ = false;
    std::optional<engine::Vec3> spawn_;
    bool noticed_ = false;
    bool reportedMove_ = false;
    int colourIndex_ = -1;
};

}  // namespace sandbox
