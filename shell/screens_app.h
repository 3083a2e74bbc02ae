#pragma once
// The game's screens as a program: the login screen against the platform service, the menus
// and practice matches, in a window or off screen, optionally driven by a UI script.

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "game/content.h"
#include "shell/options.h"

namespace VlmTorvan {

// Runs until the window closes, the frames run out or the script ends; the status: 0, or 1
// when the script failed, did not finish or the display could not open.
int RunScreens(const ShellOptions& options, const Content& content, const std::filesystem::path& textFolder,
               const std::function<void(const std::string&)>& say, const volatile std::sig_atomic_t* stopRequested);

}  // namespace VlmTorvan
