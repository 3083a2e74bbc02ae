#include "backend/http_server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "backend/multipart_form.h"
#include "backend/usable_cores.h"

namespace backend {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
constexpr const char* kJson = "application/json; charset=utf-8";

constexpr std::array<std::string_view, 12> kServicePaths = {
    "server.php",   "users.php", "contacts.php", "leaderboards.php", "achievements.php",
    "inventory.php", "mail.php", "groups.php",   "match.php",        "news.php",
    "user_files.php", "game.php"};

bool IsServicePath(std::string_view name) {
    return std::find(kServicePaths.begin(), kServicePaths.end(), name) != kServicePaths.end();
}

bool IsFileName(std::string_view name) {
    return !name.empty() && name.size() <= 64 &&
           std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::string_view View(beast::string_view text) { return {text.data(), text.size()}; }

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response MakeResponse(const Request& request, http::status status, std::string body,
                      std::string_view type) {
    Response response(status, request.version());
    response.set(http::field::content_type, beast::string_view(type.data(), type.size()));
    response.body() = std::move(body);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
}

// Open connections in total and per client address.
class ConnectionLimits {
public:
    ConnectionLimits(int total, int perAddress) : total_(total), perAddress_(perAddress) {}

    bool TryAcquire(const std::string& address) {
        std::lock_guard lock(mutex_);
        int& mine = byAddress_[address];
        if (open_ >= total_ || mine >= perAddress_) {
            if (mine == 0) byAddress_.erase(address);
            return false;
        }
        ++open_;
        ++mine;
        return true;
    }

    void Release(const std::string& address) {
        std::lock_guard lock(mutex_);
        --open_;
        if (auto found = byAddress_.find(address); found != byAddress_.end() && --found->second == 0) {
            byAddress_.erase(found);
        }
    }

private:
    std::mutex mutex_;
    int total_;
    int perAddress_;
    int open_ = 0;
    std::map<std::string, int> byAddress_;
};

}  // namespace

struct HttpServer::Impl {
    Impl(PlatformService& service, const HttpServerOptions& options)
        : service(service),
          options(options),
          limits(options.maxConnections, options.maxConnectionsPerAddress),
          io(std::max(1, IoThreads(options))),
          acceptor(io),
          handlers(static_cast<std::size_t>(HandlerThreads(options))) {}

    static int Cores() { return UsableCores(); }
    static int IoThreads(const HttpServerOptions& options) {
        return options.ioThreads > 0 ? options.ioThreads : Cores();
    }
    static int HandlerThreads(const HttpServerOptions& options) {
        return options.handlerThreads > 0 ? options.handlerThreads : std::max(16, 8 * Cores());
    }

    void Accept();
    Response Answer(const Request& request, const std::string& peer);

    PlatformService& service;
    HttpServerOptions options;
    std::string filePrefix;
    FileReader readFile;
    ConnectionLimits limits;
    std::optional<asio::ssl::context> tls;
    // Destroyed in reverse: the handler pool joins first, then the I/O side goes, while the
    // limits that closing connections release are still there.
    asio::io_context io;
    tcp::acceptor acceptor;
    asio::thread_pool handlers;
};

namespace {

// One connection: reads a request under the deadline, hands it to the handler pool, writes
// the answer, and reads the next while the client keeps the connection.
template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
public:
    template <class... Args>
    Connection(HttpServer::Impl& server, std::string peer, Args&&... streamArgs)
        : server_(server), peer_(std::move(peer)), stream_(std::forward<Args>(streamArgs)...) {}

    ~Connection() { server_.limits.Release(peer_); }

    void Start() {
        if constexpr (kTls) {
            Deadline();
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code error) {
                                        if (!error) self->ReadRequest();
                                    });
        } else {
            ReadRequest();
        }
    }

private:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    void Deadline() { beast::get_lowest_layer(stream_).expires_after(server_.options.requestDeadline); }

    void ReadRequest() {
        parser_.emplace();
        parser_->header_limit(kMaxHeaderBytes);
        parser_->body_limit(server_.options.maxBodyBytes);
        // One deadline for header and body together: bytes that trickle in do not move it.
        Deadline();
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                                    self->OnHeader(error);
                                });
    }

    void OnHeader(beast::error_code error) {
        if (error) return Fail(error);
        const auto& header = parser_->get();
        if (header.has_content_length() && parser_->content_length() &&
            *parser_->content_length() > server_.options.maxBodyBytes) {
            return Refuse(http::status::payload_too_large);
        }
        if (beast::iequals(header[http::field::expect], "100-continue")) {
            auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, header.version());
            http::async_write(stream_, *interim,
                              [self = this->shared_from_this(), interim](beast::error_code error, std::size_t) {
                                  if (error) return;
                                  self->ReadBody();
                              });
            return;
        }
        ReadBody();
    }

    void ReadBody() {
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                             self->OnRequest(error);
                         });
    }

    void Fail(beast::error_code error) {
        if (error == http::error::body_limit) return Refuse(http::status::payload_too_large);
        if (error == http::error::header_limit) return Refuse(http::status::request_header_fields_too_large);
        if (error == http::error::end_of_stream || error == beast::error::timeout ||
            error == asio::error::operation_aborted) {
            return Close();
        }
        // Anything else is a malformed request or a broken connection.
        if (error.category() == http::make_error_code(http::error::bad_target).category()) return Refuse(http::status::bad_request);
        Close();
    }

    // Answers a request that will not be read and closes the connection after it.
    void Refuse(http::status status) {
        Request request;
        request.version(11);
        Response response = MakeResponse(request, status, "", "text/plain");
        response.keep_alive(false);
        Write(std::move(response));
    }

    void OnRequest(beast::error_code error) {
        if (error) return Fail(error);
        beast::get_lowest_layer(stream_).expires_never();
        asio::post(server_.handlers, [self = this->shared_from_this(), request = parser_->release()]() mutable {
            Response response = self->server_.Answer(request, self->peer_);
            asio::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
                self->Write(std::move(response));
            });
        });
    }

    void Write(Response response) {
        response_ = std::move(response);
        Deadline();
        http::async_write(stream_, response_,
                          [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                              if (error || !self->response_.keep_alive()) return self->Close();
                              self->ReadRequest();
                          });
    }

    void Close() {
        if constexpr (kTls) {
            Deadline();
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
        } else {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        }
    }

    HttpServer::Impl& server_;
    std::string peer_;
    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Response response_;
};

// Text fields and file parts of a POSTed body: urlencoded, or a multipart form.
MultipartForm BodyForm(const Request& request) {
    if (auto boundary = MultipartBoundary(View(request[http::field::content_type]))) {
        return ParseMultipart(request.body(), *boundary).value_or(MultipartForm{});
    }
    return {ParseFormBody(request.body()), {}};
}

}  // namespace

void HttpServer::Impl::Accept() {
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (!error) {
            beast::error_code ignored;
            std::string peer = socket.remote_endpoint(ignored).address().to_string();
            if (limits.TryAcquire(peer)) {
                // Answers go out as soon as they are written, not after the next ACK.
                socket.set_option(tcp::no_delay(true), ignored);
                if (tls) {
                    std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(*this, peer, std::move(socket), *tls)
                        ->Start();
                } else {
                    std::make_shared<Connection<beast::tcp_stream>>(*this, peer, std::move(socket))->Start();
                }
            }
        }
        Accept();
    });
}

Response HttpServer::Impl::Answer(const Request& request, const std::string& peer) {
    try {
        std::string_view target = View(request.target());
        std::string_view path = target.substr(0, target.find('?'));
        std::string_view name = path.substr(path.rfind('/') + 1);
        if (request.method() == http::verb::post) {
            // The service paths may sit under any prefix of the base URL.
            if (!IsServicePath(name)) return MakeResponse(request, http::status::not_found, "", "text/plain");
            MultipartForm form = BodyForm(request);
            return MakeResponse(request, http::status::ok, service.Handle(name, form.fields, form.files, peer), kJson);
        }
        if (request.method() == http::verb::get && readFile && path.starts_with(filePrefix) &&
            IsFileName(path.substr(filePrefix.size()))) {
            if (auto content = readFile(std::string(path.substr(filePrefix.size())))) {
                Response response = MakeResponse(request, http::status::ok, std::move(*content), "application/octet-stream");
                // Uploads are the players' bytes: never to be run as a page of this site.
                response.set("X-Content-Type-Options", "nosniff");
                return response;
            }
        }
        return MakeResponse(request, http::status::not_found, "", "text/plain");
    } catch (const std::exception&) {
        return MakeResponse(request, http::status::ok, kRefusedAnswer, kJson);
    }
}

HttpServer::HttpServer(PlatformService& service, const HttpServerOptions& options)
    : impl_(std::make_unique<Impl>(service, options)) {
    if (!options.tlsCert.empty()) {
        try {
            auto& tls = impl_->tls.emplace(asio::ssl::context::tls_server);
            tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                            asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                            asio::ssl::context::no_tlsv1_1);
            tls.use_certificate_chain_file(options.tlsCert);
            tls.use_private_key_file(options.tlsKey, asio::ssl::context::pem);
        } catch (const std::exception&) {
            throw std::runtime_error("cannot load the TLS certificate " + options.tlsCert + " and key " +
                                     options.tlsKey);
        }
    }
}

HttpServer::~HttpServer() = default;

void HttpServer::ServeFiles(const std::string& prefix, FileReader read) {
    impl_->filePrefix = prefix;
    impl_->readFile = std::move(read);
}

int HttpServer::Bind(const std::string& host, int port) {
    try {
        tcp::resolver resolver(impl_->io);
        tcp::endpoint endpoint = *resolver.resolve(host, std::to_string(port), tcp::resolver::passive).begin();
        tcp::acceptor& acceptor = impl_->acceptor;
        acceptor.open(endpoint.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
        return acceptor.local_endpoint().port();
    } catch (const std::exception&) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
}

bool HttpServer::Run() {
    if (!impl_->acceptor.is_open()) return false;
    impl_->Accept();
    std::vector<std::thread> threads;
    for (int i = 1; i < Impl::IoThreads(impl_->options); ++i) threads.emplace_back([this] { impl_->io.run(); });
    impl_->io.run();
    for (std::thread& thread : threads) thread.join();
    return true;
}

void HttpServer::Stop() { impl_->io.stop(); }

}  // namespace backend
