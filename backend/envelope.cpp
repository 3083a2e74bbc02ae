/*
 * Turns the two fields of a form into a checked request, or into the reason it was refused. The
 * checks run in a fixed order, each relying on the one before: field shape, session, decryption,
 * JSON shape, application credentials, replay. The first failure returns at once. Recording the
 * request comes last, so one refused by an earlier check is never recorded.
 */
#include "backend/envelope.h"

#include "platform/protocol/json_text.h"

namespace backend {
namespace {

// Tokens are UUIDs; anything much longer is not worth a database look-up.
constexpr std::size_t kMaxTokenLength = 128;

// Keeps the rule that an envelope is present exactly when the error is None.
OpenedEnvelope Refuse(EnvelopeError error) { return {std::nullopt, error}; }

}  // namespace

const char* ToString(EnvelopeError error) {
    switch (error) {
        case EnvelopeError::None: return "none";
        case EnvelopeError::NoSession: return "no such session";
        case EnvelopeError::Undecryptable: return "data does not decrypt";
        case EnvelopeError::Malformed: return "malformed data";
        case EnvelopeError::WrongApp: return "wrong application credentials";
        case EnvelopeError::Replayed: return "replayed request";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new one lacks its case.
    return "unknown";
}

OpenedEnvelope OpenEnvelope(const FormFields& fields, SessionStore& store,
                            const AppCredentials& app, std::int64_t now) {
    auto tokenField = SingleField(fields, "token");
    auto dataField = SingleField(fields, "data");
    if (!tokenField || !dataField) return Refuse(EnvelopeError::Malformed);
    auto token = Velmora::Base64Decode(*tokenField);
    // The limit counts decoded bytes: 128 go on to the look-up, 129 do not. A bad token gets the
    // same answer as an unknown one.
    if (!token || token.value->empty() || token.value->size() > kMaxTokenLength) {
        return Refuse(EnvelopeError::NoSession);
    }
    auto session = store.Find(Velmora::AsText(*token.value), now);
    if (!session) return Refuse(EnvelopeError::NoSession);

    auto cipher = Velmora::Base64Decode(*dataField);
    if (!cipher) return Refuse(EnvelopeError::Undecryptable);
    auto plain = Velmora::AesCbcDecrypt(session->keys.key, session->keys.iv, *cipher.value);
    if (!plain) return Refuse(EnvelopeError::Undecryptable);

    auto data = Velmora::ParseJsonObject(Velmora::AsText(*plain.value));
    if (!data) return Refuse(EnvelopeError::Malformed);
    // Enforces the rule that the data holds strings only: a sig_time of "5" passes, a bare 5 is
    // malformed.
    for (const auto& [name, value] : data->items()) {
        if (!value.is_string()) return Refuse(EnvelopeError::Malformed);
    }
    auto appId = Velmora::MemberText(*data, "app_id");
    auto appSecret = Velmora::MemberText(*data, "app_secret");
    // Missing credentials are refused just like wrong ones. Each comparison takes constant time,
    // so its duration does not tell how much of a value matched.
    if (!appId || !appSecret || !Velmora::ConstantTimeEquals(*appId, app.appId) ||
        !Velmora::ConstantTimeEquals(*appSecret, app.appSecret)) {
        return Refuse(EnvelopeError::WrongApp);
    }
    auto sigTime = Velmora::ParseInt64(Velmora::MemberText(*data, "sig_time").value_or(""));
    if (!sigTime) return Refuse(EnvelopeError::Malformed);
    // The digest is of what was decrypted, not of the text sent: the text may vary (spaces
    // that decoding skips) while it still decrypts to the same request.
    std::string digest = Velmora::HexLower(Velmora::Sha256(Velmora::AsText(*plain.value)));
    if (!store.RecordRequest(*session, *sigTime, digest)) return Refuse(EnvelopeError::Replayed);

    Envelope envelope;
    // A missing action is not refused but becomes an empty string. It must be read before data is
    // moved from below.
    envelope.action = Velmora::MemberText(*data, "action").value_or("");
    envelope.session = std::move(*session);
    envelope.data = std::move(*data);
    return {std::move(envelope), EnvelopeError::None};
}

}  // namespace backend
