/*
 * Picks the few needed values out of gateway text by plain string search, without an XML parser.
 * DescriptionLocation yields the URL from which the description is fetched, and FindGatewayControl
 * combines that URL with the fetched text. Missing pieces give nullopt, which lets discovery move
 * on to the next answer.
 */
#include "net/wire/upnp_description.h"

#include <algorithm>
#include <cctype>

namespace VlmNET {
namespace {

std::string Trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

// Gateways differ in header case, so the header name is matched without it.
size_t FindNoCase(std::string_view text, std::string_view what) {
    const auto it = std::search(text.begin(), text.end(), what.begin(), what.end(), [](char a, char b) {
        // The cast matters: toupper is undefined for negative char values, which bytes above 127
        // can be.
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
    return it == text.end() ? std::string::npos : static_cast<size_t>(it - text.begin());
}

// Takes the text from the first `open` to the first `close` after it. An empty stretch gives an
// empty string, while a missing marker gives nullopt.
std::optional<std::string> Between(std::string_view text, std::string_view open, std::string_view close) {
    const size_t a = text.find(open);
    if (a == std::string::npos) return std::nullopt;
    const size_t from = a + open.size();
    const size_t b = text.find(close, from);
    if (b == std::string::npos) return std::nullopt;
    return std::string(text.substr(from, b - from));
}

// Scheme, host and port of `url`.
std::string BaseOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const size_t slash = url.find('/', scheme + 3);
    return slash == std::string::npos ? url : url.substr(0, slash);
}

}  // namespace

std::optional<std::string> DescriptionLocation(std::string_view answer) {
    const size_t at = FindNoCase(answer, "LOCATION:");
    if (at == std::string::npos) return std::nullopt;
    // 9 is the length of "LOCATION:".
    const size_t from = at + 9;
    size_t end = answer.find('\r', from);
    // Falls back to a bare line feed when no carriage return follows; with neither, the rest of
    // the text is taken.
    if (end == std::string::npos) end = answer.find('\n', from);
    std::string url = Trim(answer.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (url.empty()) return std::nullopt;
    return url;
}

std::optional<GatewayControl> FindGatewayControl(const std::string& location, std::string_view description) {
    std::string service = "WANIPConnection";
    size_t at = description.find(service);
    // The PPP name is tried only when the IP name is nowhere in the text, so the order of services
    // in the description does not matter.
    if (at == std::string::npos) {
        service = "WANPPPConnection";
        at = description.find(service);
    }
    if (at == std::string::npos) return std::nullopt;
    std::string_view within = description.substr(at);
    // Cut at the end of this service so a later service's controlURL is not taken. Without the
    // closing tag, find gives npos and the whole rest stays.
    within = within.substr(0, within.find("</service>"));
    const std::optional<std::string> control = Between(within, "<controlURL>", "</controlURL>");
    if (!control) return std::nullopt;
    const std::string path = Trim(*control);
    return GatewayControl{"urn:schemas-upnp-org:service:" + service + ":1",
                          BaseOf(location) + (path.starts_with('/') ? "" : "/") + path};
}

}  // namespace VlmNET
