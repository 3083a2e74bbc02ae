// Shared test helpers: a World on a manual clock, a log that keeps its lines, and a component
// that records its lifecycle hooks.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/world.h"

namespace engine::testing {

// A fresh folder for the running test, removed afterwards.
class TempFolder {
  public:
    TempFolder() {
        const char* base = std::getenv("VLM_TEST_TMP");
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::path(base ? base : std::filesystem::temp_directory_path()) /
                fmt::format("engine-{}-{}-{}", ::getpid(), test->test_suite_name(), test->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct LogLines {
    std::vector<std::string> lines;
    bool Contains(std::string_view part) const {
        for (const auto& line : lines) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }
};

class WorldTest : public ::testing::Test {
  protected:
    explicit WorldTest(std::filesystem::path dataFolder = {})
        : world_(std::make_unique<World>(
              WorldOptions{.clock = &clock_, .dataFolder = std::move(dataFolder)})) {
        Capture(*world_);
    }

    void Capture(World& world) {
        world.log().SetSink([this](LogLevel level, std::string_view text) {
            log_.lines.push_back(fmt::format("{}: {}", LogLevelName(level), text));
        });
    }
    World& world() { return *world_; }
    // Advances the clock by `seconds`, then runs one frame.
    void Step(double seconds = 0.02) {
        clock_.Advance(seconds);
        world_->Tick();
    }
    void Steps(int frames, double seconds = 0.02) {
        for (int i = 0; i < frames; ++i) Step(seconds);
    }

    ManualClock clock_;
    LogLines log_;
    std::vector<std::string> journal_;  // for Recorders; outlives the World's shutdown hooks
    std::unique_ptr<World> world_;
};

// Appends "<label>.<Hook>" to a shared journal for every hook it receives.
class Recorder : public Component {
  public:
    Recorder(std::vector<std::string>& journal, std::string label)
        : journal_(journal), label_(std::move(label)) {}

    std::vector<std::string>& journal_;
    std::string label_;

  protected:
    void Note(const char* hook) { journal_.push_back(label_ + "." + hook); }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }
    void OnApplicationQuit() override { Note("Quit"); }
};

}  // namespace engine::testing
