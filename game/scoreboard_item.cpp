/*
 * Lays out a scoreboard row and fills it. CreateScoreboardRow makes the cells and stores pointers
 * to them in the item, and Set later writes a line through those pointers, skipping the ones that
 * are null.
 */
#include "game/scoreboard_item.h"

#include "engine/entity.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"
#include "game/display_name.h"

namespace VlmTorvan {

namespace {
constexpr float kRowHeight = 34;
constexpr float kColumn = 90;
}  // namespace

ScoreColumns ScoreColumnsFor(float width) {
    // The number columns are fixed and the name takes the rest: a width of 500 gives 8, 230, 320
    // and 410, leaving 222 for the name. Below 278 the name's width would be negative.
    return {8, width - 3 * kColumn, width - 2 * kColumn, width - kColumn};
}

void ScoreboardItem::Start() {
    // Set must have supplied a name within these 5 s for the row to stay.
    Invoke("CheckIfNullBoard", 5, [this] { CheckIfNullBoard(); });
}

void ScoreboardItem::CheckIfNullBoard() {
    // The displayed text decides, not `stats`; a row without a name cell goes too.
    if (!nameText || nameText->text.empty()) world().Destroy(entity());
}

void ScoreboardItem::Set(const PlayersStatitics& line, bool own) {
    stats = line;
    own_ = own;
    if (background) background->color = own ? ownColor : otherColor;
    if (nameText) nameText->text = ShownName(line.PlayerName);
    if (killsText) killsText->text = std::to_string(line.kills);
    if (deathsText) deathsText->text = std::to_string(line.deaths);
    if (scoreText) scoreText->text = std::to_string(line.Score());
}

ScoreboardItem& CreateScoreboardRow(engine::Entity& parent, float width) {
    engine::World& world = parent.world();
    engine::Entity& row = world.CreateEntity("Row", &parent);
    auto& background = row.AddComponent<engine::UIImage>();
    background.rect = {0, 0, width, kRowHeight};
    auto& item = row.AddComponent<ScoreboardItem>();
    item.background = &background;
    const ScoreColumns columns = ScoreColumnsFor(width);
    auto cell = [&](const char* name, float x, float w, engine::TextAlign align) -> engine::UIText& {
        auto& text = world.CreateEntity(name, &row).AddComponent<engine::UIText>();
        text.rect = {x, 0, w, kRowHeight};
        text.fontSize = 20;
        text.align = align;
        return text;
    };
    item.nameText = &cell("Name", columns.name, columns.kills - columns.name, engine::TextAlign::Left);
    item.killsText = &cell("Kills", columns.kills, kColumn, engine::TextAlign::Center);
    item.deathsText = &cell("Deaths", columns.deaths, kColumn, engine::TextAlign::Center);
    item.scoreText = &cell("Score", columns.score, kColumn, engine::TextAlign::Center);
    return item;
}

}  // namespace VlmTorvan
