// The command line of the benchmark's baseline relays: `PROGRAM --port N` and `--help`.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "cli/command_line.h"

namespace VlmBench {

// The port; none after --help (`status` 0) or a bad command line (`status` the usage status).
inline std::optional<int> ParseRelayPort(int argc, char** argv, const char* program,
                                         const char* what, int& status) {
    int port = 0;
    CLI::App app;
    vlm::cli::Prepare(app);
    vlm::cli::Value(app, "--port",
                    [&](const std::string& text) { port = std::atoi(text.c_str()); });
    const auto needsPort = [](const std::string&) {
        return std::string("--port needs a port number from 1 to 65535");
    };
    const vlm::cli::Result result =
        vlm::cli::Parse(app, {argv + 1, argv + argc}, {needsPort, needsPort});
    if (result.help) {
        std::printf("usage: %s --port N   (%s)\n", program, what);
        status = 0;
        return std::nullopt;
    }
    if (!result.ok() || port <= 0 || port > 65535) {
        std::fprintf(stderr, "%s: --port needs a port number from 1 to 65535\nusage: %s --port N\n",
                     program, program);
        status = vlm::cli::kUsageStatus;
        return std::nullopt;
    }
    return port;
}

}  // namespace VlmBench
