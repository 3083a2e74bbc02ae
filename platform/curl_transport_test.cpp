/*
 * Runs the libcurl transport against real sockets on the loopback address, so forms, file parts,
 * failures and aborts are checked on the wire. A test starts a peer, either an HTTP server on its
 * own thread or a socket that never answers, then queues a request with Start and drives it
 * through RunToEnd. Handlers copy what they received into locals of the test, which are read only
 * after the result has come back. The last test checks the form encoder alone, without a network.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/http_transport.h"

namespace Velmora {
namespace {

using ::testing::HasSubstr;

// A loopback HTTP server on a port chosen at run time.
class LoopbackServer {
  public:
    // Binding comes before the thread starts, so port_ is known when the constructor returns and
    // Url can be used at once. listen_after_bind blocks until stop is called, hence the separate
    // thread.
    LoopbackServer() {
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
    }
    // The order matters: stop ends the blocking listen loop, and without it join would wait
    // forever. Joining is also required because destroying a joinable std::thread terminates the
    // process.
    ~LoopbackServer() {
        server.stop();
        thread_.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Public so that each test can register its own handlers; do that before the request is
    // pumped.
    httplib::Server server;

  private:
    int port_ = 0;
    std::thread thread_;
};

// A listening socket that never accepts: connections complete in the backlog and then hear
// nothing, like a service that hangs.
class SilentListener {
  public:
    // The zeroed address leaves sin_port at 0, which makes the kernel pick a free port;
    // getsockname then reads the chosen one back, in network byte order.
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The kernel finishes the TCP handshake for queued connections by itself, so a client gets
        // past its connect phase and then waits for an answer.
        listen(fd_, 8);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { close(fd_); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/server.php"; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A port that nothing listens on: bound, then closed again.
std::string ClosedUrl() {
    std::string url;
    {
        // The inner scope closes the socket before the URL is returned, so a connection to it
        // finds no listener.
        SilentListener listener;
        url = listener.Url();
    }
    return url;
}

// Pumps until the request is done, for at most `seconds`.
std::optional<HttpResult> RunToEnd(HttpTransport& transport, HttpTransport::RequestId id,
                                   double seconds = 10) {
    // The steady clock keeps the limit right even if the system time is changed during a test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Requests advance only inside Pump, so it precedes TakeResult in each round. Wait then
        // sleeps up to 20 ms for activity instead of spinning.
        transport.Pump();
        if (auto result = transport.TakeResult(id)) return result;
        transport.Wait(20);
    }
    return std::nullopt;
}

TEST(CurlTransport, PostsAFormAndReturnsTheBody) {
    LoopbackServer peer;
    std::map<std::string, std::string> received;
    std::string contentType;
    peer.server.Post("/base/server.php",
                     [&](const httplib::Request& request, httplib::Response& response) {
                         for (const auto& [name, value] : request.params) received[name] = value;
                         contentType = request.get_header_value("Content-Type");
                         response.set_content(R"({"success":true})", "application/json");
                     });
    auto transport = MakeCurlTransport();
    HttpRequest request;
    request.url = peer.Url("/base/server.php");
    // These values break if escaping is missed: a bare "+" would decode as a space, and a bare "&"
    // would split "data" into two fields.
    request.fields = {{"token", "a+b/c=="}, {"data", "x y&z=ü"}};
    auto result = RunToEnd(*transport, transport->Start(request));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error, "");
    EXPECT_EQ(result->body, R"({"success":true})");
    EXPECT_EQ(contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(received["token"], "a+b/c==");
    EXPECT_EQ(received["data"], "x y&z=ü");
}

TEST(CurlTransport, BinaryFieldsGoAsMultipartFileParts) {
    LoopbackServer peer;
    std::string data, file, fileName;
    peer.server.Post("/files.php",
                     [&](const httplib::Request& request, httplib::Response& response) {
                         data = request.get_file_value("data").content;
                         file = request.get_file_value("picture").content;
                         fileName = request.get_file_value("picture").filename;
                         response.set_content("ok", "text/plain");
                     });
    auto transport = MakeCurlTransport();
    HttpRequest request;
    request.url = peer.Url("/files.php");
    request.fields = {{"data", "cipher"}};
    // The bytes begin with zero and end with 255, so handling them as a C string or as text would
    // lose or alter them.
    request.files = {{"picture", {0, 1, 2, 255}}};
    auto result = RunToEnd(*transport, transport->Start(request));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error, "");
    EXPECT_EQ(data, "cipher");
    // The explicit length 4 is needed, as the literal would otherwise end at its first zero byte.
    EXPECT_EQ(file, std::string("\0\1\2\xff", 4));
    // The part's name doubles as its file name, since HttpFilePart has no separate field for one.
    EXPECT_EQ(fileName, "picture");
}

TEST(CurlTransport, FailuresAreTransportErrorsWithoutABody) {
    LoopbackServer peer;
    peer.server.Post("/broken.php", [](const httplib::Request&, httplib::Response& response) {
        response.status = 500;
        response.set_content("stack trace", "text/plain");
    });
    SilentListener silent;
    struct Case {
        const char* name;
        std::string url;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"HTTP error status", peer.Url("/broken.php"), "HTTP error 500"},
        {"nothing listening", ClosedUrl(), ""},
        {"no answer in time", silent.Url(), "imed out"},
        {"not HTTP", "file:///etc/passwd", ""},
    };
    // One transport serves all cases in turn, so a failed request must not disturb the next one.
    auto transport = MakeCurlTransport();
    for (const Case& c : cases) {
        HttpRequest request;
        request.url = c.url;
        request.connectTimeout = 1;
        // The total limit of 0.3 s is shorter than the connect limit of 1 s, so the silent peer is
        // ended by the total one, well inside the 10 s that RunToEnd allows.
        request.totalTimeout = 0.3;
        auto result = RunToEnd(*transport, transport->Start(request));
        ASSERT_TRUE(result) << c.name << ": the time-out must end the request";
        EXPECT_NE(result->error, "") << c.name;
        EXPECT_THAT(result->error, HasSubstr(c.error)) << c.name;
        // An error status drops the body too: the "stack trace" sent with the 500 must not reach
        // the caller.
        EXPECT_EQ(result->body, "") << c.name;
    }
}

TEST(CurlTransport, AbortedRequestNeverDelivers) {
    SilentListener silent;
    auto transport = MakeCurlTransport();
    HttpRequest request;
    request.url = silent.Url();
    request.totalTimeout = 0.2;
    auto id = transport->Start(request);
    // One Pump gets the request under way, so the abort hits a running request and not just a
    // queued one.
    transport->Pump();
    transport->Abort(id);
    // Watching for 0.5 s outlasts the request's own 0.2 s limit, so a time-out result that slipped
    // past the abort would show up here.
    EXPECT_FALSE(RunToEnd(*transport, id, 0.5));
}

TEST(UrlEncodeFields, EscapesEverythingButUnreservedCharacters) {
    // A space becomes "%20" and not "+", and "ü" is escaped byte by byte from its UTF-8 form as
    // "%C3%BC". Names are escaped like values, while the "=" and "&" that join the fields stay
    // bare.
    EXPECT_EQ(UrlEncodeFields({{"a b", "1+2=3&ü"}, {"t", "-_.~"}}),
              "a%20b=1%2B2%3D3%26%C3%BC&t=-_.~");
    EXPECT_EQ(UrlEncodeFields({}), "");
}

}  // namespace
}  // namespace Velmora
