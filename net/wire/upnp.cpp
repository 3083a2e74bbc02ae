#include "net/wire/upnp.h"

#include <poll.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "http/http_client.h"
#include "net/wire/log.h"
#include "net/wire/upnp_description.h"

namespace VlmNET {

namespace {

using udp = asio::ip::udp;
using namespace std::chrono_literals;

// Sent as it stands wherever discoveryAddress points, so the HOST line does not follow the statics
// above.
constexpr const char* kSearch =
    "M-SEARCH * HTTP/1.1\n"
    "HOST: 239.255.255.250:1900\n"
    "ST:upnp:rootdevice\n"
    "MAN:\"ssdp:discover\"\n"
    "MX:3\n"
    "\n";

// Packs port and protocol into one number: TCP 7777 gives 7777 * 256 + 1 = 1990913, UDP 7777 gives
// 1990912. Close unpacks it with >> 8 and & 1.
int32_t MappingKey(int32_t port, bool tcp) { return port << 8 | (tcp ? 1 : 0); }

// A gateway's exchanges: small answers, one limit for connecting and for the whole transfer.
vlm::http::Request Request(const std::string& url, int timeoutMs, const std::atomic<bool>* cancel) {
    vlm::http::Request r;
    r.url = url;
    r.connectTimeoutMs = r.totalTimeoutMs = timeoutMs;
    r.maxBytes = 1 << 20;
    r.cancel = cancel;
    return r;
}

IPAddress FirstIPv4() {
    for (const IPAddress& a : Tools::localAddresses())
        if (a.is_v4()) return a;
    return {};
}

std::string Envelope(const std::string& action, const std::string& serviceType,
                     const std::vector<std::pair<std::string, std::string>>& arguments) {
    std::string body =
        "<?xml version=\"1.0\"?>\r\n"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
        "<s:Body>\r\n<u:" +
        action + " xmlns:u=\"" + serviceType + "\">\r\n";
    // Arguments keep the order of the list: {"NewExternalPort", "7777"} becomes
    // <NewExternalPort>7777</NewExternalPort>.
    for (const auto& [name, value] : arguments) body += "<" + name + ">" + value + "</" + name + ">\r\n";
    body += "</u:" + action + ">\r\n</s:Body>\r\n</s:Envelope>\r\n";
    return body;
}

}  // namespace

UPnP::UPnP() : UPnP(Options()) {}

UPnP::UPnP(Options options) : options_(std::move(options)) {}

UPnP::~UPnP() {
    // Workers capture this, so they must have ended before the members go away; the flag shortens
    // their waits.
    interrupt_ = true;
    JoinAll();
}

IPAddress UPnP::gatewayAddress() const {
    std::lock_guard guard(lock_);
    return gateway_;
}

std::string UPnP::controlUrl() const {
    std::lock_guard guard(lock_);
    return controlUrl_;
}

void UPnP::Start() {
    if (status_ != Status::Inactive || options_.addresses.listenerInterface.is_v6()) return;
    status_ = Status::Searching;
    Spawn([this] { Discover(); });
}

void UPnP::Discover() {
    const IPAddress& wanted = options_.discoveryInterface;
    const IPAddress local = wanted.is_unspecified() ? FirstIPv4() : wanted;
    if (!local.is_v4()) {
        status_ = Status::Failure;
        return;
    }
    try {
        asio::io_context io;
        udp::socket socket(io, udp::endpoint(local, 0));
        const udp::endpoint group(options_.discoveryAddress, options_.discoveryPort);
        for (int i = 0; i < 3; ++i) socket.send_to(asio::buffer(std::string_view(kSearch)), group);

        std::array<char, 4096> answer{};
        // Answers that do not lead to a gateway are skipped; the bound keeps a chatty network
        // from holding the search open.
        for (int answers = 0; answers < 64; ++answers) {
            // Wait in short slices so an interrupt is noticed quickly.
            int waited = 0;
            bool readable = false;
            while (!readable && waited < options_.discoveryTimeoutMs && !interrupt_) {
                pollfd p{socket.native_handle(), POLLIN, 0};
                const int slice = std::min(50, options_.discoveryTimeoutMs - waited);
                readable = ::poll(&p, 1, slice) > 0;
                waited += slice;
            }
            if (interrupt_) {
                status_ = Status::Inactive;
                return;
            }
            if (!readable) break;
            udp::endpoint from;
            const size_t n = socket.receive_from(asio::buffer(answer), from);
            const std::optional<std::string> location = DescriptionLocation({answer.data(), n});
            if (!location) continue;

            const std::optional<std::string> description = vlm::http::FetchBody(
                Request(*location, options_.requestTimeoutMs, &interrupt_));
            if (!description) continue;
            const std::optional<GatewayControl> control = FindGatewayControl(*location, *description);
            if (!control) continue;
            {
                std::lock_guard guard(lock_);
                gateway_ = from.address();
                controlUrl_ = control->controlUrl;
                serviceType_ = control->serviceType;
            }
            status_ = Status::Success;
            return;
        }
    } catch (const std::exception& e) {
        Log::Warning(std::string("UPnP discovery: ") + e.what());
    }
    status_ = Status::Failure;
}

bool UPnP::AwaitDiscovery() const {
    // Discovery ends by itself: each answer is awaited for a bounded time.
    while (status_ == Status::Searching && !interrupt_) std::this_thread::sleep_for(10ms);
    // An interrupted worker reports false even after a successful search, so it does not begin a
    // mapping while Close is joining.
    return status_ == Status::Success && !interrupt_;
}

void UPnP::Open(int32_t port, bool tcp, OnPortRequest callback) {
    const int32_t protocol = tcp ? 6 : 17;
    const int32_t key = MappingKey(port, tcp);
    bool known;
    {
        std::lock_guard guard(lock_);
        known = std::find(opened_.begin(), opened_.end(), key) != opened_.end();
    }
    if (options_.addresses.listenerInterface.is_v6() || port <= 0 || known ||
        status_ == Status::Failure) {
        if (callback) callback(*this, port, protocol, false);
        return;
    }
    if (status_ == Status::Inactive) {
        Start();
        WaitForThreads();
    }
    if (options_.addresses.LocalAddress() == asio::ip::make_address("127.0.0.1")) return;
    {
        std::lock_guard guard(lock_);
        opened_.push_back(key);
    }
    Spawn([this, port, tcp, protocol, callback = std::move(callback)] {
        const bool ok = AwaitDiscovery() && AddMapping(port, tcp);
        if (callback) callback(*this, port, protocol, ok);
    });
}

void UPnP::ClosePort(int32_t port, bool tcp, OnPortRequest callback) {
    const int32_t protocol = tcp ? 6 : 17;
    bool known;
    {
        std::lock_guard guard(lock_);
        const auto it = std::find(opened_.begin(), opened_.end(), MappingKey(port, tcp));
        known = it != opened_.end();
        // The key goes whatever the gateway answers later, so the port can be opened again and
        // Close will not delete it twice.
        if (known) opened_.erase(it);
    }
    if (!known || status_ != Status::Success) {
        if (callback) callback(*this, port, protocol, false);
        return;
    }
    // With no callback the request runs on the calling thread, which blocks until the single
    // attempt ends.
    if (!callback) {
        DeleteMapping(port, tcp);
        return;
    }
    Spawn([this, port, tcp, protocol, callback = std::move(callback)] {
        callback(*this, port, protocol, DeleteMapping(port, tcp));
    });
}

void UPnP::Close() {
    interrupt_ = true;
    JoinAll();
    // Soap sends nothing while the flag is set, so it must be cleared before the deletions below,
    // and not before the workers are joined.
    interrupt_ = false;
    std::vector<int32_t> remaining;
    {
        std::lock_guard guard(lock_);
        remaining.swap(opened_);
    }
    // AddMapping runs only after Success, so without it there is nothing at the gateway to remove.
    if (status_ != Status::Success) return;
    for (auto it = remaining.rbegin(); it != remaining.rend(); ++it) DeleteMapping(*it >> 8, (*it & 1) != 0);
}

void UPnP::WaitForThreads() {
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard guard(lock_);
            if (std::all_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.done.load(); }))
                return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

bool UPnP::Soap(const std::string& action, const std::vector<std::pair<std::string, std::string>>& arguments,
                int attempts) {
    vlm::http::Request request;
    {
        std::lock_guard guard(lock_);
        request = Request(controlUrl_, options_.requestTimeoutMs, &interrupt_);
        request.body = Envelope(action, serviceType_, arguments);
        request.headers = {"SOAPACTION: \"" + serviceType_ + "#" + action + "\"",
                           "Content-Type: text/xml; charset=\"utf-8\""};
    }
    for (int i = 0; i < attempts && !interrupt_; ++i) {
        // A gateway's fault answer comes with an error status and does not count as an answer.
        const std::optional<std::string> answer = vlm::http::FetchBody(request);
        if (answer && !answer->empty()) return true;
    }
    return false;
}

bool UPnP::AddMapping(int32_t port, bool tcp) {
    const std::string p = std::to_string(port);
    return Soap("AddPortMapping",
                {{"NewRemoteHost", ""},
                 {"NewExternalPort", p},
                 {"NewProtocol", tcp ? "TCP" : "UDP"},
                 {"NewInternalPort", p},
                 {"NewInternalClient", options_.addresses.LocalAddress().to_string()},
                 {"NewEnabled", "1"},
                 {"NewPortMappingDescription", kDescription},
                 {"NewLeaseDuration", "0"}},
                3);
}

bool UPnP::DeleteMapping(int32_t port, bool tcp) {
    return Soap("DeletePortMapping",
                {{"NewRemoteHost", ""}, {"NewExternalPort", std::to_string(port)}, {"NewProtocol", tcp ? "TCP" : "UDP"}},
                1);
}

void UPnP::Spawn(std::function<void()> work) {
    std::list<Worker> finished;
    std::lock_guard guard(lock_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        // The successor is taken first because splice moves the node into the other list.
        auto next = std::next(it);
        if (it->done) finished.splice(finished.end(), workers_, it);
        it = next;
    }
    // These threads have already set done as their last step and need no lock, so joining them
    // while holding lock_ is brief and cannot deadlock.
    for (Worker& w : finished) w.thread.join();
    Worker& w = workers_.emplace_back();
    // The thread keeps a reference to its Worker. List nodes stay in place through emplace_back,
    // splice and swap, which a vector would not guarantee.
    w.thread = Tools::CreateThread([&w, work = std::move(work)] {
        work();
        w.done = true;
    });
}

void UPnP::JoinAll() {
    std::list<Worker> all;
    {
        std::lock_guard guard(lock_);
        // The list is taken out so the joins run without lock_; running workers may still need it
        // in Discover or Soap to finish.
        all.swap(workers_);
    }
    for (Worker& w : all)
        if (w.thread.joinable()) w.thread.join();
}

}  // namespace VlmNET
