#pragma once
// One player's app for end-to-end tests: the platform client over real HTTP against a
// vlm-backend on loopback, driven frame by frame with a hand-driven clock.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "backend/backend_test_support.h"
#include "platform/velmora_platform.h"

namespace backend::testing {

class PlatformApp {
public:
    explicit PlatformApp(const std::string& url,
                         std::shared_ptr<Velmora::CredentialStore> credentials =
                             std::make_shared<Velmora::MemoryCredentialStore>()) {
        Velmora::VelmoraSettings settings;
        settings.appId = kAppId;
        settings.appSecret = kAppSecret;
        settings.serverUrl = url;
        settings.autoPingInterval = 0;
        settings.reconnectDelay = 0;
        settings.connectTimeout = 2;
        settings.requestTimeout = 10;
        manager = std::make_unique<Velmora::VelmoraManager>(
            settings, transport, clock,
            [this](Velmora::LogLevel, std::string_view line) { log += std::string(line) + "\n"; });
        manager->SetCredentialStore(std::move(credentials));
        manager->Start();
        Pump([this] { return manager->isInitialized(); });
        platform = std::make_unique<Velmora::VelmoraPlatform>(*manager);
    }

    // Frames until `done` holds, at most 30 s of real time.
    bool Pump(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            clock->Advance(0.05);
            transport->Wait(2);
            manager->Update();
            if (done()) return true;
        }
        return false;
    }

    // Starts an operation and waits for its callback's value; none when no answer came.
    template <class Result>
    std::optional<Result> Await(const std::function<void(std::function<void(Result)>)>& start) {
        std::optional<Result> result;
        start([&](Result value) { result = std::move(value); });
        Pump([&] { return result.has_value(); });
        return result;
    }

    // The standard (flag, text) result of an operation.
    std::pair<bool, std::string> Call(const std::function<void(Velmora::ResultCallback)>& start) {
        std::optional<std::pair<bool, std::string>> result;
        start([&](bool ok, const std::string& text) { result.emplace(ok, text); });
        Pump([&] { return result.has_value(); });
        return result.value_or(std::pair(false, std::string("no answer")));
    }

    std::shared_ptr<Velmora::HttpTransport> transport = Velmora::MakeCurlTransport();
    std::shared_ptr<Velmora::ManualClock> clock = std::make_shared<Velmora::ManualClock>(0, Velmora::UtcNowTicks());
    std::unique_ptr<Velmora::VelmoraManager> manager;
    std::unique_ptr<Velmora::VelmoraPlatform> platform;
    std::string log;  // the client's log lines, for failure messages
};

}  // namespace backend::testing
