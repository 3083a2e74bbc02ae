/*
 * Connects the contacts.php actions list, check, save and delete to ContactStore. Each handler
 * takes the caller from request.userId(), refuses 0 as not logged in, and passes that id as the
 * owner, so players read and change only their own side. The handlers keep references to both
 * stores, which must therefore outlive the registered actions.
 */
#include "backend/contacts_service.h"

#include "backend/request_values.h"
#include "platform/protocol/json_text.h"

namespace backend {
namespace {

// The other player of a save, delete or check: "Id", else "Username".
std::optional<Account> Other(const ActionRequest& request, AccountStore& accounts) {
    // A filled Id decides alone: if it is malformed, not positive or unknown, the lookup fails
    // even when Username names a real player.
    if (request.Has("Id") && !request.Field("Id").empty()) {
        auto id = IdField(request, "Id");
        return id && *id > 0 ? accounts.Find(*id) : std::nullopt;
    }
    std::string name = request.Field("Username");
    return name.empty() ? std::nullopt : accounts.FindByName(name);
}

std::optional<ContactState> ReadState(const ActionRequest& request) {
    auto state = Velmora::ParseInt64(request.Field("State"));
    // These bounds follow the numbers of ContactState and have to grow with it; the check keeps
    // the cast from producing a state without a name.
    if (!state || *state < -1 || *state > 2) return std::nullopt;
    return static_cast<ContactState>(*state);
}

}  // namespace

void RegisterContacts(PlatformService& service, ContactStore& contacts, AccountStore& accounts) {
    service.Register("contacts.php", "list", [&](const ActionRequest& request) {
        std::int64_t me = request.userId();
        if (me == 0) return NotLoggedIn();
        auto id = IdField(request, "Id");
        // Id 0 stands for the caller, as does the caller's own id.
        if (!id || (*id != 0 && *id != me)) return Failure("Only your own contacts can be listed");
        auto state = request.Field("State").empty() ? ContactState::Friend : ReadState(request);
        auto page = ReadPage(request, 100, 100);
        if (!state || !page) return Failure("Invalid request");
        nlohmann::ordered_json results = nlohmann::ordered_json::array();
        for (std::int64_t other : contacts.List(me, *state, page->limit, page->offset())) {
            // Accounts without a public record are skipped, so the list holds no null entries.
            auto record = PublicRecordOf(accounts, other);
            if (!record.is_null()) results.push_back(std::move(record));
        }
        return PagedList(std::move(results), contacts.Count(me, *state), page->limit);
    });
    service.Register("contacts.php", "check", [&](const ActionRequest& request) {
        std::int64_t me = request.userId();
        if (me == 0) return NotLoggedIn();
        auto other = Other(request, accounts);
        if (!other) return Failure("Missing user Id or Username");
        // Reads the caller's row only. If the other player ignores the caller, a request still
        // shows as -1 here, and nothing reveals the ignore.
        auto state = contacts.Find(me, other->id);
        if (!state) return Failure("Not a contact");
        nlohmann::ordered_json answer = Success();
        answer["State"] = static_cast<int>(*state);
        answer["User"] = PublicRecordOf(accounts, other->id);
        return answer;
    });
    service.Register("contacts.php", "save", [&](const ActionRequest& request) {
        std::int64_t me = request.userId();
        if (me == 0) return NotLoggedIn();
        auto other = Other(request, accounts);
        if (!other) return Failure("No user");
        // With equal ids both rows of a pair would be the same row, and Befriend would overwrite
        // its own first write.
        if (other->id == me) return Failure("You cannot be your own contact");
        auto state = ReadState(request);
        // Request is what Befriend writes for the player who was asked, so a client can't set it.
        if (!state || *state == ContactState::Request) return Failure("Invalid contact state");
        ContactState now = ContactState::Ignore;
        if (*state == ContactState::Ignore) {
            contacts.Ignore(me, other->id);
        } else {
            // Friend and PendingRequest are handled alike, and the store decides the outcome: a
            // client that sends 0 gets -1 back if the other has not asked yet.
            now = contacts.Befriend(me, other->id);
        }
        nlohmann::ordered_json answer = Success();
        answer["State"] = static_cast<int>(now);
        return answer;
    });
    service.Register("contacts.php", "delete", [&](const ActionRequest& request) {
        std::int64_t me = request.userId();
        if (me == 0) return NotLoggedIn();
        auto other = Other(request, accounts);
        if (!other) return Failure("No user");
        // Remove does nothing and reports nothing when there is no row, so this lookup supplies
        // the error.
        if (!contacts.Find(me, other->id)) return Failure("Not a contact");
        contacts.Remove(me, other->id);
        return Success();
    });
}

}  // namespace backend
