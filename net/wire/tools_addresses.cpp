// Tools: local and public addresses, host text to addresses and endpoints.
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include "http/http_client.h"
#include "net/wire/log.h"
#include "net/wire/tools.h"

namespace VlmNET {
namespace {

// Strips spaces and the control characters from tab to carriage return at both ends. The result is
// a view into the caller's text, so that text must outlive it.
std::string_view Trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Uses the error-code overload, so text that is no numeric address gives none instead of an
// exception. No name lookup happens here.
std::optional<IPAddress> Parse(std::string_view text) {
    asio::error_code ec;
    IPAddress a = asio::ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    return a;
}

// Either sign is enough: the point-to-point flag or a name prefix. The prefixes catch interfaces
// that lack the flag, such as a "tap0" device.
bool IsTunnel(const ifaddrs* ifa) {
    const std::string_view name = ifa->ifa_name ? ifa->ifa_name : "";
    return (ifa->ifa_flags & IFF_POINTOPOINT) != 0 || name.starts_with("tun") ||
           name.starts_with("tap") || name.starts_with("wg");
}

std::optional<std::string> HttpGet(const std::string& url, int timeoutMs) {
    // An address is short; a service that streams more is not an address-echo service.
    vlm::http::Request request;
    request.url = url;
    // One limit serves both fields, so externalAddress passes a single time-out per service.
    request.connectTimeoutMs = request.totalTimeoutMs = timeoutMs;
    request.maxBytes = 4096;
    return vlm::http::FetchBody(request);
}

std::vector<NetworkInterface> ReadInterfaces() {
    std::vector<NetworkInterface> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return result;
    // getifaddrs yields one entry per address, so an interface with two addresses appears twice.
    // The map leads from its name to its place in the result, and both addresses land in one
    // NetworkInterface.
    std::map<std::string, size_t> index;
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        // Some entries carry no address at all, so the pointer is tested before the family is read
        // through it.
        if (!ifa->ifa_name || (ifa->ifa_flags & IFF_UP) == 0 || !ifa->ifa_addr) continue;
        const int family = ifa->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        auto [it, added] = index.try_emplace(ifa->ifa_name, result.size());
        if (added) result.push_back({ifa->ifa_name, IsTunnel(ifa), {}});
        char host[NI_MAXHOST];
        const socklen_t len = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (getnameinfo(ifa->ifa_addr, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        std::string text = host;
        // A link-local IPv6 address is printed with its zone, as in "fe80::1%eth0". The zone is
        // cut off here and put back below as the numeric scope id, without which the address does
        // not say which link it belongs to.
        if (const auto pct = text.find('%'); pct != std::string::npos) text.resize(pct);
        if (auto a = Parse(text)) {
            if (a->is_v6() && ifa->ifa_addr->sa_family == AF_INET6) {
                auto v6 = a->to_v6();
                v6.scope_id(reinterpret_cast<sockaddr_in6*>(ifa->ifa_addr)->sin6_scope_id);
                a = IPAddress(v6);
            }
            result[it->second].unicastAddresses.push_back(*a);
        }
    }
    // Reached on every path after getifaddrs succeeds, since the loop leaves early only by
    // continue. Names and addresses were copied, so nothing in the result points into the freed
    // list.
    freeifaddrs(list);
    return result;
}

}  // namespace

std::vector<std::string> AddressOptions::AddressEchoUrlsFromEnvironment() {
    std::vector<std::string> urls;
    if (const char* env = std::getenv("VLM_ADDRESS_ECHO_URLS")) {
        // Splits on any run of white space, so doubled blanks give no empty entries. An unset
        // variable leaves the list empty, and externalAddress then asks no service.
        std::istringstream in(env);
        for (std::string url; in >> url;) urls.push_back(url);
    }
    return urls;
}

IPAddress AddressOptions::LocalAddress() const {
    if (localAddress) return *localAddress;
    return Tools::localAddress(listenerInterface.is_v6());
}

const std::vector<NetworkInterface>& Tools::networkInterfaces() {
    // The one process-wide cache of the layer: computed once (thread-safe static
    // initialisation), immutable afterwards.
    static const std::vector<NetworkInterface> interfaces = ReadInterfaces();
    return interfaces;
}

const std::vector<IPAddress>& Tools::localAddresses() {
    // Built once from the cached interfaces. The outer loop takes plain interfaces first and
    // tunnels second, each in reverse: eth0, tun0, wlan0 gives the addresses of wlan0, eth0, tun0.
    static const std::vector<IPAddress> addresses = [] {
        const std::vector<NetworkInterface>& interfaces = networkInterfaces();
        std::vector<IPAddress> result;
        for (bool tunnels : {false, true}) {
            for (auto it = interfaces.rbegin(); it != interfaces.rend(); ++it) {
                if (it->isTunnel != tunnels) continue;
                for (const IPAddress& a : it->unicastAddresses)
                    if (IsValidAddress(a)) result.push_back(a);
            }
        }
        return result;
    }();
    return addresses;
}

IPAddress Tools::localAddress(bool ipv6) {
    const std::vector<IPAddress>& all = localAddresses();
    IPAddress chosen = asio::ip::address_v4::loopback();
    // The fallback is the first entry of the list, whichever family it has. Loopback remains only
    // when the list is empty.
    if (!all.empty()) chosen = all.front();
    for (const IPAddress& a : all) {
        if (a.is_v6() != ipv6) continue;
        const std::string text = a.to_string();
        // An IPv4 address is taken unless it starts with "25."; an IPv6 address is taken only when
        // its text starts with "fe", which covers link-local ones (fe80::). Any other address can
        // still come back as the fallback.
        if (a.is_v4() ? !text.starts_with("25.") : text.starts_with("fe")) return a;
    }
    return chosen;
}

IPAddress Tools::externalAddress(const AddressOptions& options) {
    const IPAddress local = options.LocalAddress();
    // For IPv6 the machine's own list may already hold a usable address, which saves the network
    // requests below.
    if (local.is_v6()) {
        for (const IPAddress& a : localAddresses())
            if (a.is_v6() && !a.to_v6().is_link_local()) return a;
    }
    for (const std::string& url : options.addressEchoUrls) {
        const std::optional<std::string> body = HttpGet(url, options.addressEchoTimeoutMs);
        if (!body) continue;
        const std::optional<IPAddress> a = ResolveAddress(Trim(*body));
        // An answer of the other family is passed over and the next service is asked. A failed
        // request or an unreadable answer is handled the same way.
        if (a && a->is_v6() == local.is_v6()) return *a;
    }
    return local;
}

bool Tools::IsValidAddress(const std::optional<IPAddress>& address) {
    if (!address) return false;
    if (address->is_v6()) {
        const asio::ip::address_v6 v6 = address->to_v6();
        if (v6.is_site_local() || v6.is_multicast() || v6.is_loopback() || v6.is_unspecified())
            return false;
        if (v6.is_v4_mapped())
            return IsValidAddress(IPAddress(asio::ip::make_address_v4(asio::ip::v4_mapped, v6)));
        return true;
    }
    const asio::ip::address_v4 v4 = address->to_v4();
    if (v4.is_loopback() || v4.is_unspecified() || v4 == asio::ip::address_v4::broadcast())
        return false;
    // Refuses everything that starts with 169, which includes the self-assigned link-local range
    // 169.254.x.x.
    return !v4.to_string().starts_with("169.");
}

std::optional<IPAddress> Tools::ResolveAddress(std::string_view text) {
    text = Trim(text);
    if (text.empty()) return std::nullopt;
    if (text == "localhost") return asio::ip::address_v4::loopback();
    if (const size_t colon = text.find(':');
        colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        if (auto a = Parse(text.substr(0, colon))) return a;
    }
    if (auto a = Parse(text)) return a;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    const std::string host(text);
    // This lookup may block on the resolver. It is reached only when the text is neither
    // "localhost" nor a numeric address.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0) return std::nullopt;
    std::optional<IPAddress> found;
    for (addrinfo* ai = results; ai && !found; ai = ai->ai_next) {
        char buf[NI_MAXHOST];
        if (getnameinfo(ai->ai_addr, ai->ai_addrlen, buf, sizeof buf, nullptr, 0, NI_NUMERICHOST) !=
            0)
            continue;
        std::string numeric = buf;
        if (const auto pct = numeric.find('%'); pct != std::string::npos) numeric.resize(pct);
        // Loopback results are skipped, so a name that resolves to nothing else gives none. The
        // first other address ends the loop through its condition.
        if (auto a = Parse(numeric); a && !a->is_loopback()) found = a;
    }
    freeaddrinfo(results);
    return found;
}

std::optional<IPEndPoint> Tools::ResolveEndPoint(std::string_view text) {
    std::string_view host = text;
    int port = 0;
    if (const size_t colon = text.find(':');
        colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        host = text.substr(0, colon);
        const std::string_view portText = Trim(text.substr(colon + 1));
        int parsed = 0;
        const auto [end, ec] =
            std::from_chars(portText.data(), portText.data() + portText.size(), parsed);
        // from_chars stops at the first character it cannot use, so the end position must be
        // compared as well; "80x" would otherwise pass as 80.
        if (ec == std::errc() && end == portText.data() + portText.size() && parsed >= 0 &&
            parsed <= 65535)
            port = parsed;
    }
    const std::optional<IPAddress> address = ResolveAddress(host);
    if (!address) return std::nullopt;
    return IPEndPoint{*address, static_cast<uint16_t>(port)};
}

std::optional<IPEndPoint> Tools::ResolveEndPoint(std::string_view text, int port) {
    std::optional<IPEndPoint> ep = ResolveEndPoint(text);
    // Replaces a port found in the text. The caller must pass 0..65535, as the cast keeps only the
    // low 16 bits.
    if (ep) ep->port = static_cast<uint16_t>(port);
    return ep;
}

std::optional<std::string> Tools::GetSubnet(const IPAddress& address) {
    const std::string text = address.to_string();
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    return text.substr(0, dot);
}

}  // namespace VlmNET
