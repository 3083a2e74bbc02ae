// A fixture of app instances around one in-process GameServer on a hand-driven clock: `host`
// attached without sockets, `guest` and `late` over linked carriers. Apps join by Join(); all
// of them step together in Pump/PumpUntil (a late joiner simply has not joined yet).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "net/objects/objects_test_support.h"
#include "net/server/server_log.h"

namespace VlmNET::testing {

class ServerAppsFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterTestTypes();
        ServerLog::SetSink([](std::string_view) {});
        server.runThread = false;
        server.worldFile.clear();
        ASSERT_TRUE(server.Start(0, 0));
        host.Run([&] {
            VlmManager::playerName("Hal");
            VlmManager::Connect(server);
        });
        ASSERT_TRUE(PumpUntil([&] { return Connected(host); }));
    }
    void TearDown() override {
        for (App* app : apps) app->Run([] { VlmManager::Disconnect(); });
        Pump(2);
        server.Stop();
        ServerLog::SetSink({});
    }

    static bool Connected(App& app) {
        return app.Run([] { return VlmManager::isConnected() && VlmManager::playerID() != 0; });
    }
    // Connects a second or later app over a carrier and joins it to `channelID`.
    void ConnectAndJoin(App& app, const std::string& name, int32_t channelID = 1) {
        ConnectOverPipe(app, server, name);
        ASSERT_TRUE(PumpUntil([&] { return Connected(app); }));
        Join(app, channelID);
    }
    void Join(App& app, int32_t channelID = 1) {
        app.Run([&] { VlmManager::JoinChannel(channelID); });
        ASSERT_TRUE(PumpUntil([&] {
            return app.Run([&] {
                return VlmManager::IsInChannel(channelID) && !VlmManager::isJoiningChannel();
            });
        }));
    }
    // Frames of the server and every app until `done` holds; false after `frames`.
    template <typename Done>
    bool PumpUntil(Done&& done, int frames = 100) {
        for (int i = 0; i < frames; ++i) {
            netClock.Advance(20);
            server.Update();
            for (App* app : apps) app->Step();
            if (done()) return true;
        }
        return false;
    }
    void Pump(int frames = 5) {
        PumpUntil([] { return false; }, frames);
    }

    ManualClock netClock;
    GameServer server;
    App host{"host"}, guest{"guest"}, late{"late"};
    std::vector<App*> apps{&host, &guest, &late};
};

}  // namespace VlmNET::testing
