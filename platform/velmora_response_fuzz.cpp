// Arbitrary bytes as the service's answers: the encrypted envelope, server info, user records,
// handshake key material and the log masking that runs over answers. Nothing may crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/protocol/json_text.h"
#include "platform/log_masking.h"
#include "platform/user.h"
#include "platform/velmora_encryption.h"
#include "platform/velmora_server_info.h"

namespace {

Velmora::VelmoraEncryption& Session() {
    static Velmora::VelmoraEncryption session([](Velmora::LogLevel, std::string_view) {});
    return session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Velmora;
    std::string text(reinterpret_cast<const char*>(data), size);
    VelmoraEncryption& session = Session();

    VelmoraServerInfo info;
    info.responseEncrypted = true;
    std::string answer = session.DecryptResponse(text, &info);
    (void)session.DecryptAES(text);

    if (auto object = ParseJsonObject(answer)) {
        (void)VelmoraServerInfo::FromJson(*object).ToString();
    }
    User user;
    (void)user.FromJson(answer);
    (void)ParseDateTime(text);
    (void)MaskJsonMember(text, "GUID");

    // The first half as the token, the rest as the key description, both forms.
    std::string token = text.substr(0, size / 2);
    std::string key = text.substr(size / 2);
    session.LoadRSA(token, key);
    (void)session.EncryptRSA("x");
    session.LoadRSA(token, key, "AQAB");
    (void)session.EncryptRSA("x");
    return 0;
}
