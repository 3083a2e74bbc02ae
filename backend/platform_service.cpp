/*
 * Answers protocol forms in two stages. A client first asks for a token, then sends its session
 * key and IV with "authorize"; after that its forms arrive as envelopes, opened through the
 * session store and dispatched to built-in or registered actions. Answers to envelopes pass
 * through Seal, except "info". Failed checks end in Refuse, which logs the reason and returns one
 * fixed text.
 */
#include "backend/platform_service.h"

#include <charconv>
#include <exception>

#include "platform/protocol/crypto.h"

namespace backend {
namespace {

constexpr std::int64_t kPruneEverySeconds = 60;
constexpr std::size_t kMaxVersionLength = 32;

std::int64_t UnixSeconds(Velmora::Ticks ticks) {
    return (ticks - Velmora::kUnixEpochTicks) / Velmora::kTicksPerSecond;
}

// The Base64 text that an RSA field decrypts to, decoded in turn (the key and IV travel so).
std::optional<Velmora::Bytes> DecryptBase64Field(const ServerKey& key, const FormFields& fields,
                                                 std::string_view name) {
    auto field = SingleField(fields, name);
    if (!field) return std::nullopt;
    auto plain = key.Decrypt(*field);
    if (!plain) return std::nullopt;
    auto bytes = Velmora::Base64Decode(Velmora::AsText(*plain));
    if (!bytes) return std::nullopt;
    return std::move(*bytes.value);
}

// The comparison takes constant time, so its duration does not show how much of a guessed
// credential matched.
bool DecryptsTo(const ServerKey& key, const FormFields& fields, std::string_view name,
                std::string_view expected) {
    auto field = SingleField(fields, name);
    if (!field) return false;
    auto plain = key.Decrypt(*field);
    return plain && Velmora::ConstantTimeEquals(Velmora::AsText(*plain), expected);
}

// Cuts the first dotted part off the caller's view: "0.4.753" returns "0" and leaves "4.753".
// After the last part `rest` is empty, which ends the loop in CompareVersions.
std::string_view NextPart(std::string_view& rest) {
    std::size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    return part;
}

}  // namespace

// "1.10" is above "1.9" because 10 and 9 compare as numbers, and "1" equals "1.0" because the
// missing part stays 0.
int CompareVersions(std::string_view a, std::string_view b) {
    while (!a.empty() || !b.empty()) {
        std::string_view pa = NextPart(a);
        std::string_view pb = NextPart(b);
        long long na = 0;
        long long nb = 0;
        auto ra = std::from_chars(pa.data(), pa.data() + pa.size(), na);
        auto rb = std::from_chars(pb.data(), pb.data() + pb.size(), nb);
        // from_chars must consume the whole part, so "3b" is not numeric. A number too large for
        // long long isn't either, and both sides are then compared as text.
        bool numeric = (pa.empty() || (ra.ec == std::errc() && ra.ptr == pa.data() + pa.size())) &&
                       (pb.empty() || (rb.ec == std::errc() && rb.ptr == pb.data() + pb.size()));
        if (numeric) {
            if (na != nb) return na < nb ? -1 : 1;
        } else if (int c = pa.compare(pb); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

PlatformService::PlatformService(ServiceConfig config, const ServerKey& key, SessionStore& store,
                                 Clock utcNow, Log log)
    : config_(std::move(config)),
      key_(key),
      store_(store),
      utcNow_(std::move(utcNow)),
      log_(std::move(log)) {}

std::string PlatformService::Handle(std::string_view path, const FormFields& fields,
                                    const FileParts& files, std::string_view peer) {
    try {
        return HandleUnchecked(path, fields, files, peer);
    } catch (const std::exception& e) {
        // The exception's text goes to the log only; the client sees the usual refusal.
        return Refuse(path, std::string("internal error: ") + e.what());
    }
}

std::string PlatformService::HandleUnchecked(std::string_view path, const FormFields& fields,
                                             const FileParts& files, std::string_view peer) {
    // Read once, so that pruning, the session checks and the action all judge by the same time.
    std::int64_t now = UnixSeconds(utcNow_());
    PruneNowAndThen(now);
    auto action = SingleField(fields, "action");
    // The handshake is served before OpenEnvelope because the client has no session keys in place
    // yet.
    if (path == "server.php" && action == "token") return Token(fields, now, peer);
    if (path == "server.php" && action == "authorize") return Authorize(fields, now);

    OpenedEnvelope opened = OpenEnvelope(fields, store_, config_.app, now);
    if (!opened.envelope) return Refuse(path, ToString(opened.error));
    const Envelope& envelope = *opened.envelope;
    // Stays unsealed, as this answer tells the client whether responses are encrypted. It is
    // matched before the handlers, so one registered for this pair would not run.
    if (path == "server.php" && envelope.action == "info") return Info(envelope);
    // Looked up before the built-in "ping", which is how a registered one takes its place.
    if (auto handler = handlers_.find(std::pair(std::string(path), envelope.action));
        handler != handlers_.end()) {
        auto token = Velmora::Base64Decode(SingleField(fields, "token").value_or(""));
        // The handler gets a pointer to the caller's `files`, so it must not keep it beyond the
        // call.
        ActionRequest request{envelope, token ? Velmora::AsText(*token.value) : "", now, &files};
        // Invalid UTF-8 in a handler's answer is replaced; by default dump would throw and the
        // whole request would end as a refusal.
        return Seal(envelope, handler->second(request).dump(
                                  -1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    if (path == "server.php" && envelope.action == "ping") {
        return Seal(envelope, R"({"success":true,"message":""})");
    }
    // The envelope was accepted, so this is a sealed answer rather than a refusal.
    return Seal(envelope, R"({"success":false,"message":"Unknown action"})");
}

void PlatformService::Register(std::string path, std::string action, ActionHandler handler) {
    handlers_[{std::move(path), std::move(action)}] = std::move(handler);
}

std::string PlatformService::Token(const FormFields& fields, std::int64_t now, std::string_view peer) {
    std::string version(SingleField(fields, "version").value_or(""));
    // Checked before CreatePending, so an overlong version takes up no pending session. A missing
    // version counts as empty.
    if (version.size() > kMaxVersionLength) return Refuse("server.php", "version too long");
    auto token = store_.CreatePending(version, now, peer);
    if (!token) return Refuse("server.php", "too many pending sessions");
    nlohmann::ordered_json answer;
    answer["token"] = Velmora::Base64Encode(*token);
    // Each test excludes the opposite form, so KeyForm::Both passes the two of them and sends both
    // descriptions.
    if (config_.keyForm != KeyForm::ModulusExponent) answer["xml"] = key_.XmlBase64();
    if (config_.keyForm != KeyForm::Xml) {
        answer["modulus"] = key_.modulusBase64();
        answer["exponent"] = key_.exponentBase64();
    }
    return answer.dump();
}

// The store is touched only after the credentials and both key fields have passed, so a form
// refused earlier leaves the session as it was.
std::string PlatformService::Authorize(const FormFields& fields, std::int64_t now) {
    auto token = Velmora::Base64Decode(SingleField(fields, "token").value_or(""));
    if (!token || token.value->empty()) return Refuse("server.php", "authorize without a token");
    if (!DecryptsTo(key_, fields, "app", config_.app.appId) ||
        !DecryptsTo(key_, fields, "secret", config_.app.appSecret)) {
        return Refuse("server.php", "authorize with wrong application credentials");
    }
    SessionKeys keys;
    auto key = DecryptBase64Field(key_, fields, "key");
    auto iv = DecryptBase64Field(key_, fields, "iv");
    // 32 bytes make an AES-256 key, and CBC needs an IV of one 16-byte block; Seal uses both
    // later.
    if (!key || key->size() != 32 || !iv || iv->size() != 16) {
        return Refuse("server.php", "authorize with an unreadable session key");
    }
    keys.key = std::move(*key);
    keys.iv = std::move(*iv);
    if (!store_.Authorize(Velmora::AsText(*token.value), keys, now)) {
        return Refuse("server.php", "authorize for an unknown or used token");
    }
    return R"({"success":true,"message":""})";
}

std::string PlatformService::Info(const Envelope& envelope) const {
    // With minimum "0.4.10", client "0.4.9" must update since 9 < 10. An empty client version
    // counts as 0 in every part.
    bool updateRequired = !config_.minClientVersion.empty() &&
                          CompareVersions(envelope.session.clientVersion, config_.minClientVersion) < 0;
    nlohmann::ordered_json answer;
    answer["version"] = config_.serverVersion;
    answer["requireUpdate"] = updateRequired;
    answer["time"] = Velmora::FormatDateTime(utcNow_());
    // Assigned as a string, so the settings arrive as JSON text inside JSON and need parsing a
    // second time.
    answer["settings"] = config_.settingsJson;
    answer["responseEncrypted"] = config_.encryptResponses;
    return answer.dump();
}

std::string PlatformService::Seal(const Envelope& envelope, const std::string& answer) const {
    if (!config_.encryptResponses) return answer;
    auto cipher = Velmora::AesCbcEncrypt(envelope.session.keys.key, envelope.session.keys.iv,
                                         Velmora::AsBytes(answer));
    if (!cipher) return Refuse("server.php", "answer could not be encrypted");
    nlohmann::ordered_json sealed;
    sealed["d"] = Velmora::Base64Encode(*cipher.value);
    sealed["t"] = Velmora::FormatDateTime(utcNow_());
    return sealed.dump();
}

std::string PlatformService::Refuse(std::string_view path, std::string_view reason) const {
    if (!log_) return kRefusedAnswer;
    // The limiter may hold a line back, in which case nothing is logged; the answer is the same
    // either way.
    if (auto line = refusalLines_.Pass("refused " + std::string(path) + ": " + std::string(reason),
                                       UnixSeconds(utcNow_()))) {
        log_(*line);
    }
    return kRefusedAnswer;
}

// Several threads can find the interval over at once, but only the one whose exchange succeeds
// prunes; the rest return. With the last run at 1000, a request at 1059 skips and one at 1060
// prunes. The stored time starts at 0, so the first request prunes.
void PlatformService::PruneNowAndThen(std::int64_t now) {
    std::int64_t last = lastPrune_.load();
    if (now - last < kPruneEverySeconds || !lastPrune_.compare_exchange_strong(last, now)) return;
    store_.Prune(now);
}

}  // namespace backend
