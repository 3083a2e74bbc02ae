/*
 * Turns the service's JSON answer about itself into a struct whose fields keep their defaults
 * where a member gives nothing usable, and renders that struct as one line of text that also tells
 * how its version compares with this client's.
 */
#include "platform/velmora_server_info.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/protocol/json_text.h"

namespace Velmora {
namespace {

std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

VelmoraServerInfo VelmoraServerInfo::FromJson(const nlohmann::json& object) {
    VelmoraServerInfo info;
    if (auto text = MemberText(object, "version")) info.version = *text;
    if (auto text = MemberText(object, "requireUpdate")) {
        info.updateRequired = ParseBool(*text).value_or(false);
    }
    if (auto text = MemberText(object, "time")) {
        if (auto ticks = ParseDateTime(*text)) info.time = *ticks;
    }
    if (auto text = MemberText(object, "settings")) {
        if (auto settings = ParseJsonObject(*text)) info.settings = std::move(*settings);
    }
    if (auto text = MemberText(object, "responseEncrypted")) {
        info.responseEncrypted = ParseBool(*text).value_or(false);
    }
    return info;
}

std::string VelmoraServerInfo::ToString() const {
    // The versions are compared as lower-cased text, character by character: "0.5.0" is greater
    // than "0.4.753", and the default empty version is lower.
    int order = Lower(version).compare(Lower(kClientVersion));
    std::string relation = order < 0   ? fmt::format("lower: {}", kClientVersion)
                           : order > 0 ? fmt::format("greater: {}", kClientVersion)
                                       : std::string("match");
    return fmt::format("[Velmora Server Info] Version: {} ({}) | Time: {} | Update required: {}",
                       version, relation, FormatDateMinutes(time),
                       updateRequired ? "True" : "False");
}

}  // namespace Velmora
