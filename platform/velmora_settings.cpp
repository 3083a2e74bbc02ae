/*
 * Fills a settings struct from two sources, a text file and the process environment, each of which
 * overwrites just the fields it mentions. The file loader cuts a line into a name and a value,
 * looks the name up in a table and lets the setter found there convert and store the value. Both
 * loaders write into the caller's struct, so for the four fields that the environment can also
 * set, the one called last wins.
 */
#include "platform/velmora_settings.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "platform/protocol/json_text.h"

namespace Velmora {
namespace {

std::string Trim(std::string_view text) {
    const char* space = " \t\r\n";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

bool ParseDouble(const std::string& text, double& out) {
    // Succeeds when the number fills the whole text: "2.5" does, "2.5s" and an empty text do not.
    // std::from_chars ignores the locale, so the decimal mark is a point.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

using Setter = std::function<bool(VelmoraSettings&, const std::string&)>;

Setter Text(std::string VelmoraSettings::*field) {
    return [field](VelmoraSettings& s, const std::string& v) {
        s.*field = v;
        return true;
    };
}
Setter Flag(bool VelmoraSettings::*field) {
    return [field](VelmoraSettings& s, const std::string& v) {
        // Text that ParseBool cannot read leaves the field as it was; the false returned becomes
        // the loader's "bad value" error.
        auto value = ParseBool(v);
        if (value) s.*field = *value;
        return value.has_value();
    };
}
Setter Number(double VelmoraSettings::*field) {
    return [field](VelmoraSettings& s, const std::string& v) { return ParseDouble(v, s.*field); };
}
Setter Integer(int VelmoraSettings::*field) {
    return [field](VelmoraSettings& s, const std::string& v) {
        auto value = ParseInt64(v);
        if (value) s.*field = static_cast<int>(*value);
        return value.has_value();
    };
}

const std::map<std::string, Setter, std::less<>>& Setters() {
    // Built once, on the first call. The setters hold member pointers, so one table serves any
    // VelmoraSettings object. A new field can be read from a file only after it gets an entry
    // here.
    static const std::map<std::string, Setter, std::less<>> setters = {
        {"autoConnect", Flag(&VelmoraSettings::autoConnect)},
        {"reconnectDelay", Number(&VelmoraSettings::reconnectDelay)},
        {"appId", Text(&VelmoraSettings::appId)},
        {"appSecret", Text(&VelmoraSettings::appSecret)},
        {"serverUrl", Text(&VelmoraSettings::serverUrl)},
        {"alternateServerUrl", Text(&VelmoraSettings::alternateServerUrl)},
        {"useAlternateServerUrl", Flag(&VelmoraSettings::useAlternateServerUrl)},
        {"logRequests", Flag(&VelmoraSettings::logRequests)},
        {"storeCredentials", Flag(&VelmoraSettings::storeCredentials)},
        {"autoPingInterval", Number(&VelmoraSettings::autoPingInterval)},
        {"onlineSeconds", Integer(&VelmoraSettings::onlineSeconds)},
        {"playingSeconds", Integer(&VelmoraSettings::playingSeconds)},
        {"language", Text(&VelmoraSettings::language)},
        {"connectTimeout", Number(&VelmoraSettings::connectTimeout)},
        {"requestTimeout", Number(&VelmoraSettings::requestTimeout)},
        {"caCertFile", Text(&VelmoraSettings::caCertFile)},
    };
    return setters;
}

}  // namespace

std::optional<std::string> LoadSettingsFile(const std::string& path, VelmoraSettings& settings) {
    std::ifstream in(path);
    if (!in) return "cannot open " + path;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // The comment is cut off before the split, so a value cannot contain '#'.
        std::string text = Trim(line.substr(0, line.find('#')));
        if (text.empty()) continue;
        std::size_t equals = text.find('=');
        std::string where = path + ":" + std::to_string(number) + ": ";
        // The first bad line ends the loading; fields set by earlier lines stay changed.
        if (equals == std::string::npos) return where + "expected name = value";
        // Only the first '=' splits: "serverUrl = a=b" gives the value "a=b".
        std::string name = Trim(text.substr(0, equals));
        std::string value = Trim(text.substr(equals + 1));
        auto setter = Setters().find(name);
        if (setter == Setters().end()) return where + "unknown setting \"" + name + "\"";
        if (!setter->second(settings, value)) return where + "bad value for \"" + name + "\"";
    }
    return std::nullopt;
}

void LoadSettingsEnvironment(VelmoraSettings& settings) {
    auto overlay = [](const char* name, std::string& field) {
        // Null means the variable is not set and leaves the field alone; one set to an empty text
        // clears it.
        if (const char* value = std::getenv(name)) field = value;
    };
    overlay("VELMORA_APP_ID", settings.appId);
    overlay("VELMORA_APP_SECRET", settings.appSecret);
    overlay("VELMORA_SERVER_URL", settings.serverUrl);
    overlay("VELMORA_ALTERNATE_SERVER_URL", settings.alternateServerUrl);
}

}  // namespace Velmora
