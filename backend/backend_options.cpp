/*
 * Merges the environment and the command line into one BackendOptions, or gives back an error
 * text. The two environment variables are stored first, in the same fields that --app-id and
 * --app-secret write, so the command line wins. Handlers registered on the CLI11 app hold
 * references to the local options object and fill it while vlm::cli::Parse runs. Checks that
 * involve more than one option come after that, when the values of both sources are in place.
 */
#include "backend/backend_options.h"

#include <charconv>
#include <type_traits>

#include "cli/command_line.h"

namespace backend {
namespace {

// The bounds are inclusive, and the whole text has to be the number. from_chars stops at the first
// character it can't use, so "80x" gives 80 with `end` on the "x" and is refused by the comparison
// of `end`. Empty text and values too large for long long are refused through `ec`.
std::optional<long long> ParseNumber(const std::string& text, long long low, long long high) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

ParsedOptions Error(std::string text) { return {std::nullopt, std::move(text)}; }

}  // namespace

// The defaults are typed out here, not taken from BackendOptions, so a change there has to be
// repeated: 4 * 1024 * 1024 in the struct is the 4194304 of this text.
std::string BackendUsage() {
    return "Usage: vlm-backend [options]\n"
           "Serves the platform protocol over HTTP, storing sessions in SQLite.\n"
           "\n"
           "  --host ADDR               address to listen on (default 127.0.0.1)\n"
           "  --port N                  port to listen on (default 8080; 0 picks a free one)\n"
           "  --db FILE                 SQLite database (default backend.db)\n"
           "  --app-id ID               application id (default: $VELMORA_APP_ID)\n"
           "  --app-secret SECRET       application secret (default: $VELMORA_APP_SECRET;\n"
           "                            prefer the variable, command lines are visible to all)\n"
           "  --key FILE                RSA key, made at first start (default backend_key.pem)\n"
           "  --key-form FORM           public key in the token answer: both, xml or modulus\n"
           "                            (default both)\n"
           "  --plain-responses         answer without encryption (default: encrypted)\n"
           "  --min-client-version V    tell older clients that an update is required\n"
           "  --max-body BYTES          largest request body accepted (default 4194304)\n"
           "  --request-timeout S       seconds a client has to send a whole request (and to\n"
           "                            take an answer); slow bytes do not extend it (default 10)\n"
           "  --max-connections N       open connections at most (default 10000)\n"
           "  --max-connections-per-address N\n"
           "                            open connections of one client address (default 1000)\n"
           "  --tls-cert FILE           serve HTTPS with this certificate chain (PEM)\n"
           "  --tls-key FILE            and this private key (PEM)\n"
           "  --help                    show this text\n";
}

ParsedOptions ParseBackendOptions(const std::vector<std::string>& args,
                                  const std::function<const char*(const char*)>& getEnv) {
    BackendOptions options;
    // A null pointer means that the variable is not set, and assigning it to a std::string would
    // be undefined behaviour.
    if (const char* id = getEnv("VELMORA_APP_ID")) options.service.app.appId = id;
    if (const char* secret = getEnv("VELMORA_APP_SECRET")) options.service.app.appSecret = secret;

    CLI::App app;
    vlm::cli::Prepare(app);
    // The handler runs later, inside Parse. It refers to the field passed in, not to a copy, so
    // `options` has to stay in place until Parse returns.
    auto text = [&app](const char* name, std::string& to) {
        vlm::cli::Value(app, name, [&to](const std::string& value) { to = value; });
    };
    // `error` is copied into the handler because this parameter is gone when the handler runs;
    // `to` still refers to the field in `options`.
    auto number = [&app](const char* name, long long low, long long high, std::string error, auto& to) {
        vlm::cli::Value(app, name, [=, &to](const std::string& value) {
            auto number = ParseNumber(value, low, high);
            if (!number) throw vlm::cli::Invalid(error);
            // The range check comes before this cast, so `low` and `high` must fit the type of the
            // field, or the value would change here without an error.
            to = static_cast<std::remove_reference_t<decltype(to)>>(*number);
        });
    };
    vlm::cli::Flag(app, "--plain-responses", [&] { options.service.encryptResponses = false; });
    text("--host", options.host);
    number("--port", 0, 65535, "--port needs a number from 0 to 65535", options.port);
    text("--db", options.dbPath);
    text("--app-id", options.service.app.appId);
    text("--app-secret", options.service.app.appSecret);
    text("--key", options.keyPath);
    vlm::cli::Value(app, "--key-form", [&](const std::string& value) {
        if (value == "both") options.service.keyForm = KeyForm::Both;
        else if (value == "xml") options.service.keyForm = KeyForm::Xml;
        else if (value == "modulus") options.service.keyForm = KeyForm::ModulusExponent;
        else throw vlm::cli::Invalid("--key-form needs both, xml or modulus");
    });
    text("--min-client-version", options.service.minClientVersion);
    // The upper limit, 2147483648, is one more than a 32-bit int holds, hence the long long shift
    // and a std::size_t field.
    number("--max-body", 1024, 1LL << 31, "--max-body needs a number of bytes from 1024 to 2147483648",
           options.maxBodyBytes);
    number("--request-timeout", 1, 3600, "--request-timeout needs a number of seconds from 1 to 3600",
           options.requestSeconds);
    number("--max-connections", 1, 1'000'000, "--max-connections needs a number from 1 to 1000000",
           options.maxConnections);
    number("--max-connections-per-address", 1, 1'000'000,
           "--max-connections-per-address needs a number from 1 to 1000000", options.maxConnectionsPerAddress);
    text("--tls-cert", options.tlsCert);
    text("--tls-key", options.tlsKey);

    const vlm::cli::Result result = vlm::cli::Parse(
        app, args,
        {.unknown = [](const std::string& word) { return "unknown option " + word; },
         .needsValue = [](const std::string& flag) { return "option " + flag + " needs a value"; }});
    if (!result.ok()) return Error(result.error);
    // Help returns before the checks below, so --help works without credentials.
    if (result.help) {
        options.help = true;
        return {std::move(options), {}};
    }
    // Looks at the merged values: the id may come from the environment and the secret from the
    // command line. An empty variable counts as missing.
    if (options.service.app.appId.empty() || options.service.app.appSecret.empty()) {
        return Error("the application id and secret are required (--app-id and --app-secret, or "
                     "VELMORA_APP_ID and VELMORA_APP_SECRET)");
    }
    // The two sides differ when exactly one path is given; both or neither pass.
    if (options.tlsCert.empty() != options.tlsKey.empty()) {
        return Error("--tls-cert and --tls-key go together");
    }
    return {std::move(options), {}};
}

}  // namespace backend
