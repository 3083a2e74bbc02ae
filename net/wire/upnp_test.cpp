#include "net/wire/upnp.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <poll.h>

#include <chrono>
#include <condition_variable>

#include "net/wire/loopback_http_stub.h"
#include "net/wire/upnp_description.h"

namespace VlmNET {
namespace {

using asio::ip::udp;
using test_support::LoopbackHttpStub;
using test_support::StubRequest;

const IPAddress kLoopback = asio::ip::make_address("127.0.0.1");

// A gateway on loopback: answers discovery with `location` and keeps what it was sent.
class FakeSsdp {
public:
    // Port 0 lets the system choose a free port, which tests read back through port(). An empty
    // answer makes a gateway that hears searches but stays silent.
    explicit FakeSsdp(std::string answer) : socket_(io_, udp::endpoint(kLoopback, 0)), answer_(std::move(answer)) {
        thread_ = std::thread([this] {
            // Three rounds match the three searches Discover sends.
            for (int i = 0; i < 3; ++i) {
                pollfd p{socket_.native_handle(), POLLIN, 0};
                // Ends the thread if fewer searches arrive, so the join in the destructor cannot
                // hang.
                if (::poll(&p, 1, 2000) <= 0) return;
                char data[2048];
                udp::endpoint from;
                asio::error_code ec;
                const size_t n = socket_.receive_from(asio::buffer(data), from, 0, ec);
                if (ec) return;
                {
                    std::lock_guard guard(lock_);
                    searches_.emplace_back(data, n);
                }
                // The search is stored before the reply goes out, so once discovery has succeeded
                // searches() holds at least one entry.
                if (!answer_.empty()) socket_.send_to(asio::buffer(answer_), from, 0, ec);
            }
        });
    }
    ~FakeSsdp() { thread_.join(); }
    uint16_t port() const { return socket_.local_endpoint().port(); }
    std::vector<std::string> searches() {
        std::lock_guard guard(lock_);
        return searches_;
    }

private:
    asio::io_context io_;
    udp::socket socket_;
    std::string answer_;
    std::mutex lock_;
    std::vector<std::string> searches_;
    std::thread thread_;
};

// Another service with its own controlURL comes first, so taking the first controlURL in the text
// would give /ctl/L3F instead of /ctl/IPConn.
constexpr const char* kDescription =
    "<root><device><serviceList>"
    "<service><serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>"
    "<controlURL>/ctl/L3F</controlURL></service>"
    "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
    "<controlURL>/ctl/IPConn</controlURL></service>"
    "</serviceList></device></root>";

class UPnPTest : public ::testing::Test {
protected:

    static std::string Answer(const LoopbackHttpStub& http) {
        // "Location" is in mixed case here, so discovery also depends on the header match ignoring
        // case.
        return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nLocation: http://127.0.0.1:" +
               std::to_string(http.port()) + "/rootDesc.xml\r\nST: upnp:rootdevice\r\n\r\n";
    }

    // The gateway's HTTP side: the description, then a SOAP answer to every action.
    LoopbackHttpStub http_{[](const StubRequest& r) -> std::string {
        if (r.method == "GET") return kDescription;
        // Soap takes any non-empty body as success, so this minimal envelope is enough for add and
        // delete alike.
        return "<s:Envelope><s:Body/></s:Envelope>";
    }};

    // Discovery on loopback, answered by the stub gateway listening on `ssdpPort`.
    static UPnP::Options LoopbackOptions(uint16_t ssdpPort) {
        UPnP::Options options;
        options.discoveryAddress = kLoopback;
        options.discoveryPort = ssdpPort;
        options.discoveryInterface = kLoopback;
        options.discoveryTimeoutMs = 300;
        // Any address but 127.0.0.1, which means "no network" to the mapper.
        options.addresses.localAddress = asio::ip::make_address("127.0.0.2");
        return options;
    }
};

struct Results {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::tuple<int32_t, int32_t, bool>> calls;

    UPnP::OnPortRequest Callback() {
        // Runs on a worker thread, or on the test's own thread when a request is refused at once,
        // hence the lock. It holds this, so a test must have waited for its callbacks before
        // Results goes out of scope.
        return [this](UPnP&, int32_t port, int32_t protocol, bool ok) {
            std::lock_guard guard(lock);
            calls.emplace_back(port, protocol, ok);
            changed.notify_all();
        };
    }
    bool WaitFor(size_t n) {
        std::unique_lock guard(lock);
        // Counts calls since construction, not since the last wait. After ten seconds it returns
        // false, so a lost callback fails the test instead of hanging it.
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return calls.size() >= n; });
    }
};

// Leaves out the GET for the description, so the counts in the tests are SOAP requests alone.
std::vector<StubRequest> Posts(const LoopbackHttpStub& http) {
    std::vector<StubRequest> posts;
    for (const StubRequest& r : http.requests())
        if (r.method == "POST") posts.push_back(r);
    return posts;
}

TEST_F(UPnPTest, DiscoveryFindsTheConnectionServiceOfTheGateway) {
    FakeSsdp ssdp(Answer(http_));
    UPnP upnp(LoopbackOptions(ssdp.port()));
    upnp.Start();
    EXPECT_EQ(upnp.status(), UPnP::Status::Searching);
    upnp.WaitForThreads();
    ASSERT_EQ(upnp.status(), UPnP::Status::Success);
    EXPECT_EQ(upnp.gatewayAddress(), kLoopback);
    EXPECT_EQ(upnp.controlUrl(), "http://127.0.0.1:" + std::to_string(http_.port()) + "/ctl/IPConn");
    const std::vector<std::string> searches = ssdp.searches();
    ASSERT_FALSE(searches.empty());
    EXPECT_EQ(searches[0],
              "M-SEARCH * HTTP/1.1\nHOST: 239.255.255.250:1900\nST:upnp:rootdevice\n"
              "MAN:\"ssdp:discover\"\nMX:3\n\n");
}

TEST_F(UPnPTest, OpeningAPortTwiceSendsOneMappingRequestAndCloseRemovesIt) {
    FakeSsdp ssdp(Answer(http_));
    UPnP upnp(LoopbackOptions(ssdp.port()));
    Results results;
    upnp.OpenUDP(7777, results.Callback());
    upnp.OpenUDP(7777, results.Callback());  // already recorded: refused at once
    upnp.OpenTCP(7777, results.Callback());
    ASSERT_TRUE(results.WaitFor(3));
    upnp.WaitForThreads();
    {
        std::lock_guard guard(results.lock);
        EXPECT_EQ(std::count(results.calls.begin(), results.calls.end(), std::make_tuple(7777, 17, false)), 1);
        EXPECT_EQ(std::count(results.calls.begin(), results.calls.end(), std::make_tuple(7777, 17, true)), 1);
        EXPECT_EQ(std::count(results.calls.begin(), results.calls.end(), std::make_tuple(7777, 6, true)), 1);
    }
    std::vector<StubRequest> posts = Posts(http_);
    ASSERT_EQ(posts.size(), 2u);
    const StubRequest& udpAdd = posts[0].body.find("<NewProtocol>UDP</NewProtocol>") != std::string::npos
                                    ? posts[0]
                                    : posts[1];
    EXPECT_NE(udpAdd.head.find("SOAPACTION: \"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\""),
              std::string::npos)
        << udpAdd.head;
    EXPECT_NE(udpAdd.head.find("Content-Type: text/xml; charset=\"utf-8\""), std::string::npos);
    EXPECT_EQ(udpAdd.path, "/ctl/IPConn");
    for (const char* argument :
         {"<NewRemoteHost></NewRemoteHost>", "<NewExternalPort>7777</NewExternalPort>",
          "<NewInternalPort>7777</NewInternalPort>", "<NewInternalClient>127.0.0.2</NewInternalClient>",
          "<NewEnabled>1</NewEnabled>", "<NewPortMappingDescription>VlmServer</NewPortMappingDescription>",
          "<NewLeaseDuration>0</NewLeaseDuration>"})
        EXPECT_NE(udpAdd.body.find(argument), std::string::npos) << argument;

    // Close deletes what is still recorded, newest first.
    upnp.Close();
    posts = Posts(http_);
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_NE(posts[2].body.find("<u:DeletePortMapping"), std::string::npos);
    EXPECT_NE(posts[2].body.find("<NewProtocol>TCP</NewProtocol>"), std::string::npos);
    EXPECT_NE(posts[3].body.find("<NewProtocol>UDP</NewProtocol>"), std::string::npos);
}

TEST_F(UPnPTest, NoGatewayMeansFailureAndLaterRequestsFailAtOnce) {
    FakeSsdp silent("");
    UPnP upnp(LoopbackOptions(silent.port()));
    Results results;
    upnp.OpenTCP(8000, results.Callback());
    ASSERT_TRUE(results.WaitFor(1));
    upnp.WaitForThreads();
    EXPECT_EQ(upnp.status(), UPnP::Status::Failure);
    upnp.OpenTCP(8001, results.Callback());
    ASSERT_TRUE(results.WaitFor(2));
    std::lock_guard guard(results.lock);
    EXPECT_EQ(results.calls[0], std::make_tuple(8000, 6, false));
    EXPECT_EQ(results.calls[1], std::make_tuple(8001, 6, false));
    EXPECT_TRUE(Posts(http_).empty());
}

TEST_F(UPnPTest, RefusedRequestsNeverReachTheGateway) {
    FakeSsdp ssdp(Answer(http_));
    UPnP upnp(LoopbackOptions(ssdp.port()));
    Results results;
    upnp.OpenUDP(0, results.Callback());
    upnp.OpenUDP(-5, results.Callback());
    UPnP::Options ipv6 = LoopbackOptions(ssdp.port());
    ipv6.addresses.listenerInterface = asio::ip::address_v6::any();
    UPnP ipv6Mapper(ipv6);
    ipv6Mapper.OpenUDP(9000, results.Callback());
    ASSERT_TRUE(results.WaitFor(3));
    EXPECT_EQ(upnp.status(), UPnP::Status::Inactive);
    EXPECT_EQ(ipv6Mapper.status(), UPnP::Status::Inactive);

    // Without a network address the request is dropped without an answer.
    UPnP::Options offline = LoopbackOptions(ssdp.port());
    offline.addresses.localAddress = kLoopback;
    UPnP offlineMapper(offline);
    offlineMapper.OpenUDP(9001, results.Callback());
    offlineMapper.WaitForThreads();
    EXPECT_EQ(offlineMapper.status(), UPnP::Status::Success);
    offlineMapper.Close();
    EXPECT_TRUE(Posts(http_).empty());
    std::lock_guard guard(results.lock);
    EXPECT_EQ(results.calls.size(), 3u);
}

TEST(UPnPDescriptionTest, ServiceAndControlUrl) {
    struct Case {
        const char* description;
        std::optional<std::string> service, control;
    };
    // The second case lists PPP first, yet the IP service wins; its control URL also needs
    // trimming and a leading slash. In the fourth, the closing controlURL tag is missing.
    const Case cases[] = {
        {"<service>WANPPPConnection<controlURL>/ppp</controlURL></service>", "WANPPPConnection",
         "http://10.0.0.1:5000/ppp"},
        {"<service>WANPPPConnection<controlURL>/ppp</controlURL></service>"
         "<service>WANIPConnection<controlURL> ip/ctl </controlURL></service>",
         "WANIPConnection", "http://10.0.0.1:5000/ip/ctl"},
        // The control URL must lie within the service it belongs to.
        {"<service>WANIPConnection</service><controlURL>/other</controlURL>", std::nullopt, std::nullopt},
        {"<service>WANIPConnection<controlURL>/open", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The location has a path of its own, which must not appear in the resulting control URL.
        const auto found = FindGatewayControl("http://10.0.0.1:5000/desc/root.xml", c.description);
        // Must stop the test on a mismatch, because the lines below dereference c.service and
        // c.control.
        ASSERT_EQ(found.has_value(), c.service.has_value()) << c.description;
        if (!found) continue;
        EXPECT_EQ(found->serviceType, "urn:schemas-upnp-org:service:" + *c.service + ":1");
        EXPECT_EQ(found->controlUrl, *c.control);
    }
    // Covers a lower-case header and spaces on both sides of the URL.
    EXPECT_EQ(DescriptionLocation("HTTP/1.1 200 OK\r\nlocation:  http://h:1/x \r\n"), "http://h:1/x");
    // A header with nothing after it counts as no location, not as an empty URL.
    EXPECT_EQ(DescriptionLocation("LOCATION:\r\n"), std::nullopt);
    EXPECT_EQ(DescriptionLocation("no header"), std::nullopt);
}

}  // namespace
}  // namespace VlmNET
