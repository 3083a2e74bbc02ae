/*
 * Builds account JSON in layers: BaseRecord lays down the shared fields, OwnRecord adds the
 * session token and e-mail, and LoginRecord fills in missing ban keys on top of that, while
 * PublicRecord uses the base alone with a guest's name replaced.
 */
#include "backend/account_record.h"

#include "platform/protocol/velmora_time.h"

namespace backend {
namespace {

nlohmann::ordered_json BaseRecord(const Account& account, const std::string& shownName) {
    nlohmann::ordered_json record;
    record["Id"] = account.id;
    record["Username"] = shownName;
    // lastSeen counts seconds, so it is scaled to ticks before the epoch's own tick count is
    // added; 0 formats as the Unix epoch.
    record["LastSeen"] = Velmora::FormatDateTime(Velmora::kUnixEpochTicks +
                                                 account.lastSeen * Velmora::kTicksPerSecond);
    record["CustomData"] = account.customData;
    record["AppCustomData"] = account.appCustomData;
    nlohmann::ordered_json platforms = nlohmann::ordered_json::array();
    for (const auto& [key, id] : account.platforms) {
        platforms.push_back({{"PlatformKey", key}, {"PlatformId", id}});
    }
    record["Platforms"] = std::move(platforms);
    return record;
}

}  // namespace

nlohmann::ordered_json OwnRecord(const Account& account, const std::string& sessionToken) {
    nlohmann::ordered_json record = BaseRecord(account, account.userName);
    record["GUID"] = sessionToken;
    record["Email"] = account.email;
    return record;
}

nlohmann::ordered_json LoginRecord(const Account& account, const std::string& sessionToken) {
    nlohmann::ordered_json record = OwnRecord(account, sessionToken);
    // The client shows or hides its ban panel by these at every login, so they are always
    // there: an account that is not banned reads 0 and "".
    nlohmann::ordered_json& custom = record["CustomData"];
    // A string index on an array or a scalar throws in nlohmann::json, so anything but an object
    // is replaced first.
    if (!custom.is_object()) custom = nlohmann::ordered_json::object();
    if (!custom.contains("banAccount")) custom["banAccount"] = 0;
    if (!custom.contains("banReason")) custom["banReason"] = "";
    return record;
}

nlohmann::ordered_json PublicRecord(const Account& account) {
    return BaseRecord(account, account.guest ? "Guest-" + std::to_string(account.id) : account.userName);
}

std::string RecordText(const nlohmann::ordered_json& record) {
    // Invalid UTF-8 is replaced instead of making dump throw, and -1 keeps the text on one line.
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace backend
