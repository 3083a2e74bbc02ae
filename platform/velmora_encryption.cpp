/*
 * Keeps a session's token, RSA key data and AES key, and turns text into Base64 ciphertext and
 * back. AES works from construction on, because the constructor makes a key and IV; EncryptRSA
 * first needs a token and a key, which LoadRSA supplies. Failed encryption or decryption is logged
 * and gives an empty string. DecryptResponse relies on that sign and hands back the original text
 * when it cannot unwrap an answer.
 */
#include "platform/velmora_encryption.h"

#include <pugixml.hpp>

#include "platform/protocol/json_text.h"

namespace Velmora {
namespace {

struct KeyText {
    std::string modulus;
    std::string exponent;
    // Tells a missing element from an empty one; only a missing one gets the default exponent in
    // EncryptRSA.
    bool hasExponent = false;
};

// The inner text of the first "Modulus" and "Exponent" elements anywhere in the document.
CryptoResult<KeyText> ReadKeyXml(const std::string& xml) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
    if (!parsed) return {std::nullopt, parsed.description()};
    auto firstNamed = [&](const char* name) {
        return doc.find_node([name](pugi::xml_node node) {
            return node.type() == pugi::node_element && std::string_view(node.name()) == name;
        });
    };
    KeyText key;
    // A document without this element still counts as read and leaves the modulus empty; only XML
    // that fails to parse is an error.
    if (pugi::xml_node node = firstNamed("Modulus")) key.modulus = node.child_value();
    if (pugi::xml_node node = firstNamed("Exponent")) {
        key.exponent = node.child_value();
        key.hasExponent = true;
    }
    return {std::move(key), {}};
}

}  // namespace

// An empty sink is replaced here, because log_ is later called without a check.
VelmoraEncryption::VelmoraEncryption(LogSink log) : log_(log ? std::move(log) : LogToStderr) {
    GenerateAES();
}

void VelmoraEncryption::GenerateAES() {
    aesKey_ = RandomBytes(32);
    aesIV_ = RandomBytes(16);
}

bool VelmoraEncryption::SetAES(Bytes key, Bytes iv) {
    // Both sizes are checked before either value is stored, so a refused call leaves the current
    // key and IV in force.
    if (key.size() != 32 || iv.size() != 16) return false;
    aesKey_ = std::move(key);
    aesIV_ = std::move(iv);
    return true;
}

void VelmoraEncryption::LoadRSA(std::string_view tokenBase64, std::string_view publicKeyBase64) {
    // Token and key are handled independently: a token that fails to decode does not stop the key
    // from loading.
    if (auto token = Base64Decode(tokenBase64)) {
        token_ = AsText(*token.value);
    } else {
        token_.clear();
        log_(LogLevel::Warning, "Could not decrypt Session Token: " + token.error);
    }
    // Cleared ahead of the early returns below, so that an empty or unreadable key cannot leave
    // the previous one in use.
    publicKeyXml_.clear();
    modulus_.clear();
    exponent_.clear();
    if (publicKeyBase64.empty()) return;

    auto xml = Base64Decode(publicKeyBase64);
    if (!xml) {
        log_(LogLevel::Warning, "Could not decrypt Public Key: " + xml.error);
        return;
    }
    publicKeyXml_ = AsText(*xml.value);
    if (publicKeyXml_.empty()) return;
    auto key = ReadKeyXml(publicKeyXml_);
    if (!key) {
        log_(LogLevel::Warning,
             "Could not get Modulus and Exponent from the Public Key: " + key.error);
        return;
    }
    modulus_ = std::move(key.value->modulus);
    exponent_ = std::move(key.value->exponent);
}

void VelmoraEncryption::LoadRSA(std::string_view tokenBase64, std::string modulusBase64,
                                std::string exponentBase64) {
    // Must come first, since it clears the modulus and exponent set below. It also empties the
    // XML, which EncryptRSA would otherwise prefer over these numbers.
    LoadRSA(tokenBase64, std::string_view());
    modulus_ = std::move(modulusBase64);
    exponent_ = std::move(exponentBase64);
}

std::string VelmoraEncryption::EncryptRSA(std::string_view text) const {
    if (token_.empty() || (publicKeyXml_.empty() && (modulus_.empty() || exponent_.empty()))) {
        log_(LogLevel::Error, "Session Token or RSA data have not been set");
        return {};
    }
    std::string modulusText = modulus_;
    std::string exponentText = exponent_;
    // The XML takes precedence over the stored numbers. Reading it again recovers hasExponent,
    // which exponent_ alone cannot express.
    if (!publicKeyXml_.empty()) {
        auto key = ReadKeyXml(publicKeyXml_);
        if (!key) {
            log_(LogLevel::Error, "Error encrypting RSA: " + key.error);
            return {};
        }
        modulusText = key.value->modulus;
        // A key description without an exponent means the usual public exponent 65537.
        exponentText = key.value->hasExponent ? key.value->exponent : "AQAB";
    }
    auto modulus = Base64Decode(modulusText);
    auto exponent = Base64Decode(exponentText);
    if (!modulus || !exponent) {
        log_(LogLevel::Error, "Error encrypting RSA: key is not valid Base64");
        return {};
    }
    auto cipher = RsaOaepEncrypt(*modulus.value, *exponent.value, AsBytes(text));
    if (!cipher) {
        log_(LogLevel::Error, "Error encrypting RSA: " + cipher.error);
        return {};
    }
    return Base64Encode(*cipher.value);
}

std::string VelmoraEncryption::EncryptAES(std::string_view text) const {
    auto cipher = AesCbcEncrypt(aesKey_, aesIV_, AsBytes(text));
    if (!cipher) {
        log_(LogLevel::Error, "EncryptAES error: " + cipher.error);
        return {};
    }
    return Base64Encode(*cipher.value);
}

std::string VelmoraEncryption::DecryptAES(std::string_view base64) const {
    auto bytes = Base64Decode(base64);
    if (!bytes) {
        log_(LogLevel::Error, "DecryptAES error: " + bytes.error);
        return {};
    }
    auto plain = AesCbcDecrypt(aesKey_, aesIV_, *bytes.value);
    if (!plain) {
        log_(LogLevel::Error, "DecryptAES error: " + plain.error);
        return {};
    }
    return AsText(*plain.value);
}

std::string VelmoraEncryption::DecryptResponse(const std::string& text, VelmoraServerInfo* info,
                                               bool* decrypted) const {
    if (decrypted) *decrypted = false;
    if (!info || !info->responseEncrypted) return text;
    auto object = ParseJsonObject(text);
    if (!object) return text;
    std::string data = MemberText(*object, "d").value_or("");
    if (data.empty()) return text;
    auto time = ParseDateTime(MemberText(*object, "t").value_or(""));
    if (!time) return text;
    std::string plain = DecryptAES(data);
    // An empty result is how DecryptAES reports failure, so the wrapped text is returned in that
    // case.
    if (plain.empty()) return text;
    // Set only once decryption has succeeded; a rejected answer leaves the server time untouched.
    info->time = *time;
    if (decrypted) *decrypted = true;
    return plain;
}

// Empty text gives an empty string, not the digest of zero bytes; EncryptSHA1 keeps the same rule.
std::string VelmoraEncryption::EncryptMD5(std::string_view text) {
    return text.empty() ? std::string() : HexLower(Md5(text));
}

std::string VelmoraEncryption::EncryptSHA1(std::string_view text) {
    return text.empty() ? std::string() : HexLower(Sha1(text));
}

}  // namespace Velmora
