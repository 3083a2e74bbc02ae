/*
 * Sends the player's game actions to one script and updates the local user from the answer.
 * Actions with a single argument go through SendOne, which builds the form and passes it by way of
 * SendForResult to Send. ReportMatch fills a larger form and calls Send itself, because it needs
 * the whole answer to read the reward. Callbacks are told of success only after the local user has
 * taken over the returned record.
 */
#include "platform/velmora_game.h"

#include "platform/protocol/json_text.h"
#include "platform/record_fields.h"
#include "platform/user.h"
#include "platform/velmora_manager.h"

namespace Velmora {
namespace {

constexpr const char* kGame = "game.php";
constexpr const char* kNoRecord = "The service answered no user record";

}  // namespace

void MatchReward::FromHashtable(const nlohmann::json& record) {
    ReadField(record, "status", status);
    ReadField(record, "gold", gold);
    ReadField(record, "diamonds", diamonds);
    ReadField(record, "honor", honor);
    ReadField(record, "rankPoints", rankPoints);
    ReadField(record, "rank", rank);
}

void VelmoraGame::Send(const VelmoraForm& form,
                       std::function<void(bool, const std::string&, const nlohmann::json&)> done) {
    // The callback captures the manager and not this object, so it is the manager that must
    // outlive the request.
    VelmoraManager& manager = manager_;
    Post(manager, kGame, form, [&manager, done = std::move(done)](const std::string& text, const std::string& error) {
        StandardResult result = ReadStandardResult(text, error);
        if (result.success) {
            auto record = ParseJsonObject(result.message.value_or(""));
            const auto& user = manager.localUser();
            // A success is turned into a failure when the message is no JSON object, no local user
            // exists or Refresh refuses the record. The answer itself is kept for the callback.
            if (!record || !user || !user->Refresh(*record)) result = {false, kNoRecord, result.answer, {}};
        }
        // Without an answer the callback gets an empty object, so it can look up keys without
        // checking for null.
        if (done) done(result.success, result.text, result.answer.value_or(nlohmann::json::object()));
    });
}

void VelmoraGame::SendForResult(const VelmoraForm& form, ResultCallback done) {
    Send(form, [done = std::move(done)](bool success, const std::string& text, const nlohmann::json&) {
        if (done) done(success, text);
    });
}

void VelmoraGame::Stake(const std::string& matchKey, ResultCallback done) {
    SendOne("stake", "Match", matchKey, std::move(done));
}

void VelmoraGame::ReportMatch(const MatchResult& result, RewardCallback done) {
    RequireInitialized(manager_);
    VelmoraForm form = ActionForm(manager_, "match_report");
    form.AddField("Match", result.matchKey);
    form.AddField("Type", result.type);
    // The replace handler substitutes invalid UTF-8 in the ranking; the default handler would
    // throw.
    form.AddField("Ranking", nlohmann::json(result.ranking).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    form.AddField("Kills", std::to_string(result.kills));
    form.AddField("Deaths", std::to_string(result.deaths));
    Send(form, [done = std::move(done)](bool success, const std::string& text, const nlohmann::json& answer) {
        // Stays at its defaults when the report fails or the answer holds no reward; the callback
        // runs either way.
        MatchReward reward;
        if (success) {
            if (auto record = ReadRecord(answer, "reward")) reward.FromHashtable(*record);
        }
        if (done) done(success, text, reward);
    });
}

void VelmoraGame::SendOne(std::string_view action, std::string_view field, std::string_view value,
                          ResultCallback done) {
    RequireInitialized(manager_);
    VelmoraForm form = ActionForm(manager_, action);
    form.AddField(field, value);
    SendForResult(form, std::move(done));
}

void VelmoraGame::Buy(std::int64_t offerId, ResultCallback done) {
    SendOne("buy", "Offer", std::to_string(offerId), std::move(done));
}

void VelmoraGame::Equip(std::int64_t itemId, ResultCallback done) {
    SendOne("equip", "Item", std::to_string(itemId), std::move(done));
}

void VelmoraGame::Unequip(std::int64_t itemId, ResultCallback done) {
    SendOne("unequip", "Item", std::to_string(itemId), std::move(done));
}

void VelmoraGame::SelectCharacter(std::int64_t characterId, ResultCallback done) {
    SendOne("select_character", "Character", std::to_string(characterId), std::move(done));
}

}  // namespace Velmora
