/*
 * Shows what a finished match earned. Show stores the result and reopens the panel; enabling it
 * sends the result to the back-end through the account session, once per match key, and the
 * answer, arriving through a callback, is kept and written into the labels. BuildRewardPanel lays
 * out those labels and leaves the panel hidden until a result is shown.
 */
#include "shell/reward_panel.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/world.h"
#include "game/game_context.h"
#include "game/shop_rules.h"
#include "shell/account_session.h"
#include "shell/localized_text.h"
#include "shell/ui_kit.h"

namespace VlmTorvan {

std::string GG::rutbeHesapla(int points) const {
    return RankName(world().Service<GameContext>().content().progress, points);
}

void GG::Show(Velmora::MatchResult result) {
    result_ = std::move(result);
    // Switched off first so that a panel already open is enabled anew: OnEnable does the
    // reporting, and reads the result stored above.
    entity().SetActive(false);
    ui::ShowPanel(entity(), true);
}

void GG::OnEnable() {
    if (result_.matchKey.empty()) return;
    // The insert tells whether the key is new. Reopening the panel for a known match redraws the
    // kept reward, if it has come, and sends nothing.
    if (!reported_.insert(result_.matchKey).second) {
        if (reward_) ShowReward(*reward_);
        return;
    }
    // Forgets the previous match's reward, so reopening before the answer arrives can't show old
    // amounts.
    reward_.reset();
    for (engine::UIText* t : {goldText, diamondsText, honorText, rankText})
        if (t) t->text = "...";
    if (statusText) LocalizedText::Set(*statusText, "LoadingLang");
    AccountSession& session = world().Service<AccountSession>();
    if (!session.authenticated()) {
        if (statusText) LocalizedText::Set(*statusText, "RewardOffline");
        return;
    }
    // The answer may come after the panel is gone, so the callback holds a Ref and checks it
    // instead of using a bare this.
    engine::Ref<GG> self(this);
    session.game().ReportMatch(result_, [self](bool ok, const std::string& message, const Velmora::MatchReward& reward) {
        GG* panel = self.Get();
        if (!panel) return;
        if (!ok) {
            // Nothing was paid; the amounts stay unshown rather than claim a reward.
            if (panel->statusText) LocalizedText::Set(*panel->statusText, "RewardFailed", " " + message);
            return;
        }
        panel->reward_ = reward;
        panel->ShowReward(reward);
    });
}

void GG::ShowReward(const Velmora::MatchReward& reward) {
    const bool paid = reward.paid();
    if (goldText) goldText->text = "+" + std::to_string(paid ? reward.gold : 0);
    if (diamondsText) diamondsText->text = "+" + std::to_string(paid ? reward.diamonds : 0);
    if (honorText) honorText->text = "+" + std::to_string(paid ? reward.honor : 0);
    if (rankText) {
        const bool ranked = result_.type == "mm";
        // Other match types show "-"; a ranked one shows the rank if it was paid and has one, else
        // "?".
        rankText->text = !ranked ? "-" : paid && !reward.rank.empty() ? reward.rank : "?";
    }
    if (placeText) {
        auto it = std::find(result_.ranking.begin(), result_.ranking.end(),
                            world().Service<AccountSession>().user() ? world().Service<AccountSession>().user()->publicName() : "");
        // Positions count from zero, so index 2 of 10 reads "3 / 10"; a name not in the ranking
        // gives "-".
        placeText->text = it == result_.ranking.end()
                              ? "-"
                              : fmt::format("{} / {}", it - result_.ranking.begin() + 1, result_.ranking.size());
    }
    if (statusText) {
        if (reward.status == "pending") LocalizedText::Set(*statusText, "RewardPending");
        else if (reward.status == "unranked") LocalizedText::Set(*statusText, "RewardNone");
        else LocalizedText::Set(*statusText, "RewardPaid");
    }
}

GG& BuildRewardPanel(engine::World& world, engine::Entity& parent) {
    using engine::TextAlign;
    engine::Entity& panel = ui::Panel(world, &parent, "GG", {340, 120, 600, 460});
    auto& gg = panel.AddComponent<GG>();
    LocalizedText::Set(ui::Label(world, &panel, "Title", {0, 408, 600, 40}, "", 30, TextAlign::Center), "RewardTitle");
    // Builds one line of icon, caption and value, and returns the value label for the component to
    // fill later. Lines are 40 high and the four amounts 50 apart, from 310 down to 160; the place
    // line at 356 clears the one that ends at 310 + 40 = 350.
    auto row = [&](const char* name, const char* key, float y, const char* sprite, engine::Color color) {
        auto& icon = world.CreateEntity(std::string(name) + "Icon", &panel).AddComponent<engine::UIImage>();
        icon.rect = {120, y, 40, 40};
        icon.sprite = sprite;
        icon.color = color;
        LocalizedText::Set(ui::Label(world, &panel, std::string(name) + "Title", {170, y, 180, 40}, "", 20), key);
        auto& value = ui::Label(world, &panel, name, {360, y, 140, 40}, "", 26);
        value.color = color;
        return &value;
    };
    gg.goldText = row("Gold", "GoldTitle", 310, "coin", ui::kGold);
    gg.diamondsText = row("Diamonds", "DiamondsTitle", 260, "gem", ui::kDiamond);
    gg.honorText = row("Honor", "HonorTitle", 210, "star", engine::Color::White());
    gg.rankText = row("Rank", "LeagueTitle", 160, "trophy", ui::kGold);
    gg.placeText = row("Place", "PlaceTitle", 356, "crown", engine::Color::White());
    gg.statusText = &ui::Label(world, &panel, "Status", {30, 90, 540, 50}, "", 16, TextAlign::Center);
    gg.statusText->wrap = true;
    auto& next = ui::Button(world, &panel, "Continue", {220, 24, 160, 48}, "", [&gg] {
        // Hidden before the callback, so a panel that onContinue opens, even this one, isn't
        // closed again.
        ui::ShowPanel(gg.entity(), false);
        if (gg.onContinue) gg.onContinue();
    });
    LocalizedText::Set(*ui::Caption(next), "ContinueButton");
    ui::ShowPanel(panel, false);
    return gg;
}

}  // namespace VlmTorvan
