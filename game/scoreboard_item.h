// ScoreboardItem: one row of the scoreboard (name, kills, deaths, score) on a background that
// marks the local player's own row. A row whose name is still empty 5 s after it was made
// removes itself. Main thread only.
#pragma once

#include "engine/component.h"
#include "engine/ui/ui_types.h"
#include "game/match_view.h"

namespace engine {
class Entity;
class UIImage;
class UIText;
}  // namespace engine

namespace VlmTorvan {

class ScoreboardItem : public engine::Component {
  public:
    engine::Color otherColor{0.18f, 0.2f, 0.26f, 0.9f};
    engine::Color ownColor{0.85f, 0.62f, 0.12f, 0.95f};
    engine::UIImage* background = nullptr;
    engine::UIText* nameText = nullptr;
    engine::UIText* killsText = nullptr;
    engine::UIText* deathsText = nullptr;
    engine::UIText* scoreText = nullptr;
    PlayersStatitics stats;

    // Shows `line`; `own` when it is the local player's.
    void Set(const PlayersStatitics& line, bool own);
    bool isOwn() const { return own_; }

  protected:
    void Start() override;

  private:
    void CheckIfNullBoard();
    bool own_ = false;
};

// A row of `width` pixels under `parent` (the scoreboard's list).
ScoreboardItem& CreateScoreboardRow(engine::Entity& parent, float width);

// The x of the kills, deaths and score columns of a row of `width`, for the header too.
struct ScoreColumns {
    float name, kills, deaths, score;
};
ScoreColumns ScoreColumnsFor(float width);

}  // namespace VlmTorvan
