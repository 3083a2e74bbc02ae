// The firing range: one character and three target dummies on a flat floor with walls. In a
// window the character is played with keyboard and mouse (or the on-screen sticks); scripted,
// it goes through every weapon of the range, a grenade and a melee strike, reporting each hit
// as "range: <weapon> hit <dummy> <damage>" and ending with the dummies' health.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "game/content.h"

namespace engine {
class Entity;
class World;
}  // namespace engine

namespace VlmTorvan {

class GameManager;
class PlayerController;

inline constexpr int kDummyHealth = 1000;

// The range's level: a floor between two walls, with the first map's weapon list.
GameMap RangeMap(const Content& content);

struct RangeOptions {
    bool scripted = false;  // a script plays the character
    bool touch = false;     // on-screen sticks instead of keyboard and mouse
    bool visuals = true;
    engine::Vec2 pixels{1280, 720};
    std::function<void(const std::string&)> print{};  // the hit lines and the health table
};

struct RangeScene {
    GameManager* manager = nullptr;
    PlayerController* player = nullptr;
    std::vector<PlayerController*> dummies;
    engine::Entity* camera = nullptr;
};

// Builds the range; `map` must outlive the world's use of it.
RangeScene BuildRange(engine::World& world, const Content& content, const GameMap& map,
                      const RangeOptions& options);

// Keeps the dummies standing in a window (they heal up), and in the scripted run says which
// weapon made each hit.
class RangeDummies : public engine::Component {
  public:
    std::vector<PlayerController*> dummies;
    bool healUp = true;

  protected:
    void Update() override;
};

// The scripted run: one stage per weapon of the range, then a melee strike on the first dummy
// and, from there, a grenade.
class RangeScript : public engine::Component {
  public:
    RangeScene scene;
    std::function<void(const std::string&)> print;
    bool done = false;
    const std::string& stage() const { return stage_; }

  protected:
    void Start() override;
    void FixedUpdate() override;

  private:
    void AimAt(const PlayerController& dummy);
    void PrintHealthTable();

    std::string stage_;
    int step_ = 0;
    bool entered_ = false;  // the current stage has been set up
    double stageStart_ = 0;
};

}  // namespace VlmTorvan
