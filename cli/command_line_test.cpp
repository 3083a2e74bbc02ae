/*
 * Exercises the shared parser through a small two-option program: a valued `--port` and a switch
 * `--quiet`. Callbacks write each command line into a fresh record, which is then compared with
 * the expected fields, help flag or error text. The last test drives Extract instead, where words
 * the app does not know are passed on rather than reported.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace vlm::cli {
namespace {

const Wording kWording{
    .unknown = [](const std::string& word) { return "unknown option " + word; },
    .needsValue = [](const std::string& flag) { return flag + " needs a value"; },
};

struct Line {
    std::string port;
    bool quiet = false;
};

// Builds a new app for each call, so nothing read from one command line carries over to the next.
// The callbacks hold `line` by reference and run inside Parse, so `line` is filled by the time the
// result comes back.
Result ParseLine(const std::vector<std::string>& args, Line& line) {
    CLI::App app;
    Prepare(app);
    Value(app, "--port", [&](const std::string& v) {
        // This text must come back unchanged as Result::error; throwing before the assignment
        // leaves the port as it was.
        if (v == "bad") throw Invalid("--port: not a port: " + v);
        line.port = v;
    });
    Flag(app, "--quiet", [&] { line.quiet = true; });
    return Parse(app, args, kWording);
}

TEST(CommandLineTest, ReadsFlagsAndValues) {
    struct Case {
        std::vector<std::string> args;
        std::string port;
        bool quiet;
    };
    for (const Case& c : std::vector<Case>{
             {{}, "", false},
             {{"--port", "80", "--quiet"}, "80", true},
             {{"--port=81"}, "81", false},
             {{"--port", "1", "--port", "2"}, "2", false},  // the last one wins
             {{"--quiet", "--quiet"}, "", true},
             {{"--port", "-5"}, "-5", false},  // a value may start with a dash
             {{"--port", ""}, "", false},
         }) {
        Line line;
        Result result = ParseLine(c.args, line);
        EXPECT_TRUE(result.ok()) << result.error;
        EXPECT_FALSE(result.help);
        EXPECT_EQ(line.port, c.port);
        EXPECT_EQ(line.quiet, c.quiet);
    }
}

TEST(CommandLineTest, HelpStopsReading) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--help", "--bogus"}, {"--quiet", "--help", "--port"}}) {
        Line line;
        // In `--quiet --help --port` the last flag lacks its value, so an empty error shows that
        // reading stopped at the help flag.
        Result result = ParseLine(args, line);
        EXPECT_TRUE(result.help);
        EXPECT_TRUE(result.ok()) << result.error;
    }
}

TEST(CommandLineTest, MistakesInTheProgramsWords) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {{"--bogus"}, "unknown option --bogus"},
             {{"stray"}, "unknown option stray"},
             {{"--quiet", "--bogus", "--port", "1"}, "unknown option --bogus"},
             {{"--port"}, "--port needs a value"},
             {{"--port", "bad"}, "--port: not a port: bad"},
             {{"--port", "bad", "--bogus"}, "--port: not a port: bad"},
         }) {
        Line line;
        Result result = ParseLine(c.args, line);
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(CommandLineTest, ExtractLeavesTheOtherWordsInOrder) {
    Line line;
    CLI::App app;
    Prepare(app);
    Value(app, "--port", [&](const std::string& v) { line.port = v; });
    std::vector<std::string> args = {"--db", "x.db", "--port", "80", "--help", "--name=a", "stray"};
    // `--port` and its value `80` both leave `args`; `--help` stays because the next parser
    // answers it.
    EXPECT_EQ(Extract(app, args, kWording.needsValue), std::nullopt);
    EXPECT_EQ(line.port, "80");
    EXPECT_EQ(args, (std::vector<std::string>{"--db", "x.db", "--help", "--name=a", "stray"}));

    CLI::App missing;
    Prepare(missing);
    Value(missing, "--port", [](const std::string&) {});
    std::vector<std::string> last = {"--db", "x.db", "--port"};
    EXPECT_EQ(Extract(missing, last, kWording.needsValue), "--port needs a value");
}

}  // namespace
}  // namespace vlm::cli
