// A test fixture for a game server driven in-process: the loop run by Update(), the clock
// driven by hand, and every log line kept for the test to look at. Derived fixtures configure
// `server` in their SetUp after calling this one's, and start it themselves.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "net/server/game_server.h"
#include "net/server/server_log.h"
#include "net/server/server_test_support.h"
#include "net/wire/log.h"

namespace VlmNET::testing {

class ServerFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        server.clock = &clock_;
        ServerLog::SetSink([this](std::string_view line) { lines_.emplace_back(line); });
        oldSink_ =
            Log::SetSink([this](LogLevel, std::string_view line) { lines_.emplace_back(line); });
        server.runThread = false;
    }
    void TearDown() override {
        server.Stop();
        clients_.clear();
        ServerLog::SetSink({});
        Log::SetSink(oldSink_);
    }

    void Advance(int64_t ms) { clock_.AdvanceMilliseconds(ms); }
    int64_t nowMs() const { return clock_.UtcMilliseconds(); }
    void Pump() {
        for (int i = 0; i < 3; ++i) server.Update();
    }
    // An identified player with its handshake answers drained.
    FakeClient& Connect(const std::string& name = "Guest") {
        clients_.push_back(std::make_unique<FakeClient>(server));
        FakeClient& c = *clients_.back();
        c.Identify(name);
        Pump();
        c.Drain();
        return c;
    }
    bool Logged(std::string_view text) const {
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    static bool Gone(const FakeClient& c) { return !c.connection->connected; }

    vlm::ManualClock clock_{0, 638000000000000000LL};
    std::vector<std::string> lines_;
    LogSink oldSink_;
    GameServer server;
    std::vector<std::unique_ptr<FakeClient>> clients_;
};

}  // namespace VlmNET::testing
