#pragma once
// Command line and environment of vlm-backend.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backend/platform_service.h"

namespace backend {

struct BackendOptions {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port (printed at start)
    std::string dbPath = "backend.db";
    std::string keyPath = "backend_key.pem";
    std::string tlsCert;
    std::string tlsKey;
    std::size_t maxBodyBytes = 4 * 1024 * 1024;
    int requestSeconds = 10;  // to read a whole request, and to write an answer
    int maxConnections = 10000;
    int maxConnectionsPerAddress = 1000;
    ServiceConfig service;
    bool help = false;
};

struct ParsedOptions {
    std::optional<BackendOptions> options;
    std::string error;  // set when `options` is not
};

// Reads `args` (without the program name). The application id and secret default to the
// environment variables VELMORA_APP_ID and VELMORA_APP_SECRET, read through `getEnv`.
ParsedOptions ParseBackendOptions(const std::vector<std::string>& args,
                                  const std::function<const char*(const char*)>& getEnv);

std::string BackendUsage();

}  // namespace backend
