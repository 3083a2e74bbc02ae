// Feeds arbitrary bytes to the service as a form body (first byte 0), or as the decrypted
// content of an envelope of a real session (first byte 1), so the checks behind the decryption
// are reached too.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/platform_service.h"
#include "platform/protocol/json_text.h"
#include "platform/velmora_encryption.h"

namespace {

backend::ServiceConfig Config() {
    backend::ServiceConfig config;
    config.app = {"fuzz-app", "fuzz-secret"};
    return config;
}

// The members are built in the order they are declared: the store needs the key's storageKey(),
// and the service needs both the key and the store.
struct World {
    backend::ServerKey key = backend::ServerKey::Generate(1024);
    backend::SessionStore store{":memory:", key.storageKey()};
    backend::PlatformService service{Config(), key, store};
    Velmora::VelmoraEncryption client{[](Velmora::LogLevel, std::string_view) {}};
    std::string tokenField;

    // Goes through the whole handshake once: fetches a token and the RSA key, then authorises with
    // the client's AES key and IV, so envelopes made with tokenField belong to an accepted
    // session.
    World() {
        auto answer = Velmora::ParseJsonObject(service.Handle("server.php", {{"action", "token"}}));
        tokenField = Velmora::MemberText(*answer, "token").value_or("");
        client.LoadRSA(tokenField, Velmora::MemberText(*answer, "xml").value_or(""));
        service.Handle("server.php", {{"action", "authorize"},
                                      {"token", tokenField},
                                      {"app", client.EncryptRSA("fuzz-app")},
                                      {"secret", client.EncryptRSA("fuzz-secret")},
                                      {"key", client.EncryptRSA(client.Key())},
                                      {"iv", client.EncryptRSA(client.IV())}});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and kept, because key generation and the handshake are slow; state
    // left in the store by one input is still there for the next.
    static World world;
    // An empty input has no selector byte, and size - 1 would wrap around.
    if (size == 0) return 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The lowest bit alone decides, so 3 takes the envelope path and 2 the form path.
    if (data[0] & 1) {
        world.service.Handle("server.php",
                             {{"token", world.tokenField}, {"data", world.client.EncryptAES(rest)}});
    } else {
        world.service.Handle("server.php", backend::ParseFormBody(rest));
    }
    return 0;
}
