/*
 * Turns the JSON array fields of match requests into checked values. All three parsers start with
 * ParseArray, which bounds the size and requires an array, and then check element by element. One
 * bad id or match rejects the whole field, so a caller never gets a partial list.
 */
#include "backend/match_forms.h"

#include <algorithm>

#include "backend/request_values.h"
#include "platform/protocol/json_text.h"

namespace backend {
namespace {

constexpr std::size_t kMaxFieldBytes = 64 * 1024;
constexpr std::size_t kMaxMatches = 64;

std::optional<nlohmann::json> ParseArray(std::string_view text) {
    // An absent field counts as an empty list, not as an error.
    if (text.empty()) return nlohmann::json::array();
    if (text.size() > kMaxFieldBytes) return std::nullopt;
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // tests.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_array()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> PositiveId(const nlohmann::json& value) {
    auto id = Velmora::ParseInt64(Velmora::JsonText(value));
    if (!id || *id < 1) return std::nullopt;
    return id;
}

std::optional<std::vector<MatchParticipant>> Participants(const nlohmann::json& list) {
    if (!list.is_array() || list.size() > kMaxMatchUsers) return std::nullopt;
    std::vector<MatchParticipant> users;
    for (const nlohmann::json& item : list) {
        MatchParticipant user;
        // An element is a bare id or an object: [5, {"IdAccount": 6}] names players 5 and 6. The
        // type is tested first because value() throws on anything but an object.
        auto id = PositiveId(item.is_object() ? item.value("IdAccount", nlohmann::json()) : item);
        if (!id) return std::nullopt;
        user.accountId = *id;
        if (item.is_object()) {
            auto data = Velmora::NestedMember(item, "CustomData");
            // Custom data that is not an object is dropped here, while for a match it rejects the
            // list.
            if (data && data->is_object()) user.customData = std::move(*data);
        }
        // A player named twice is kept once, with the custom data of the first entry.
        auto same = std::find_if(users.begin(), users.end(),
                                 [&](const MatchParticipant& u) { return u.accountId == user.accountId; });
        if (same == users.end()) users.push_back(std::move(user));
    }
    return users;
}

}  // namespace

std::optional<std::vector<MatchParticipant>> ParseParticipants(std::string_view text) {
    auto list = ParseArray(text);
    if (!list) return std::nullopt;
    return Participants(*list);
}

std::optional<std::vector<std::int64_t>> ParseIdArray(std::string_view text) {
    auto list = ParseArray(text);
    // Unlike the participants, repeated ids are kept, in the order given.
    if (!list || list->size() > kMaxMatchUsers) return std::nullopt;
    std::vector<std::int64_t> ids;
    for (const nlohmann::json& item : *list) {
        auto id = PositiveId(item);
        if (!id) return std::nullopt;
        ids.push_back(*id);
    }
    return ids;
}

std::optional<std::vector<MatchData>> ParseMatchList(std::string_view text, std::string& error) {
    auto list = ParseArray(text);
    if (!list || list->size() > kMaxMatches) {
        error = "Invalid matches";
        return std::nullopt;
    }
    std::vector<MatchData> matches;
    for (const nlohmann::json& item : *list) {
        if (!item.is_object()) {
            error = "Invalid matches";
            return std::nullopt;
        }
        MatchData match;
        // A missing id becomes 0 and passes; one that is not a number becomes -1 and fails the
        // check below.
        match.id = Velmora::ParseInt64(Velmora::MemberText(item, "Id").value_or("0")).value_or(-1);
        match.title = Velmora::MemberText(item, "Title").value_or("");
        auto rounds = Velmora::ParseInt64(Velmora::MemberText(item, "Rounds").value_or("1"));
        std::string expires = Velmora::MemberText(item, "DateExpire").value_or("");
        // No expiry date gives 0, while a date that cannot be read gives no value and rejects the
        // list.
        auto expireAt = expires.empty() ? std::optional<std::int64_t>(0) : ParseDateText(expires);
        auto users = Participants(item.value("Users", nlohmann::json::array()));
        auto data = Velmora::NestedMember(item, "CustomData");
        if (match.id < 0 || match.title.size() > kMaxTitleLength || !rounds || *rounds < 1 ||
            *rounds > kMaxRounds || !expireAt || !users || (data && !data->is_object())) {
            error = "Invalid matches";
            return std::nullopt;
        }
        // Narrowed after the range check above.
        match.rounds = static_cast<int>(*rounds);
        match.expires = *expireAt;
        match.users = std::move(*users);
        if (data) match.customData = std::move(*data);
        matches.push_back(std::move(match));
    }
    return matches;
}

}  // namespace backend
