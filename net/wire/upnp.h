// UPnP: asks the local Internet gateway to forward a TCP or UDP port to this machine, for
// players who host a server from within the app.
//
// Discovery and every mapping request run on threads of their own; callbacks run on those
// threads. Call the public operations from one owner thread. Destroying the object interrupts
// and joins its threads without closing mappings (Close does that).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/wire/tools.h"

namespace VlmNET {

class UPnP {
public:
    enum class Status { Inactive = 0, Searching = 1, Success = 2, Failure = 3 };

    // port, protocol number (6 TCP, 17 UDP), success.
    using OnPortRequest = std::function<void(UPnP& upnp, int32_t port, int32_t protocol, bool success)>;

    struct Options {
        // Where discovery requests go: the SSDP group and port. Tests point them at loopback.
        IPAddress discoveryAddress = asio::ip::make_address_v4("239.255.255.250");
        uint16_t discoveryPort = 1900;
        // The interface discovery binds to; unspecified = this machine's first IPv4 address.
        IPAddress discoveryInterface = asio::ip::address_v4::any();
        int discoveryTimeoutMs = 3000;  // per answer awaited
        int requestTimeoutMs = 10000;   // per mapping attempt
        // The listener's family (IPv6 has nothing to map) and the address mapped to.
        AddressOptions addresses;
    };

    static constexpr const char* kDescription = "VlmServer";

    UPnP();
    explicit UPnP(Options options);
    ~UPnP();
    UPnP(const UPnP&) = delete;
    UPnP& operator=(const UPnP&) = delete;

    const Options& options() const { return options_; }
    Status status() const { return status_.load(); }
    IPAddress gatewayAddress() const;
    // The gateway's control URL once discovery succeeded.
    std::string controlUrl() const;

    // Starts discovery (only when inactive and TCP listeners are not IPv6).
    void Start();
    void OpenTCP(int32_t port, OnPortRequest callback = {}) { Open(port, true, std::move(callback)); }
    void OpenUDP(int32_t port, OnPortRequest callback = {}) { Open(port, false, std::move(callback)); }
    void CloseTCP(int32_t port, OnPortRequest callback = {}) { ClosePort(port, true, std::move(callback)); }
    void CloseUDP(int32_t port, OnPortRequest callback = {}) { ClosePort(port, false, std::move(callback)); }
    // Interrupts and joins every request, then closes every recorded mapping, newest first.
    void Close();
    // Waits until discovery and every request have ended, at most 2000 ms.
    void WaitForThreads();

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void Open(int32_t port, bool tcp, OnPortRequest callback);
    void ClosePort(int32_t port, bool tcp, OnPortRequest callback);
    void Discover();
    bool AwaitDiscovery() const;
    // POSTs a SOAP action to the control URL, up to `attempts` times until an answer comes.
    bool Soap(const std::string& action, const std::vector<std::pair<std::string, std::string>>& arguments,
              int attempts);
    bool AddMapping(int32_t port, bool tcp);
    bool DeleteMapping(int32_t port, bool tcp);
    void Spawn(std::function<void()> work);
    void JoinAll();

    const Options options_;
    std::atomic<Status> status_{Status::Inactive};
    std::atomic<bool> interrupt_{false};
    mutable std::mutex lock_;  // gateway fields, opened list, workers
    IPAddress gateway_;
    std::string controlUrl_;
    std::string serviceType_;
    std::vector<int32_t> opened_;  // port << 8 | 1 for TCP, 0 for UDP; oldest first
    std::list<Worker> workers_;
};

}  // namespace VlmNET
