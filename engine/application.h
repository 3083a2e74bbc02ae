// Application: the app-wide switches game code reads and sets: target frame rate, quitting,
// opening URLs, screen sleep and quality level, and the data folder. Owned by the World (one
// per app instance). Main thread only.
//
// Quit() is a request: the World delivers OnApplicationQuit at the end of the frame and the
// run loop then stops. Without a URL opener (headless runs) OpenURL only logs the address.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

class Log;

class Application {
  public:
    static constexpr int kNeverSleep = -1;
    static constexpr int kSystemSleep = -2;

    Application(std::filesystem::path dataFolder, const Log& log)
        : dataFolder_(std::move(dataFolder)), log_(log) {}

    // Frames per second the run loop paces itself to; <= 0 runs unpaced.
    int targetFrameRate() const { return targetFrameRate_; }
    void SetTargetFrameRate(int fps) { targetFrameRate_ = fps; }

    void Quit() { quitRequested_ = true; }
    bool isQuitRequested() const { return quitRequested_; }
    // True once OnApplicationQuit has been delivered.
    bool isQuitting() const { return quitting_; }

    void OpenURL(std::string_view url) const;
    // Installed by a windowed shell; empty restores logging only.
    void SetUrlOpener(std::function<void(std::string_view)> opener) {
        urlOpener_ = std::move(opener);
    }

    int sleepTimeout() const { return sleepTimeout_; }
    void SetSleepTimeout(int value) { sleepTimeout_ = value; }
    int qualityLevel() const { return qualityLevel_; }
    void SetQualityLevel(int level) { qualityLevel_ = level; }

    // Where the app keeps its files (settings, saves). Empty when it keeps none.
    const std::filesystem::path& dataFolder() const { return dataFolder_; }

    // Called by the World after delivering OnApplicationQuit.
    void MarkQuitting() { quitting_ = true; }

  private:
    std::filesystem::path dataFolder_;
    const Log& log_;
    std::function<void(std::string_view)> urlOpener_;
    int targetFrameRate_ = -1;
    int sleepTimeout_ = kSystemSleep;
    int qualityLevel_ = 0;
    bool quitRequested_ = false;
    bool quitting_ = false;
};

}  // namespace engine
