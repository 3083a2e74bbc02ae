#pragma once
// The HTTP(S) front of the platform service: one POST route per service path, request bodies
// limited in size, every answer JSON with status 200. Owns its listening socket; Run blocks
// the calling thread until Stop is called from any other thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backend/platform_service.h"

namespace httplib {
class Server;
}

namespace backend {

struct HttpServerOptions {
    std::size_t maxBodyBytes = 4 * 1024 * 1024;
    std::string tlsCert;  // both set: HTTPS
    std::string tlsKey;
};

class HttpServer {
public:
    // `service` outlives the server. Throws std::runtime_error when TLS files do not load.
    HttpServer(PlatformService& service, const HttpServerOptions& options);
    ~HttpServer();

    // Answers a GET of `prefix` + name (letters and digits) with what `read` gives for the
    // name, or 404 when it gives nothing. `read` is called from the server's threads.
    using FileReader = std::function<std::optional<std::string>(const std::string& name)>;
    void ServeFiles(const std::string& prefix, FileReader read);

    // Binds to `host`:`port` (0: any free port) and returns the port; throws on failure.
    int Bind(const std::string& host, int port);
    // Serves until Stop; false when serving failed.
    bool Run();
    void Stop();

private:
    std::unique_ptr<httplib::Server> server_;
};

}  // namespace backend
