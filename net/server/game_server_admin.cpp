// GameServer administration: administrator keys, aliases, kicks and bans. Administrator keys
// are secrets: log lines say that a key was tried, added or removed, never which.
#include <fmt/format.h>

#include "net/server/alias_rules.h"
#include "net/server/game_server.h"
#include "net/server/server_log.h"
#include "net/wire/tools.h"

namespace VlmNET {
namespace {

// How a player is named in ban entries: his first alias, else his address.
std::string Identity(const TcpPlayer& player) {
    if (player.aliases && !player.aliases->empty()) return player.aliases->front();
    return player.address();
}

std::string IPText(const TcpPlayer& player) {
    const auto endpoint = player.tcpEndPoint();
    return endpoint ? endpoint->address.to_string() : std::string();
}

}  // namespace

void GameServer::LoadAdminList() {
    std::lock_guard guard(lock_);
    if (Tools::LoadList(files.GetPath(adminFileName), adminKeys)) {
        ServerLog::Print(fmt::format("Admins: {}", adminKeys.size()));
    } else {
        ServerLog::Print("Admins: file not found");
    }
}

void GameServer::AddAdmin(const std::string& key) {
    std::lock_guard guard(lock_);
    if (!key.empty()) adminKeys.insert(key);
}

void GameServer::RemoveAdmin(const std::string& key) {
    std::lock_guard guard(lock_);
    adminKeys.erase(key);
}

void GameServer::Kick(const std::string& playerName) {
    std::lock_guard guard(lock_);
    TcpPlayer* target = GetPlayer(std::string_view(playerName));
    if (!target) return;
    Print(*target, "Kicked by the server");
    RemovePlayer(target);
}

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
    const std::string line = "BANNED " + target->name + " (" + Identity(*target) + ")";
    std::string comment = "// [" + target->name + "]";
    if (banner && banner->id != 0) {
        Print(*banner, line);
        comment += " banned by [" + banner->name + "]- " + Identity(*banner);
    } else {
        ServerLog::Print(line);
        comment += " banned by the server";
    }
    files.banList.insert(comment);
    if (const std::string ip = IPText(*target); !ip.empty()) files.banList.insert(ip);
    if (target->aliases)
        for (const std::string& alias : *target->aliases) files.banList.insert(alias);
    RemovePlayer(target);
    files.SaveBanList();
}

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
    if (adminKeys.contains(alias)) {
        if (!player->isAdmin) {
            player->isAdmin = true;
            Print(*player, "Admin verified");
            Send(player, Msg::ResponseVerifyAdmin{player->id});
        }
        return true;
    }
    if (!player->AddAlias(alias)) return false;
    if (serverData) {
        const int32_t maxAlias = serverData->GetChild<int32_t>("maxAlias", INT32_MAX);
        const auto count = static_cast<int32_t>(player->aliases->size());
        if (count > maxAlias) {
            Print(*player, fmt::format("Player has {}/{} aliases", count, maxAlias));
            RemovePlayer(player);
        }
    }
    return true;
}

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
        Print(*player, "BANNED " + m.keyword);
        files.banList.insert("// [" + m.keyword + "] banned by [" + player->name + "]- " +
                       Identity(*player));
        files.banList.insert(m.keyword);
        files.SaveBanList();
    }
}

void GameServer::OnVerifyAdmin(const Inbound& in, Msg::RequestVerifyAdmin& m) {
    TcpPlayer* player = in.player;
    if (!m.key.empty() && adminKeys.contains(m.key)) {
        if (player->isAdmin) return;
        player->isAdmin = true;
        Print(*player, "Admin verified");
        Send(player, Msg::ResponseVerifyAdmin{player->id});
    } else {
        Refuse(player, "Tried to authenticate as admin and failed");
    }
}

void GameServer::OnCreateAdmin(const Inbound& in, Msg::RequestCreateAdmin& m) {
    if (!m.key.empty() && adminKeys.insert(m.key).second) {
        Print(*in.player, "Added an admin");
        Tools::SaveList(files.GetPath(adminFileName), adminKeys);
    }
}

void GameServer::OnRemoveAdmin(const Inbound& in, Msg::RequestRemoveAdmin& m) {
    if (adminKeys.erase(m.key) != 0) {
        Print(*in.player, "Removed an admin");
        Tools::SaveList(files.GetPath(adminFileName), adminKeys);
    }
}

void GameServer::OnSetAlias(const Inbound& in, Msg::RequestSetAlias& m) {
    SetAlias(in.player, m.alias);
}

void GameServer::OnUnban(const Inbound& in, Msg::RequestUnban& m) {
    if (files.banList.erase(m.keyword) != 0) {
        files.SaveBanList();
        Print(*in.player, "Removed an banned keyword (" + m.keyword + ")");
    }
}

void GameServer::OnSetBanList(const Inbound&, Msg::RequestSetBanList& m) {
    // An empty line would end the list file early and lose every entry after it.
    files.banList.clear();
    std::string_view text = m.list;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view entry = text.substr(0, end);
        if (!entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
        if (!entry.empty()) files.banList.emplace(entry);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

}  // namespace VlmNET
