#include "backend/backend_options.h"

#include <charconv>
#include <set>

namespace backend {
namespace {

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
    if (const char* id = getEnv("VELMORA_APP_ID")) options.service.app.appId = id;
    if (const char* secret = getEnv("VELMORA_APP_SECRET")) options.service.app.appSecret = secret;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help" || name == "-h") {
            options.help = true;
            return {std::move(options), {}};
        }
        if (name == "--plain-responses") {
            options.service.encryptResponses = false;
            continue;
        }
        static const std::set<std::string> kValued = {
            "--host",       "--port",     "--db",       "--app-id",  "--app-secret",
            "--key",        "--key-form", "--tls-cert", "--tls-key", "--min-client-version",
            "--max-body",   "--request-timeout", "--max-connections", "--max-connections-per-address"};
        if (!kValued.contains(name)) return Error("unknown option " + name);
        if (i + 1 >= args.size()) return Error("option " + name + " needs a value");
        const std::string& value = args[++i];
        if (name == "--host") {
            options.host = value;
        } else if (name == "--port") {
            auto port = ParseNumber(value, 0, 65535);
            if (!port) return Error("--port needs a number from 0 to 65535");
            options.port = static_cast<int>(*port);
        } else if (name == "--db") {
            options.dbPath = value;
        } else if (name == "--app-id") {
            options.service.app.appId = value;
        } else if (name == "--app-secret") {
            options.service.app.appSecret = value;
        } else if (name == "--key") {
            options.keyPath = value;
        } else if (name == "--key-form") {
            if (value == "both") options.service.keyForm = KeyForm::Both;
            else if (value == "xml") options.service.keyForm = KeyForm::Xml;
            else if (value == "modulus") options.service.keyForm = KeyForm::ModulusExponent;
            else return Error("--key-form needs both, xml or modulus");
        } else if (name == "--min-client-version") {
            options.service.minClientVersion = value;
        } else if (name == "--max-body") {
            auto bytes = ParseNumber(value, 1024, 1LL << 31);
            if (!bytes) return Error("--max-body needs a number of bytes from 1024 to 2147483648");
            options.maxBodyBytes = static_cast<std::size_t>(*bytes);
        } else if (name == "--request-timeout") {
            auto seconds = ParseNumber(value, 1, 3600);
            if (!seconds) return Error("--request-timeout needs a number of seconds from 1 to 3600");
            options.requestSeconds = static_cast<int>(*seconds);
        } else if (name == "--max-connections" || name == "--max-connections-per-address") {
            auto count = ParseNumber(value, 1, 1'000'000);
            if (!count) return Error(name + " needs a number from 1 to 1000000");
            (name == "--max-connections" ? options.maxConnections : options.maxConnectionsPerAddress) =
                static_cast<int>(*count);
        } else if (name == "--tls-cert") {
            options.tlsCert = value;
        } else if (name == "--tls-key") {
            options.tlsKey = value;
        }
    }
    if (options.service.app.appId.empty() || options.service.app.appSecret.empty()) {
        return Error("the application id and secret are required (--app-id and --app-secret, or "
                     "VELMORA_APP_ID and VELMORA_APP_SECRET)");
    }
    if (options.tlsCert.empty() != options.tlsKey.empty()) {
        return Error("--tls-cert and --tls-key go together");
    }
    return {std::move(options), {}};
}

}  // namespace backend
