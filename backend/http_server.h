#pragma once
// The HTTP(S) front of the platform service: one POST route per service path, request bodies
// limited in size, every answer JSON with status 200.
//
// Event-driven: a few I/O threads serve every connection, and the service runs on a separate
// pool of handler threads, so a connection that sends slowly costs a socket and a timer, not a
// thread. Each request must arrive whole within one deadline that trickling cannot extend, and
// connections are capped in total and per client address. Run blocks the calling thread until
// Stop is called from any other thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backend/platform_service.h"

namespace backend {

struct HttpServerOptions {
    std::size_t maxBodyBytes = 4 * 1024 * 1024;
    std::string tlsCert;  // both set: HTTPS
    std::string tlsKey;
    int ioThreads = 0;       // 0: one per core
    int handlerThreads = 0;  // 0: eight per core, at least 16 (handlers wait on the database)
    // From the moment a connection waits for a request until the request is read whole (TLS
    // handshake included), and again for writing each answer.
    std::chrono::milliseconds requestDeadline{10000};
    int maxConnections = 10000;
    int maxConnectionsPerAddress = 1000;
};

class HttpServer {
public:
    // `service` outlives the server. Throws std::runtime_error when TLS files do not load.
    HttpServer(PlatformService& service, const HttpServerOptions& options);
    ~HttpServer();

    // Answers a GET of `prefix` + name (letters and digits) with what `read` gives for the
    // name, or 404 when it gives nothing. `read` is called from the handler threads.
    using FileReader = std::function<std::optional<std::string>(const std::string& name)>;
    void ServeFiles(const std::string& prefix, FileReader read);

    // Binds to `host`:`port` (0: any free port) and returns the port; throws on failure.
    int Bind(const std::string& host, int port);
    // Serves until Stop; false when serving failed.
    bool Run();
    void Stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace backend
