/*
 * Fills a player's profile from a service record, turns it back into one, and derives presence
 * from the last-seen time. FromJson only parses and then hands over to the virtual FromHashtable,
 * so a derived class reads its own keys on that path too.
 */
#include "platform/profile.h"

#include "platform/protocol/json_text.h"

namespace Velmora {

ProfileState Profile::state(int onlineSeconds, int playingSeconds, Ticks utcNow) const {
    if (!_lastSeen) return ProfileState::Offline;
    // Whole seconds, rounded toward zero. With limits of 300 online and 60 playing, 45 seconds ago
    // is Playing, 120 is Online and 301 is Offline. A time ahead of utcNow gives a negative count
    // and passes as recent.
    std::int64_t seconds = (utcNow - *_lastSeen) / kTicksPerSecond;
    if (seconds > onlineSeconds) return ProfileState::Offline;
    if (playingSeconds > 0 && seconds <= playingSeconds) return ProfileState::Playing;
    return ProfileState::Online;
}

bool Profile::FromJson(std::string_view text) {
    auto record = ParseJsonObject(text);
    if (!record) return false;
    FromHashtable(*record);
    return true;
}

void Profile::FromHashtable(const nlohmann::json& record) {
    if (!record.is_object()) return;
    if (auto text = MemberText(record, "Id")) {
        if (auto id = ParseInt64(*text)) _id = *id;
    }
    if (auto text = MemberText(record, "Username")) _userName = *text;
    if (auto text = MemberText(record, "GUID")) _sessionToken = *text;
    // Unlike a bad Id, an unreadable date clears the old value, and state() then says Offline.
    if (auto text = MemberText(record, "LastSeen")) _lastSeen = ParseDateTime(*text);
    if (auto text = MemberText(record, "Email")) email = *text;
    auto table = [&](std::string_view key, nlohmann::json& field) {
        auto value = NestedMember(record, key);
        if (value && value->is_object()) field = std::move(*value);
    };
    table("CustomData", customData);
    table("AppCustomData", appCustomData);
    if (auto list = NestedMember(record, "Platforms"); list && list->is_array()) {
        // The new list replaces the old one whole; an entry lacking a key stays in with an empty
        // string.
        _platforms.clear();
        for (const nlohmann::json& item : *list) {
            _platforms.push_back({MemberText(item, "PlatformKey").value_or(""),
                                  MemberText(item, "PlatformId").value_or("")});
        }
    }
}

nlohmann::json Profile::ToHashtable() const {
    nlohmann::json record = {{"Id", _id},
                             {"Username", _userName},
                             {"GUID", _sessionToken},
                             {"Email", email},
                             {"CustomData", customData},
                             {"AppCustomData", appCustomData}};
    // An unknown time is left out, so a profile that reads this record keeps its own.
    if (_lastSeen) record["LastSeen"] = FormatDateTime(*_lastSeen);
    return record;
}

}  // namespace Velmora
