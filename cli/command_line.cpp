#include "cli/command_line.h"

#include <algorithm>

namespace vlm::cli {
namespace {

struct HelpAsked {};

}  // namespace

CLI::App& Prepare(CLI::App& app) {
    // The programs print their own usage; CLI11's help and its errors are not shown.
    app.set_help_flag();
    app.allow_extras();
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    return app;
}

CLI::Option* Flag(CLI::App& app, const std::string& names, std::function<void()> set) {
    return app.add_flag_callback(names, std::move(set))->trigger_on_parse()->multi_option_policy(
        CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* Value(CLI::App& app, const std::string& names, std::function<void(const std::string&)> set) {
    return app
        .add_option_function<std::string>(names, std::move(set))
        ->trigger_on_parse()
        ->allow_extra_args(false);
}

namespace {

// Reads `args` into `app`; the words it does not know are left in app.remaining().
Result Read(CLI::App& app, const std::vector<std::string>& args, const NeedsValue& needsValue) {
    // CLI11 reads its words from the back.
    std::vector<std::string> words(args.rbegin(), args.rend());
    try {
        app.parse(words);
    } catch (const HelpAsked&) {
        return {.help = true, .error = {}};
    } catch (const Invalid& e) {
        return {.error = e.what()};
    } catch (const CLI::ArgumentMismatch& e) {
        // CLI11 names the option first: "--port: 1 required TEXT missing".
        const std::string what = e.what();
        return {.error = needsValue(what.substr(0, what.find(':')))};
    } catch (const CLI::ParseError& e) {
        return {.error = e.what()};
    }
    return {};
}

}  // namespace

Result Parse(CLI::App& app, const std::vector<std::string>& args, const Wording& wording) {
    if (!app.get_option_no_throw("--help")) {
        app.add_flag_callback("-h,--help", [] { throw HelpAsked{}; })->trigger_on_parse();
    }
    Result result = Read(app, args, wording.needsValue);
    if (!result.ok() || result.help) return result;
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty()) return {.error = wording.unknown(extras.front())};
    return {};
}

std::optional<std::string> Extract(CLI::App& app, std::vector<std::string>& args, const NeedsValue& needsValue) {
    Result result = Read(app, args, needsValue);
    if (!result.ok()) return result.error;
    args = app.remaining();
    return std::nullopt;
}

}  // namespace vlm::cli
