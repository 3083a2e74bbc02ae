#include "backend/http_server.h"

#include <httplib.h>

#include <array>
#include <stdexcept>
#include <string_view>

namespace backend {
namespace {

constexpr std::array<std::string_view, 12> kServicePaths = {
    "server.php",   "users.php", "contacts.php", "leaderboards.php", "achievements.php",
    "inventory.php", "mail.php", "groups.php",   "match.php",        "news.php",
    "user_files.php", "game.php"};

bool IsServicePath(std::string_view name) {
    for (std::string_view path : kServicePaths) {
        if (path == name) return true;
    }
    return false;
}

// Text fields of the body: urlencoded, or the non-file parts of a multipart form.
FormFields BodyFields(const httplib::Request& request) {
    FormFields fields;
    if (request.is_multipart_form_data()) {
        for (const auto& [name, part] : request.files) {
            if (part.filename.empty()) fields.emplace_back(name, part.content);
        }
        return fields;
    }
    return ParseFormBody(request.body);
}

FileParts BodyFiles(const httplib::Request& request) {
    FileParts files;
    for (const auto& [name, part] : request.files) {
        if (!part.filename.empty()) files.push_back({name, part.content});
    }
    return files;
}

}  // namespace

HttpServer::HttpServer(PlatformService& service, const HttpServerOptions& options) {
    if (!options.tlsCert.empty()) {
        auto tls = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
        if (!tls->is_valid()) {
            throw std::runtime_error("cannot load the TLS certificate " + options.tlsCert +
                                     " and key " + options.tlsKey);
        }
        server_ = std::move(tls);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    server_->set_payload_max_length(options.maxBodyBytes);
    server_->set_read_timeout(10, 0);
    server_->set_write_timeout(10, 0);
    // Clients call every few seconds at most; idle connections would only delay a shutdown.
    server_->set_keep_alive_timeout(1);
    // The service paths may sit under any prefix of the base URL; the last segment is matched
    // by hand, as a regular expression over hostile paths could backtrack for long.
    server_->Post(".*",
                  [&service](const httplib::Request& request, httplib::Response& response) {
                      std::string_view path = request.path;
                      std::string_view name = path.substr(path.rfind('/') + 1);
                      if (!IsServicePath(name)) {
                          response.status = 404;
                          return;
                      }
                      response.set_content(service.Handle(name, BodyFields(request), BodyFiles(request)),
                                           "application/json; charset=utf-8");
                  });
    server_->set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            response.status = 200;
            response.set_content(kRefusedAnswer, "application/json; charset=utf-8");
        });
}

HttpServer::~HttpServer() = default;

void HttpServer::ServeFiles(const std::string& prefix, FileReader read) {
    // Only names of letters and digits reach the reader: stored names are generated so.
    server_->Get(prefix + "([0-9a-zA-Z]{1,64})",
                 [read = std::move(read)](const httplib::Request& request, httplib::Response& response) {
                     auto content = read(request.matches[1].str());
                     if (!content) {
                         response.status = 404;
                         return;
                     }
                     // Uploads are the players' bytes: never to be run as a page of this site.
                     response.set_header("X-Content-Type-Options", "nosniff");
                     response.set_content(std::move(*content), "application/octet-stream");
                 });
}

int HttpServer::Bind(const std::string& host, int port) {
    int bound = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    return bound;
}

bool HttpServer::Run() { return server_->listen_after_bind(); }

void HttpServer::Stop() { server_->stop(); }

}  // namespace backend
