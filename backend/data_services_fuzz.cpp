// Feeds arbitrary form fields to every action of the data services through a real session: the
// first byte picks the action, the rest is read as a urlencoded form whose fields join the
// envelope's data. Some inputs log a guest in first, so the logged-in paths are reached too.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/backend_test_support.h"
#include "backend/data_services.h"

namespace {

// The position in this table is what an input's first byte selects, so inserting or reordering
// entries changes the meaning of saved inputs. Seven bits choose the entry, which leaves room for
// 128 before some become unreachable.
constexpr std::pair<const char*, const char*> kActions[] = {
    {"users.php", "login"},         {"users.php", "create_guest"},    {"users.php", "create"},
    {"users.php", "update"},        {"users.php", "delete"},          {"users.php", "load"},
    {"users.php", "search"},        {"users.php", "random"},          {"users.php", "search_platform"},
    {"users.php", "exists"},        {"users.php", "reset_pwd"},       {"users.php", "change_pwd"},
    {"users.php", "login_platform"}, {"users.php", "link_account"},   {"users.php", "link_platform"},
    {"users.php", "logout"},        {"leaderboards.php", "load"},     {"leaderboards.php", "highscore"},
    {"leaderboards.php", "highscore_account"}, {"leaderboards.php", "score"}, {"news.php", "list"},
    {"server.php", "ping"},
    {"contacts.php", "list"},       {"contacts.php", "check"},        {"contacts.php", "save"},
    {"contacts.php", "delete"},     {"mail.php", "list"},             {"mail.php", "send"},
    {"mail.php", "read"},           {"mail.php", "unread"},           {"mail.php", "delete"},
    {"mail.php", "list_conv"},      {"mail.php", "count"},            {"groups.php", "list"},
    {"groups.php", "save"},         {"groups.php", "delete"},         {"groups.php", "join"},
    {"groups.php", "leave"},        {"match.php", "match_list"},      {"match.php", "match_load"},
    {"match.php", "match_save"},    {"match.php", "match_score"},     {"match.php", "match_delete"},
    {"match.php", "match_quick"},   {"match.php", "tournament_list"}, {"match.php", "tournament_load"},
    {"match.php", "tournament_save"}, {"match.php", "tournament_delete"}, {"match.php", "tournament_leave"},
    {"achievements.php", "load"},   {"achievements.php", "progress"}, {"achievements.php", "reset"},
    {"inventory.php", "list"},      {"inventory.php", "save"},        {"inventory.php", "delete"},
    {"user_files.php", "list"},     {"user_files.php", "load"},       {"user_files.php", "save"},
    {"user_files.php", "delete"},   {"user_files.php", "view"},       {"user_files.php", "like"},
    {"game.php", "stake"},          {"game.php", "match_report"},     {"game.php", "buy"},
    {"game.php", "equip"},          {"game.php", "unequip"},          {"game.php", "select_character"},
};

backend::DataServiceOptions Options() {
    backend::DataServiceOptions options;
    options.accounts.passwordIterations = 1;
    options.users.trustPlatformIds = true;
    // Without rules DataServices creates no game service, and the "game.php" entries of the table
    // would find nothing registered for them.
    backend::UseGameRules(options, std::make_shared<const backend::GameRules>(
                                       backend::LoadGameRules(backend::DefaultGameRulesPath())));
    return options;
}

// A complete back-end in one process: the client's requests go straight to service.Handle, without
// a network. The members depend on their order, as the session store needs the key, and the
// service needs the configuration, the key and the sessions.
struct World {
    backend::ServiceConfig config = [] {
        backend::ServiceConfig c;
        c.app = backend::testing::TestApp();
        // Send drops the replies, so encrypting them would only make each input slower.
        c.encryptResponses = false;
        return c;
    }();
    backend::ServerKey key = backend::ServerKey::Generate(1024);
    backend::SessionStore sessions{":memory:", key.storageKey()};
    backend::PlatformService service{config, key, sessions};
    backend::DataServices data{":memory:", sessions, Options()};
    backend::testing::ProtocolClient client{
        [this](std::string_view path, const backend::FormFields& fields) { return service.Handle(path, fields); }};
    Velmora::Ticks sigTime = 638'000'000'000'000'000;

    // The handshake has to precede the first Send, which uses the client's token and encryption.
    World() {
        data.RegisterWith(service);
        client.Handshake();
    }

    void Send(const char* path, const char* action, const backend::FormFields& extra) {
        nlohmann::ordered_json form;
        form["app_id"] = backend::testing::kAppId;
        form["app_secret"] = backend::testing::kAppSecret;
        // Counting up gives every form a new time, so sending the same input twice still produces
        // two different forms.
        form["sig_time"] = std::to_string(++sigTime);
        form["action"] = action;
        // Written after the envelope's own fields, so an input field named "action" or "app_id"
        // replaces the value set above. Inputs can thereby reach actions outside the table and
        // damaged envelopes.
        for (const auto& [name, value] : extra) form[name] = value;
        // Input bytes are often not valid UTF-8, on which a strict dump throws. Replacing the bad
        // bytes lets the request reach the service instead of ending the run here.
        std::string json = form.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        service.Handle(path, {{"token", Velmora::Base64Encode(client.encryption().Token())},
                              {"data", client.encryption().EncryptAES(json)}});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once, since key generation and the handshake are slow. Accounts and session state
    // carry over between inputs, so a failure may depend on the inputs that ran before it.
    static World world;
    if (size == 0) return 0;
    // The first byte 0x83 has its high bit set and a low part of 3: a guest is created first, then
    // "update" of "users.php" runs.
    const auto& [path, action] = kActions[(data[0] & 0x7f) % std::size(kActions)];
    if (data[0] & 0x80) world.Send("users.php", "create_guest", {});
    // The size is at least 1 here, so the subtraction cannot wrap. An input of one byte sends an
    // empty form.
    world.Send(path, action, backend::ParseFormBody(std::string(reinterpret_cast<const char*>(data) + 1, size - 1)));
    return 0;
}
