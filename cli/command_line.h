// Command-line parsing shared by the programs: CLI11 reads the words, and each program keeps its
// own wording for what was wrong, its own usage text and its own checks of the values.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm::cli {

// Thrown by an option's check with the program's message for a bad value.
struct Invalid : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The program's message for a valued flag given without its value.
using NeedsValue = std::function<std::string(const std::string& flag)>;

// How a program words the two mistakes every parser meets.
struct Wording {
    std::function<std::string(const std::string& word)> unknown;  // not an option of the program
    NeedsValue needsValue;
};

struct Result {
    bool help = false;  // --help or -h came first; the rest was not read
    std::string error;  // empty when the command line was good
    bool ok() const { return error.empty(); }
};

// Flags and valued options whose callbacks run as each word is read, so the first mistake on the
// line is the one reported, and a repeated option's last value wins.
CLI::App& Prepare(CLI::App& app);
CLI::Option* Flag(CLI::App& app, const std::string& names, std::function<void()> set);
CLI::Option* Value(CLI::App& app, const std::string& names, std::function<void(const std::string&)> set);

// Parses `args` (without the program name). `--help` and `-h` are added here.
Result Parse(CLI::App& app, const std::vector<std::string>& args, const Wording& wording);

// Takes the options of `app` out of `args` and leaves the other words, in order, for the next
// parser; the error, if any. Help is the next parser's.
std::optional<std::string> Extract(CLI::App& app, std::vector<std::string>& args, const NeedsValue& needsValue);

// The exit status of a bad command line.
inline constexpr int kUsageStatus = 2;

}  // namespace vlm::cli
