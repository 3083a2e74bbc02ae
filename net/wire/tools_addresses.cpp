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

#include "net/wire/http_fetch.h"
#include "net/wire/log.h"
#include "net/wire/tools.h"

namespace VlmNET {
namespace {

// Finds this machine's local and public addresses and turns host text into addresses and
// endpoints. Each cached step builds on the one before: externalAddress asks localAddress, which
// filters localAddresses, which orders networkInterfaces. The results live in one shared state
// behind a mutex that is not recursive, so a method must release it before calling another one
// that takes it. ResolveIPs runs the same chain on a background thread, which has a separate lock.
struct AddressState {
    std::mutex lock;
    std::string ipCheckerUrl;
    // Empty means the environment has not been read yet; a list with no entries means that there
    // are no services, and stops the environment from being consulted.
    std::optional<std::vector<std::string>> echoServices;
    std::optional<std::vector<NetworkInterface>> interfaces;
    std::optional<std::vector<IPAddress>> localAddresses;
    std::optional<IPAddress> localAddress;
    std::optional<IPAddress> externalAddress;
    // True only when externalAddress found a real answer, not when it fell back to the local
    // address.
    bool resolved = false;
};

AddressState& State() {
    static AddressState s;
    return s;
}

struct ResolveState {
    std::mutex lock;
    Tools::OnResolvedIPs callback;
    std::thread thread;
    bool running = false;
    ~ResolveState() {
        // Destroying a joinable std::thread ends the program, so exit waits for the worker here.
        // ResolveIPs touches State() before Resolver(), so the address state is destroyed later
        // and the worker can still use it during this wait.
        if (thread.joinable()) thread.join();
    }
};

ResolveState& Resolver() {
    static ResolveState s;
    return s;
}

// Returns a view into the caller's text, which must outlive it. The range from tab to carriage
// return covers the line ending that an echo service may put after its address.
std::string_view Trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<IPAddress> Parse(std::string_view text) {
    asio::error_code ec;
    // The overload with an error code reports bad text without throwing, which matters because
    // ResolveAddress tries host names here first.
    IPAddress a = asio::ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    return a;
}

bool IsTunnel(const ifaddrs* ifa) {
    const std::string_view name = ifa->ifa_name ? ifa->ifa_name : "";
    // Either sign is enough: the point-to-point flag catches links such as PPP whatever their
    // name, and the prefixes catch devices that lack the flag, as tap devices usually do.
    return (ifa->ifa_flags & IFF_POINTOPOINT) != 0 || name.starts_with("tun") ||
           name.starts_with("tap") || name.starts_with("wg");
}

std::optional<std::string> HttpGet(const std::string& url, int timeoutMs) {
    // An address is short; a service that streams more is not an address-echo service.
    HttpFetch request;
    request.url = url;
    request.timeoutMs = timeoutMs;
    request.maxBytes = 4096;
    return Fetch(request);
}

std::vector<std::string> EchoServicesFromEnvironment() {
    std::vector<std::string> urls;
    if (const char* env = std::getenv("VLM_ADDRESS_ECHO_URLS")) {
        std::istringstream in(env);
        // Extraction splits on any run of whitespace, so double spaces add no empty URLs. An unset
        // variable yields an empty list.
        for (std::string url; in >> url;) urls.push_back(url);
    }
    return urls;
}

}  // namespace

IPAddress Tools::defaultListenerInterface = asio::ip::address_v4::any();
int Tools::addressEchoTimeoutMs = 5000;

std::string Tools::ipCheckerUrl() {
    std::lock_guard guard(State().lock);
    return State().ipCheckerUrl;
}

void Tools::ipCheckerUrl(std::string url) {
    AddressState& s = State();
    std::lock_guard guard(s.lock);
    // Setting the same URL again keeps the cached addresses and so avoids another round of
    // requests.
    if (url == s.ipCheckerUrl) return;
    s.ipCheckerUrl = std::move(url);
    // This also drops an address chosen through the localAddress setter; the interface list stays
    // cached.
    s.localAddress.reset();
    s.externalAddress.reset();
    s.resolved = false;
}

std::vector<std::string> Tools::addressEchoServices() {
    AddressState& s = State();
    std::lock_guard guard(s.lock);
    if (!s.echoServices) s.echoServices = EchoServicesFromEnvironment();
    return *s.echoServices;
}

void Tools::addressEchoServices(std::vector<std::string> urls) {
    AddressState& s = State();
    std::lock_guard guard(s.lock);
    s.echoServices = std::move(urls);
    // Echo services influence only the public address, so the local one is kept.
    s.externalAddress.reset();
    s.resolved = false;
}

void Tools::ResetAddressCache() {
    AddressState& s = State();
    std::lock_guard guard(s.lock);
    s.interfaces.reset();
    s.localAddresses.reset();
    s.localAddress.reset();
    s.externalAddress.reset();
    s.resolved = false;
}

// getifaddrs returns one entry per address, not per interface, so entries are grouped by name:
// eth0 with an IPv4 and an IPv6 address becomes one element with two addresses. If the call fails,
// an empty list is cached. The returned reference points into the cache and is valid until
// ResetAddressCache.
const std::vector<NetworkInterface>& Tools::networkInterfaces() {
    AddressState& s = State();
    std::lock_guard guard(s.lock);
    if (s.interfaces) return *s.interfaces;
    std::vector<NetworkInterface> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        std::map<std::string, size_t> index;
        for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
            // An entry can have a null ifa_addr, so that is checked before the family is read.
            if (!ifa->ifa_name || (ifa->ifa_flags & IFF_UP) == 0 || !ifa->ifa_addr) continue;
            const int family = ifa->ifa_addr->sa_family;
            if (family != AF_INET && family != AF_INET6) continue;
            // The map stores the position in result, not a pointer, because push_back may move the
            // elements.
            auto [it, added] = index.try_emplace(ifa->ifa_name, result.size());
            if (added) result.push_back({ifa->ifa_name, IsTunnel(ifa), {}});
            char host[NI_MAXHOST];
            const socklen_t len = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
            if (getnameinfo(ifa->ifa_addr, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
                continue;
            std::string text = host;
            // A scoped address prints as "fe80::1%eth0". The suffix is cut before parsing and the
            // scope is restored below as a number from the socket address; without it a link-local
            // address would not say which interface it belongs to.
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
        freeifaddrs(list);
    }
    s.interfaces = std::move(result);
    return *s.interfaces;
}

const std::vector<IPAddress>& Tools::localAddresses() {
    // Fetched before the lock is taken, because networkInterfaces locks the same mutex.
    const std::vector<NetworkInterface>& interfaces = networkInterfaces();
    AddressState& s = State();
    std::lock_guard guard(s.lock);
    if (s.localAddresses) return *s.localAddresses;
    std::vector<IPAddress> result;
    // Two passes put tunnels behind all other interfaces while each pass walks backwards.
    // Interfaces eth0, tun0, wlan0 give the addresses of wlan0, then eth0, then tun0.
    for (bool tunnels : {false, true}) {
        for (auto it = interfaces.rbegin(); it != interfaces.rend(); ++it) {
            if (it->isTunnel != tunnels) continue;
            for (const IPAddress& a : it->unicastAddresses)
                if (IsValidAddress(a)) result.push_back(a);
        }
    }
    s.localAddresses = std::move(result);
    return *s.localAddresses;
}

IPAddress Tools::localAddress() {
    {
        std::lock_guard guard(State().lock);
        if (State().localAddress) return *State().localAddress;
    }
    const std::vector<IPAddress>& all = localAddresses();
    // The choice has three levels: loopback when there are no addresses, else the first one of
    // either family, else a better match from the loop below.
    IPAddress chosen = asio::ip::address_v4::loopback();
    if (!all.empty()) chosen = all.front();
    const bool wantV6 = defaultListenerInterface.is_v6();
    for (const IPAddress& a : all) {
        if (a.is_v6() != wantV6) continue;
        const std::string text = a.to_string();
        if (a.is_v4() ? !text.starts_with("25.") : text.starts_with("fe")) {
            chosen = a;
            break;
        }
    }
    std::lock_guard guard(State().lock);
    State().localAddress = chosen;
    return chosen;
}

void Tools::localAddress(IPAddress address) {
    const std::vector<IPAddress>& all = localAddresses();
    // An address outside the list is only warned about and is stored all the same.
    if (std::find(all.begin(), all.end(), address) == all.end())
        Log::Warning(address.to_string() +
                     " is not one of the local IP addresses. Strange things may happen.");
    std::lock_guard guard(State().lock);
    State().localAddress = address;
}

IPAddress Tools::externalAddress() {
    {
        std::lock_guard guard(State().lock);
        if (State().externalAddress) return *State().externalAddress;
    }
    const IPAddress local = localAddress();
    std::optional<IPAddress> found;
    if (local.is_v6()) {
        // An IPv6 address beyond link-local scope is taken as the public one directly, so no
        // request is made.
        for (const IPAddress& a : localAddresses()) {
            if (a.is_v6() && !a.to_v6().is_link_local()) {
                found = a;
                break;
            }
        }
    }
    if (!found) {
        std::vector<std::string> urls;
        if (std::string first = ipCheckerUrl(); !first.empty()) urls.push_back(first);
        for (std::string& url : addressEchoServices()) urls.push_back(std::move(url));
        // The lock is not held during the requests, so other callers can read the cached state
        // while a slow service is waited for. The first usable answer ends the loop.
        for (const std::string& url : urls) {
            const std::optional<std::string> body = HttpGet(url, addressEchoTimeoutMs);
            if (!body) continue;
            const std::optional<IPAddress> a = ResolveAddress(Trim(*body));
            // An answer of the other family is skipped, so local and public address can be used
            // together.
            if (a && a->is_v6() == local.is_v6()) {
                found = a;
                break;
            }
        }
    }
    std::lock_guard guard(State().lock);
    State().resolved = found.has_value();
    // The fallback is cached too, so after a failed search later calls return the local address
    // without new requests until a setter or ResetAddressCache clears it.
    State().externalAddress = found.value_or(local);
    return *State().externalAddress;
}

void Tools::ResolveIPs(OnResolvedIPs callback) {
    {
        std::lock_guard guard(State().lock);
        if (State().resolved) return;
    }
    ResolveState& r = Resolver();
    std::lock_guard guard(r.lock);
    // Stored before the running check, so a call made during a search replaces the callback that
    // the worker will use when it finishes.
    r.callback = std::move(callback);
    if (r.running) return;
    // The finished thread must be joined before its object is assigned again. This cannot deadlock
    // although the lock is held: the worker clears running under that lock and needs it no more
    // afterwards.
    if (r.thread.joinable()) r.thread.join();
    r.running = true;
    r.thread = CreateThread([] {
        const IPAddress local = localAddress();
        const IPAddress external = externalAddress();
        ResolveState& state = Resolver();
        std::lock_guard inner(state.lock);
        // Runs on the worker with the resolver lock held, so another thread that gets as far as
        // that lock in ResolveIPs waits until the callback returns.
        if (state.callback) state.callback(local, external);
        state.callback = nullptr;
        state.running = false;
    });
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
    // Rejects each address whose first number is 169, which includes the link-local range
    // 169.254.x.x.
    return !v4.to_string().starts_with("169.");
}

std::optional<IPAddress> Tools::ResolveAddress(std::string_view text) {
    text = Trim(text);
    if (text.empty()) return std::nullopt;
    // Needs its own case because the lookup below drops loopback results.
    if (text == "localhost") return asio::ip::address_v4::loopback();
    if (const size_t colon = text.find(':');
        colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        if (auto a = Parse(text.substr(0, colon))) return a;
    }
    if (auto a = Parse(text)) return a;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the lookup from listing the same address once for each type.
    // The lookup blocks the calling thread.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    const std::string host(text);
    if (getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0) return std::nullopt;
    std::optional<IPAddress> found;
    for (addrinfo* ai = results; ai && !found; ai = ai->ai_next) {
        char buf[NI_MAXHOST];
        if (getnameinfo(ai->ai_addr, ai->ai_addrlen, buf, sizeof buf, nullptr, 0, NI_NUMERICHOST) !=
            0)
            continue;
        std::string numeric = buf;
        if (const auto pct = numeric.find('%'); pct != std::string::npos) numeric.resize(pct);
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
    // Replaces any port found in the text. The cast keeps the low 16 bits, so callers must pass
    // 0..65535; 70000 would become 4464.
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
