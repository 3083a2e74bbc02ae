// GameServer administration as players and the owner use it: administrator keys, aliases,
// kicks and bans; the rules themselves are Administration's.
#include <fmt/format.h>

#include "net/server/alias_rules.h"
#include "net/server/game_server.h"
#include "net/server/server_log.h"

namespace VlmNET {

// Changes who may administer the server and who may stay on it. The plain methods each take lock_,
// and some call another that takes it again, so lock_ must allow repeated locking by one thread.
// The On... handlers serve player requests against the same admin keys, ban list and players, some
// of them through those plain methods. Whatever needs a player's data, such as a log line or a ban
// entry, is done before RemovePlayer.
void GameServer::LoadAdminList() {
    std::lock_guard guard(lock_);
    admin.Load(files);
}

void GameServer::AddAdmin(const std::string& key) {
    std::lock_guard guard(lock_);
    admin.Add(key);
}

void GameServer::RemoveAdmin(const std::string& key) {
    std::lock_guard guard(lock_);
    admin.Remove(key);
}

void GameServer::Kick(const std::string& playerName) {
    std::lock_guard guard(lock_);
    TcpPlayer* target = GetPlayer(std::string_view(playerName));
    if (!target) return;
    Print(*target, "Kicked by the server");
    RemovePlayer(target);
}

// A connected player of that name is banned with his identity and removed; any other keyword goes
// on the ban list as it stands.
void GameServer::Ban(const std::string& keyword) {
    std::lock_guard guard(lock_);
    if (TcpPlayer* target = GetPlayer(std::string_view(keyword))) {
        Ban(nullptr, target);
    } else {
        files.Ban(keyword);
    }
}

void GameServer::Ban(TcpPlayer* banner, TcpPlayer* target) {
    std::lock_guard guard(lock_);
    if (!target) return;
    // A null banner, or one with id 0, counts as the server itself: the line goes to the server
    // log and the entry names no banner.
    const bool byPlayer = banner && banner->id != 0;
    const std::string line =
        "BANNED " + target->name + " (" + Administration::Identity(*target) + ")";
    if (byPlayer) {
        Print(*banner, line);
    } else {
        ServerLog::Print(line);
    }
    // Takes the target by reference, so it has to run before RemovePlayer.
    Administration::BanPlayer(files, *target, byPlayer ? banner : nullptr);
    RemovePlayer(target);
}

// The checks differ in cost: a banned alias removes the player, a refused one only fails, and an
// administrator key returns true without being stored as an alias.
bool GameServer::SetAlias(TcpPlayer* player, const std::string& alias) {
    std::lock_guard guard(lock_);
    if (alias.empty()) return false;
    if (files.banList.contains(alias)) {
        Print(*player, "FAILED a ban check: " + alias);
        RemovePlayer(player);
        return false;
    }
    if (IsRefusedAlias(alias)) {
        Print(*player, "FAILED a ban check: " + alias);
        return false;
    }
    // A key kept as an alias would show in every log line of the player and in ban entries.
    if (admin.IsKey(alias)) {
        if (!player->isAdmin) {
            player->isAdmin = true;
            Print(*player, "Admin verified");
            Send(player, Msg::ResponseVerifyAdmin{player->id});
        }
        return true;
    }
    if (!player->link.AddAlias(alias)) return false;
    if (serverData) {
        const int32_t maxAlias = serverData->GetChild<int32_t>("maxAlias", INT32_MAX);
        // Counted after the add: with maxAlias 1 a second alias gives 2 > 1 and removes the
        // player. Without the setting, INT32_MAX means no limit in practice.
        const auto count = static_cast<int32_t>(player->aliases->size());
        if (count > maxAlias) {
            Print(*player, fmt::format("Player has {}/{} aliases", count, maxAlias));
            RemovePlayer(player);
        }
    }
    return true;
}

// Player id 0 means a lookup by name. A server kick needs an administrator; a channel kick needs
// the channel's host and a target who is in it. Anything else is ignored without a reply.
void GameServer::OnKick(const Inbound& in, Msg::RequestKick& m) {
    TcpPlayer* player = in.player;
    TcpPlayer* target =
        m.playerID != 0 ? GetPlayer(m.playerID) : GetPlayer(std::string_view(m.playerName));
    if (!target) return;
    const std::string line = player->name + " kicked " + target->name + " (" + target->address() +
                             ")";
    if (m.channelID == Msg::RequestKick::kServer) {
        if (!player->isAdmin) return;
        Print(*player, line);
        RemovePlayer(target);
        return;
    }
    std::shared_ptr<Channel> channel = GetChannel(m.channelID);
    if (!channel || channel->host != player || !target->IsInChannel(m.channelID)) return;
    Print(*player, fmt::format("{} from channel {}", line, m.channelID));
    SendLeaveChannel(target, channel, true);
}

void GameServer::OnBan(const Inbound& in, Msg::RequestBan& m) {
    TcpPlayer* player = in.player;
    TcpPlayer* target =
        m.playerID != 0 ? GetPlayer(m.playerID) : GetPlayer(std::string_view(m.keyword));
    if (target == player || (target && player->isAdmin)) {
        Ban(player, target);
    } else if (!target && player->isAdmin && m.playerID == 0 && !m.keyword.empty()) {
        // Reached only with playerID 0, so an id that matches nobody is never turned into a
        // keyword ban.
        Print(*player, "BANNED " + m.keyword);
        Administration::BanKeyword(files, m.keyword, *player);
    }
}

void GameServer::OnVerifyAdmin(const Inbound& in, Msg::RequestVerifyAdmin& m) {
    TcpPlayer* player = in.player;
    if (admin.IsKey(m.key)) {
        if (player->isAdmin) return;
        player->isAdmin = true;
        Print(*player, "Admin verified");
        Send(player, Msg::ResponseVerifyAdmin{player->id});
    } else {
        Refuse(player, "Tried to authenticate as admin and failed");
    }
}

void GameServer::OnCreateAdmin(const Inbound& in, Msg::RequestCreateAdmin& m) {
    if (admin.Add(m.key)) {
        Print(*in.player, "Added an admin");
        admin.Save(files);
    }
}

void GameServer::OnRemoveAdmin(const Inbound& in, Msg::RequestRemoveAdmin& m) {
    if (admin.Remove(m.key)) {
        Print(*in.player, "Removed an admin");
        admin.Save(files);
    }
}

void GameServer::OnSetAlias(const Inbound& in, Msg::RequestSetAlias& m) {
    SetAlias(in.player, m.alias);
}

void GameServer::OnUnban(const Inbound& in, Msg::RequestUnban& m) {
    if (files.banList.erase(m.keyword) != 0) {
        // erase returns 0 for an unknown keyword, which then costs neither a file write nor a log
        // line.
        files.SaveBanList();
        Print(*in.player, "Removed an banned keyword (" + m.keyword + ")");
    }
}

void GameServer::OnSetBanList(const Inbound&, Msg::RequestSetBanList& m) {
    // Changes the set in memory; the list file follows at the next save.
    Administration::ReplaceBanList(files, m.list);
}

}  // namespace VlmNET
