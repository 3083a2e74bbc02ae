// The HTTP front in-process, spoken to over raw loopback sockets: stalled and trickling
// connections, connection caps, body limits and multipart forms.

#include "backend/http_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_test_support.h"
#include "platform/http_transport.h"

namespace backend {
namespace {

// A blocking loopback connection with bounded waits.
class RawConnection {
public:
    // A failed connect is only recorded, for connected() to tell. Success does not prove that the
    // server accepted the connection: the kernel completes the handshake for a listening socket by
    // itself.
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns writing
            // to a closed peer into an error; otherwise SIGPIPE would end the whole test process.
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads until the peer closes or `seconds` pass; what arrived.
    std::string ReadUntilClosed(double seconds = 20) {
        std::string text;
        // Cleared on each call, so closed() speaks of the latest read only.
        closed_ = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fd{fd_, POLLIN, 0};
            // Waiting in slices of 50 ms lets the loop look at its deadline again. A very short
            // limit can therefore overrun: with 0.01 seconds a quiet connection still waits one
            // full slice.
            if (::poll(&fd, 1, 50) <= 0) continue;
            char buffer[4096];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative result an error such as a reset; both count
            // as closed.
            if (n <= 0) {
                closed_ = true;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

    // Reads one answer whose body is `Content-Length` long, within `seconds`.
    std::string ReadAnswer(double seconds = 20) {
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            std::size_t end = text.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t at = text.find("Content-Length: ");
                // 16 is the length of the searched header text with its space. Without that header
                // the length is 0, and the answer counts as whole once its headers are.
                std::size_t length = at == std::string::npos ? 0 : std::stoul(text.substr(at + 16));
                // The 4 is the blank line's own bytes: with `end` at 100 and a body of 20, the
                // answer is whole at 124 bytes. On timeout or close, whatever arrived is returned,
                // so callers search the text instead of relying on a complete answer.
                if (text.size() >= end + 4 + length) return text;
            }
            pollfd fd{fd_, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0) continue;
            char buffer[4096];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

    bool connected() const { return connected_; }
    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    // Set by ReadUntilClosed alone; a failed Send or a close seen by ReadAnswer leaves it
    // unchanged.
    bool closed_ = false;
};

// Takes the path without its leading slash and derives Content-Length from the body, so the
// request is complete as sent.
std::string Post(std::string_view path, std::string_view body,
                 std::string_view type = "application/x-www-form-urlencoded") {
    return "POST /" + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + std::string(type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Runs a real server on a thread of its own for each test. A test calls Start first, with the
// limits it wants to probe, and then connects to port_; TearDown ends the thread.
class HttpServerTest : public ::testing::Test {
protected:
    void Start(HttpServerOptions options = {}) {
        store_ = std::make_unique<SessionStore>(testing::ScratchPath("sessions.db"), testing::SharedKey().storageKey());
        ServiceConfig config;
        config.app = testing::TestApp();
        service_ = std::make_unique<PlatformService>(config, testing::SharedKey(), *store_);
        // An action that echoes what it was sent, to see the form arrive whole.
        service_->Register("server.php", "echo", [](const ActionRequest& request) {
            // Answers with the text's length instead of the text, so a large request can be
            // checked through a small answer.
            nlohmann::json answer = {{"success", true}, {"length", request.Field("text").size()}};
            if (!request.files->empty()) answer["file"] = request.files->front().content;
            return answer;
        });
        server_ = std::make_unique<HttpServer>(*service_, options);
        server_->ServeFiles("/files/", [](const std::string& name) -> std::optional<std::string> {
            if (name == "abc") return "file bytes";
            return std::nullopt;
        });
        // Port 0 takes any free port, so parallel runs do not collide. Binding happens before the
        // thread starts, so port_ is known and a failure throws in the test itself, not on the
        // serving thread.
        port_ = server_->Bind("127.0.0.1", 0);
        thread_ = std::thread([this] { server_->Run(); });
    }

    void TearDown() override {
        // Run returns only after Stop, so joining first would hang. The thread must be joined
        // before the members go, as destroying a joinable std::thread terminates the process. The
        // checks cover a Start that failed midway.
        if (server_) server_->Stop();
        if (thread_.joinable()) thread_.join();
    }

    // A token request answered over a fresh connection.
    bool TokenAnswered() {
        RawConnection connection(port_);
        return connection.Send(Post("server.php", "action=token")) &&
               connection.ReadAnswer().find("\"token\"") != std::string::npos;
    }

    // A client with a session, sending through HTTP.
    testing::ProtocolClient HttpClient() {
        // Opens a new connection per request and hands back only the body, or an empty string when
        // no full header block arrived. The lambda keeps `this`, so the client must not outlive
        // the fixture.
        return testing::ProtocolClient([this](std::string_view path, const FormFields& fields) {
            RawConnection connection(port_);
            connection.Send(Post(path, Velmora::UrlEncodeFields(fields)));
            std::string answer = connection.ReadAnswer();
            std::size_t end = answer.find("\r\n\r\n");
            return end == std::string::npos ? std::string() : answer.substr(end + 4);
        });
    }

    // Members are destroyed in reverse order: the server goes before the service it uses, and the
    // service before its store.
    std::unique_ptr<SessionStore> store_;
    std::unique_ptr<PlatformService> service_;
    std::unique_ptr<HttpServer> server_;
    std::thread thread_;
    int port_ = 0;
};

TEST_F(HttpServerTest, StalledAndTricklingConnectionsNeitherBlockOthersNorOutliveTheirDeadline) {
    HttpServerOptions options;
    options.ioThreads = 1;
    options.handlerThreads = 2;
    // Short enough to keep the test quick, yet far below the 20 seconds the reads wait by default,
    // so a missing close shows up as a failure.
    options.requestDeadline = std::chrono::seconds(2);
    Start(options);
    // Far more stalled clients than there are threads, each a header line short of a request.
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 64; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(port_));
        ASSERT_TRUE(stalled.back()->connected());
        // The blank line that ends the headers is never sent, so the server has to keep waiting on
        // each of these.
        stalled.back()->Send("POST /server.php HTTP/1.1\r\nHost: x\r\n");
    }
    EXPECT_TRUE(TokenAnswered()) << "a real client is served beside them";

    // A trickler sends a byte at a time, more often than the deadline, and is still cut off.
    RawConnection trickler(port_);
    std::string request = Post("server.php", "action=token");
    bool cutOff = false;
    // The last byte is held back, so the request never becomes whole. Its 127 bytes at one per 100
    // ms would take over 12 seconds, well past the 2 second deadline, so a deadline renewed by
    // each byte would let the trickler live on.
    for (std::size_t i = 0; i < request.size() - 1 && !cutOff; ++i) {
        cutOff = !trickler.Send(request.substr(i, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Sending can still succeed just after the peer has closed, so every tenth byte the close
        // is also looked for by reading.
        if (i % 10 == 9) {
            trickler.ReadUntilClosed(0.01);
            cutOff |= trickler.closed();
        }
    }
    if (!cutOff) trickler.ReadUntilClosed();
    EXPECT_TRUE(cutOff || trickler.closed()) << "closed before the request ended";
    for (auto& connection : stalled) {
        std::string answer = connection->ReadUntilClosed();
        EXPECT_TRUE(connection->closed());
        // The server may say something before it closes, but an unfinished request must not have
        // been handled as a token request.
        EXPECT_EQ(answer.find("\"token\""), std::string::npos);
    }
}

TEST_F(HttpServerTest, ConnectionsBeyondTheCapPerAddressAreClosedAndTheRestServed) {
    HttpServerOptions options;
    options.maxConnectionsPerAddress = 3;
    Start(options);
    std::vector<std::unique_ptr<RawConnection>> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(std::make_unique<RawConnection>(port_));
        // A full request through each proves it was accepted before the next connects.
        ASSERT_TRUE(open.back()->Send(Post("server.php", "action=token")));
        ASSERT_NE(open.back()->ReadAnswer().find("\"token\""), std::string::npos);
    }
    // The connect itself may succeed, as the kernel answers it; the cap shows in the close without
    // a single byte of answer.
    RawConnection extra(port_);
    extra.Send(Post("server.php", "action=token"));
    EXPECT_EQ(extra.ReadUntilClosed(), "");
    EXPECT_TRUE(extra.closed());

    // Destroying the connection closes its socket and frees one of the three places.
    open.pop_back();
    bool served = false;
    // Allows up to 100 tries with 50 ms between them, about 5 seconds of pauses, since the server
    // notices the close on its own thread.
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {  // the close reaches the server soon
        served = TokenAnswered();
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(served);
}

TEST_F(HttpServerTest, BodiesUpToTheConfiguredLimitAreReadAndLargerOnesRefused) {
    HttpServerOptions options;
    options.maxBodyBytes = 200 * 1024;
    Start(options);
    testing::ProtocolClient client = HttpClient();
    ASSERT_TRUE(client.Handshake());
    // The largest, 65 KiB or 66560 bytes, grows to roughly 89000 when encoded, still well under
    // the limit of 204800.
    for (std::size_t size : {std::size_t{100}, std::size_t{13 * 1024}, std::size_t{65 * 1024}}) {
        FormFields fields = client.Envelope("echo");
        // The text rides inside the envelope, so the body grows by about 4/3 of it.
        Velmora::VelmoraForm form(testing::kAppId, testing::kAppSecret, 638'000'000'000'000'000 + size);
        form.AddField("action", "echo");
        form.AddField("text", std::string(size, 'x'));
        nlohmann::ordered_json data = nlohmann::ordered_json::object();
        for (const auto& [name, value] : form.fields()) data[name] = value;
        // Swaps the envelope's encrypted data for the form built here, while the rest of the
        // envelope stays as the client made it.
        fields[1].second = client.encryption().EncryptAES(data.dump());
        RawConnection connection(port_);
        connection.Send(Post("server.php", Velmora::UrlEncodeFields(fields)));
        std::string answer = connection.ReadAnswer();
        ASSERT_NE(answer.find("200 OK"), std::string::npos) << size;
        std::string opened = client.Open(answer.substr(answer.find("\r\n\r\n") + 4));
        EXPECT_EQ(nlohmann::json::parse(opened)["length"], size);
    }
    RawConnection large(port_);
    // The padding alone is 205824 bytes, over the limit of 204800. The result of Send is ignored
    // because the server may refuse and close before it has read everything.
    large.Send(Post("server.php", "action=token&pad=" + std::string(201 * 1024, 'y')));
    EXPECT_NE(large.ReadUntilClosed().find("413"), std::string::npos);
}

TEST_F(HttpServerTest, MultipartFormsFilesUnknownPathsAndKeepAlive) {
    Start();
    RawConnection connection(port_);
    // Two requests on one connection: keep-alive works.
    ASSERT_TRUE(connection.Send(Post("any/prefix/server.php", "action=token")));
    EXPECT_NE(connection.ReadAnswer().find("\"token\""), std::string::npos);
    // The action is a plain part and the upload has a filename, so the token answer shows that the
    // text field is found beside a file. It goes over the same connection as the request before.
    std::string multipart =
        "--XyZ\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\ntoken\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"a.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n\x01\x02\r\n--XyZ--\r\n";
    ASSERT_TRUE(connection.Send(Post("server.php", multipart, "multipart/form-data; boundary=XyZ")));
    EXPECT_NE(connection.ReadAnswer().find("\"token\""), std::string::npos);

    struct Case {
        std::string request;
        std::string expected;
    };
    // The expected text is searched in the whole answer, so it may be a status code or part of the
    // body. The path with dots must give 404 because only letters and digits name a file, and the
    // last case is no valid request line at all.
    const Case cases[] = {
        {Post("nothing.php", "action=token"), "404"},
        {"GET /files/abc HTTP/1.1\r\nHost: x\r\n\r\n", "file bytes"},
        {"GET /files/nope HTTP/1.1\r\nHost: x\r\n\r\n", "404"},
        {"GET /files/../etc HTTP/1.1\r\nHost: x\r\n\r\n", "404"},
        {"NONSENSE\r\n\r\n", "400"},
    };
    for (const Case& c : cases) {
        // A fresh connection for each case, so one the server closes after a refusal cannot spoil
        // the next.
        RawConnection one(port_);
        one.Send(c.request);
        EXPECT_NE(one.ReadAnswer().find(c.expected), std::string::npos) << c.request;
    }
}

}  // namespace
}  // namespace backend
