#include "platform/user.h"

#include "platform/json_text.h"

namespace Velmora {

bool User::FromJson(std::string_view text) {
    auto record = ParseJsonObject(text);
    if (!record) return false;
    FromHashtable(*record);
    return true;
}

void User::FromHashtable(const nlohmann::json& record) {
    if (auto text = MemberText(record, "Id")) id_ = ParseInt64(*text).value_or(0);
    if (auto text = MemberText(record, "Username")) userName_ = *text;
    if (auto text = MemberText(record, "GUID")) sessionToken_ = *text;
}

void User::FromUser(const User& other) {
    nlohmann::json record = {
        {"Id", other.id_}, {"Username", other.userName_}, {"GUID", other.sessionToken_}};
    FromHashtable(record);
}

}  // namespace Velmora
