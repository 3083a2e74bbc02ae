// A fixture of app instances around one in-process GameServer (InProcessApps, with a fixed
// seed): `host` attached without sockets, `guest` and `late` over linked carriers. Apps join by
// Join(); all of them step together in Pump/PumpUntil (a late joiner simply has not joined yet).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/objects/in_process_apps.h"
#include "net/objects/objects_test_support.h"
#include "net/server/server_log.h"

namespace VlmNET::testing {

class ServerAppsFixture : public ::testing::Test {
  protected:
    static constexpr uint64_t kSeed = 21;

    void SetUp() override {
        RegisterTestTypes();
        ServerLog::SetSink([](std::string_view) {});
        ASSERT_TRUE(harness.Start());
        ASSERT_TRUE(harness.ConnectDirect(host, "Hal"));
    }
    void TearDown() override {
        harness.Shutdown();
        ServerLog::SetSink({});
    }

    static bool Connected(App& app) { return app.isConnected(); }
    // Connects a second or later app over a carrier and joins it to `channelID`.
    void ConnectAndJoin(App& app, const std::string& name, int32_t channelID = 1) {
        ASSERT_TRUE(harness.ConnectOverPipe(app, name));
        Join(app, channelID);
    }
    void Join(App& app, int32_t channelID = 1) { ASSERT_TRUE(harness.Join(app, channelID)); }
    // Frames of the server and every app until `done` holds; false after `frames`.
    template <typename Done>
    bool PumpUntil(Done&& done, int frames = 100) {
        return harness.PumpUntil(std::forward<Done>(done), frames);
    }
    void Pump(int frames = 5) { harness.Pump(frames); }

    InProcessApps harness{kSeed};
    GameServer& server = harness.server();
    App& host = harness.Add<App>("host");
    App& guest = harness.Add<App>("guest");
    App& late = harness.Add<App>("late");
    std::vector<App*> apps{&host, &guest, &late};
};

}  // namespace VlmNET::testing
