/*
 * Answers the group requests: each handler refuses a signed-out caller, reads and checks the
 * fields, and then calls GroupStore. MemberIds and ListTarget turn ids or user names into account
 * ids, and GroupRecord shapes a group for the answer. Changes to an existing group compare the
 * caller with the owner in the stored group, not with anything in the request. Problems go back as
 * Failure answers.
 */
#include "backend/groups_service.h"

#include <algorithm>

#include "backend/account_record.h"
#include "backend/request_values.h"

namespace backend {
namespace {

constexpr std::size_t kMaxMembers = 1000;
constexpr std::size_t kMaxNameLength = 64;

// The players of "IdUser", else "Username"; nullopt when one of them does not exist.
std::optional<std::vector<std::int64_t>> MemberIds(const ActionRequest& request, AccountStore& accounts) {
    // If either field fails to parse, the whole request is refused, even when the other one is
    // usable.
    auto ids = ParseIdList(request.Field("IdUser"), kMaxMembers);
    auto names = ParseNameList(request.Field("Username"), kMaxMembers);
    if (!ids || !names) return std::nullopt;
    auto found = FindAccounts(accounts, *ids, *names);
    if (!found) return std::nullopt;
    std::vector<std::int64_t> members;
    for (const Account& account : *found) members.push_back(account.id);
    // unique drops only equal neighbours, so the ids are sorted first: 7, 3, 7 becomes 3, 7, 7 and
    // then 3, 7. The join and leave handlers rely on this when they test for a list of one.
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    return members;
}

// Whose groups a list names: (account, membership), or nullopt when the named one is unknown.
std::optional<std::pair<std::int64_t, bool>> ListTarget(const ActionRequest& request, AccountStore& accounts) {
    // Owner fields are tried before member fields, and an id before a name. The first one filled
    // in decides, even if it turns out to be unknown; with none filled in, the caller's own
    // memberships are listed.
    for (bool membership : {false, true}) {
        const char* idField = membership ? "IdMember" : "IdOwner";
        const char* nameField = membership ? "UsernameMember" : "UsernameOwner";
        if (!request.Field(idField).empty()) {
            auto id = IdField(request, idField);
            if (!id) return std::nullopt;
            return std::pair(*id, membership);
        }
        if (!request.Field(nameField).empty()) {
            auto account = accounts.FindByName(request.Field(nameField));
            if (!account) return std::nullopt;
            return std::pair(account->id, membership);
        }
    }
    return std::pair(request.userId(), true);
}

}  // namespace

nlohmann::ordered_json GroupRecord(const Group& group, AccountStore& accounts, bool withMembers) {
    nlohmann::ordered_json record;
    record["Id"] = group.id;
    record["Name"] = group.name;
    record["IdOwner"] = group.ownerId;
    if (!withMembers) return record;
    record["Owner"] = PublicRecordOf(accounts, group.ownerId);
    record["CustomData"] = group.customData;
    nlohmann::ordered_json users = nlohmann::ordered_json::array();
    for (std::int64_t member : group.members) {
        auto user = PublicRecordOf(accounts, member);
        // An account without a public record is left out rather than sent as null, so Users can be
        // shorter than the stored member list.
        if (!user.is_null()) users.push_back(std::move(user));
    }
    record["Users"] = std::move(users);
    return record;
}

// The handlers keep references to both stores, so these must live as long as the handlers can be
// called.
void RegisterGroups(PlatformService& service, GroupStore& groups, AccountStore& accounts) {
    service.Register("groups.php", "list", [&](const ActionRequest& request) {
        if (request.userId() == 0) return NotLoggedIn();
        auto target = ListTarget(request, accounts);
        auto page = ReadPage(request, 50, 100);
        if (!page) return Failure("Invalid page");
        nlohmann::ordered_json results = nlohmann::ordered_json::array();
        // An unknown owner or member gives an empty list, not a failure.
        if (!target) return PagedList(std::move(results), 0, page->limit);
        for (const Group& group : groups.List(target->first, target->second, page->limit, page->offset())) {
            results.push_back(GroupRecord(group, accounts));
        }
        // The total covers all matching groups, not just this page.
        return PagedList(std::move(results), groups.Count(target->first, target->second), page->limit);
    });
    service.Register("groups.php", "save", [&](const ActionRequest& request) {
        std::int64_t me = request.userId();
        if (me == 0) return NotLoggedIn();
        auto id = IdField(request, "Id");
        auto data = TableField(request, "CustomData");
        auto members = MemberIds(request, accounts);
        std::string name = request.Field("Name");
        if (!id || !data) return Failure("Invalid request");
        if (!members) return Failure("Unknown member");
        // size counts bytes, so a name with multi-byte UTF-8 characters reaches the limit before
        // 64 characters.
        if (name.empty() || name.size() > kMaxNameLength) return Failure("Invalid group name");
        // The caller is entered as owner. This takes effect for a new group only, since Save
        // leaves the owner of an existing one alone.
        Group group{*id, name, me, std::move(*data), std::move(*members)};
        if (*id != 0) {
            auto stored = groups.Find(*id);
            if (!stored) return Failure("No such group");
            if (stored->ownerId != me) return Failure("Only the owner may change this group");
        }
        // Reading the group back gives the answer its assigned id and the members as stored.
        auto saved = groups.Find(groups.Save(group));
        return saved ? Success(RecordText(GroupRecord(*saved, accounts))) : Failure("No such group");
    });
    service.Register("groups.php", "delete", [&](const ActionRequest& request) {
        std::int64_t me = request.userId();
        if (me == 0) return NotLoggedIn();
        auto id = IdField(request, "Id");
        // The id is used only when it is present and positive; otherwise no query runs and the
        // group counts as missing.
        auto stored = id && *id > 0 ? groups.Find(*id) : std::nullopt;
        if (!stored) return Failure("No such group");
        if (stored->ownerId != me) return Failure("Only the owner may delete this group");
        groups.Delete(stored->id);
        return Success();
    });
    for (bool join : {true, false}) {
        // join is captured by value because the loop variable is gone by the time the handler
        // runs.
        service.Register("groups.php", join ? "join" : "leave", [&, join](const ActionRequest& request) {
            std::int64_t me = request.userId();
            if (me == 0) return NotLoggedIn();
            auto id = IdField(request, "Id");
            auto stored = id && *id > 0 ? groups.Find(*id) : std::nullopt;
            if (!stored) return Failure("No such group");
            auto members = MemberIds(request, accounts);
            // An empty list is refused here, while save accepts one as a group without members.
            if (!members || members->empty()) return Failure("Unknown member");
            // Players acting on themselves alone need not own the group: for player 7 the list 7
            // is enough, while 7 and 9 requires the owner.
            bool onlyMe = members->size() == 1 && members->front() == me;
            if (!onlyMe && stored->ownerId != me) {
                return Failure("Only the owner may add or remove other players");
            }
            if (join) {
                groups.AddMembers(stored->id, *members);
            } else {
                groups.RemoveMembers(stored->id, *members);
            }
            return Success();
        });
    }
}

}  // namespace backend
