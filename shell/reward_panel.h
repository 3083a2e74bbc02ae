#pragma once
// The end-of-match reward panel: it reports the finished match to the back-end once per match
// and shows what the back-end paid (gold, diamonds, honour and, after a ranked match, the rank
// name). Showing the panel again reports nothing new, and the back-end pays once anyway.

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "engine/component.h"
#include "engine/ui/ui_text.h"
#include "platform/velmora_game.h"

namespace VlmTorvan {

class GG : public engine::Component {
  public:
    engine::UIText* goldText = nullptr;
    engine::UIText* diamondsText = nullptr;
    engine::UIText* honorText = nullptr;
    engine::UIText* rankText = nullptr;
    engine::UIText* placeText = nullptr;  // the player's place among the ranked
    engine::UIText* statusText = nullptr;
    // Called by the panel's continue button.
    std::function<void()> onContinue;

    // The rank name of rank points.
    std::string rutbeHesapla(int points) const;
    // Shows the panel for a finished match; its reward step runs when the panel is enabled.
    void Show(Velmora::MatchResult result);
    const std::optional<Velmora::MatchReward>& reward() const { return reward_; }

  protected:
    void OnEnable() override;

  private:
    void ShowReward(const Velmora::MatchReward& reward);
    Velmora::MatchResult result_;
    std::optional<Velmora::MatchReward> reward_;
    std::set<std::string> reported_;  // match keys
};

GG& BuildRewardPanel(engine::World& world, engine::Entity& parent);

}  // namespace VlmTorvan
