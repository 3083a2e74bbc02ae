// VlmManager: players, player/channel/server data, administration, files, chat and time.
#include <algorithm>
#include <cctype>

#include "base/clock.h"
#include "engine/world.h"
#include "net/objects/assignment.h"
#include "net/objects/vlm_manager.h"
#include "net/objects/vlm_object.h"
#include "net/wire/log.h"
#include "net/wire/messages.h"
#include "net/wire/tools.h"

namespace VlmNET {

namespace {

// Reads and changes players, shared data, files, chat and time, using the client while it is
// connected and, where a local substitute exists, the context or the app's data folders otherwise.
// Player queries start from player(), which picks the client's own Player or the context's
// localPlayer, so callers such as playerName() need no branch of their own. Requests written here
// directly follow one order: BeginSend, the message, EndSend. The cache calls need a connection,
// because their folder is derived from the server's endpoint.
GameClient* ConnectedClient() {
    VlmContext* ctx = VlmContext::Current();
    GameClient* c = ctx ? ctx->client() : nullptr;
    return c && c->isConnected() ? c : nullptr;
}

// The folders the current app's own files live in; none outside an app.
const DataPaths* AppDataPaths() {
    VlmContext* ctx = VlmContext::Current();
    return ctx ? &ctx->dataPaths : nullptr;
}

// An empty part is found in any text but an empty one, where the search result equals end() and
// the answer is false.
bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               // The casts matter because tolower is undefined for negative values, which a plain
               // char holding a non-ASCII byte can have.
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

}  // namespace

// ---- Players ----

Player* VlmManager::player() {
    VlmContext* ctx = VlmContext::Current();
    if (!ctx) return nullptr;
    // Connecting or disconnecting changes which object is returned, so a pointer kept across that
    // change refers to the player no longer in use.
    if (GameClient* c = ConnectedClient()) return &c->player();
    return &ctx->localPlayer;
}

int32_t VlmManager::playerID() {
    const Player* p = player();
    return p ? p->id.load() : 0;
}

std::string VlmManager::playerName() {
    const Player* p = player();
    return p ? p->name : std::string();
}

void VlmManager::playerName(const std::string& name) {
    VlmContext* ctx = VlmContext::Current();
    // An unchanged name stops here, so repeated calls with the same value send nothing.
    if (!ctx || name == playerName()) return;
    // The local player is updated even while connected, so the name survives when player() falls
    // back to it.
    ctx->localPlayer.name = name;
    if (GameClient* c = ctx->client()) c->playerName(name);
}

std::shared_ptr<DataNode> VlmManager::playerData() {
    const Player* p = player();
    return p ? p->data : nullptr;
}

void VlmManager::playerData(std::shared_ptr<DataNode> data) {
    VlmContext* ctx = VlmContext::Current();
    if (!ctx) return;
    // This copies the pointer and not the tree, so the local player and the caller share one set
    // of nodes. The pointer is not moved because it is needed again below.
    ctx->localPlayer.data = data;
    if (GameClient* c = ConnectedClient()) {
        c->playerData(data);
        // A null tree is sent as an empty Value instead of a Value wrapping a null pointer.
        c->SetPlayerData("", data ? Value(data) : Value());
    }
}

DataNode* VlmManager::GetPlayerData(const std::string& path) {
    const Player* p = player();
    return p && p->data ? p->data->GetHierarchy(path) : nullptr;
}

void VlmManager::SetPlayerData(const std::string& path, const Value& value) {
    if (GameClient* c = ConnectedClient()) {
        // While connected only the client is changed. The context's localPlayer keeps its old
        // value, unlike in playerData(), which sets both.
        c->SetPlayerData(path, value);
        return;
    }
    // Setting a tree copies its nodes, so later changes by the caller do not leak in.
    if (VlmContext* ctx = VlmContext::Current()) ctx->localPlayer.Set(path, value);
}

void VlmManager::SetPlayerData(const std::string& text) {
    // Text that does not parse as an assignment is ignored without a message.
    if (auto kv = ParseAssignment(text)) SetPlayerData(kv->first, kv->second);
}

Player* VlmManager::GetPlayer(int32_t id) {
    // Zero is what playerID() reports when there is no player, so it must not match a player whose
    // id is still 0.
    if (id == 0) return nullptr;
    Player* own = player();
    if (own && own->id == id) return own;
    GameClient* c = ConnectedClient();
    return c ? c->GetPlayer(id) : nullptr;
}

Player* VlmManager::GetPlayer(const std::string& name) {
    Player* own = player();
    // The own player is compared first, which makes the lookup work offline and lets it win when
    // another player has the same name. The match is exact, including case.
    if (own && own->name == name) return own;
    GameClient* c = ConnectedClient();
    return c ? c->GetPlayer(name) : nullptr;
}

Player* VlmManager::FindPlayer(const std::string& name, int32_t channelID) {
    // An exact match, which is not limited to the channel, beats a partial one. Otherwise the
    // first player in list order whose name contains the text is taken: "ann" finds "Joanna" if
    // nobody is called exactly "ann".
    if (Player* p = GetPlayer(name)) return p;
    for (const auto& p : GetPlayers(channelID)) {
        if (p && ContainsIgnoringCase(p->name, name)) return p.get();
    }
    return nullptr;
}

const std::vector<std::shared_ptr<Player>>& VlmManager::GetPlayers(int32_t channelID) {
    static const std::vector<std::shared_ptr<Player>> none;
    VlmContext* ctx = VlmContext::Current();
    if (!ctx) return none;
    if (GameClient* c = ConnectedClient()) {
        // The reference leads into the channel's own list, so it is good only as long as that
        // channel exists. A channel the client does not know falls through to the context's list.
        if (const ClientChannel* channel = c->GetChannel(channelID)) return channel->players;
    }
    return ctx->emptyPlayerList;
}

bool VlmManager::IsPlayerInChannel(const Player* p, int32_t channelID) {
    return p && IsPlayerInChannel(p->id.load(), channelID);
}

bool VlmManager::IsPlayerInChannel(int32_t id, int32_t channelID) {
    if (!IsInChannel(channelID)) return false;
    // The local player is settled by id alone, since GetPlayers does not read the offline channel
    // records and could miss it there.
    if (id == playerID()) return true;
    const auto& list = GetPlayers(channelID);
    return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p && p->id == id; });
}

Player* VlmManager::GetHost(int32_t channelID) {
    if (GameClient* c = ConnectedClient()) return c->GetHost(channelID);
    VlmContext* ctx = VlmContext::Current();
    // Offline the local player is the host of whatever channel is asked for, joined or not, so the
    // id is not checked.
    return ctx ? &ctx->localPlayer : nullptr;
}

bool VlmManager::IsHosting(int32_t channelID) {
    const Player* host = GetHost(channelID);
    return host && SamePlayer(host, player());
}

// ---- Channel and server data ----

DataNode* VlmManager::GetChannelData(int32_t channelID, const std::string& path) {
    GameClient* c = ConnectedClient();
    const ClientChannel* channel = c ? c->GetChannel(channelID) : nullptr;
    return channel && channel->data ? channel->data->GetHierarchy(path) : nullptr;
}

void VlmManager::SetChannelData(const std::string& path, const Value& value) {
    // isInChannel() is false while a join is in progress, so a write to the current channel made
    // during that time is dropped.
    if (ConnectedClient() && isInChannel()) SetChannelData(channelID(), path, value);
}

void VlmManager::SetChannelData(int32_t channelID, const std::string& path, const Value& value) {
    if (GameClient* c = ConnectedClient()) c->SetChannelData(channelID, path, value);
}

std::string VlmManager::channelData() {
    // The text lives under the path "channelData", which the setter below must keep using. A
    // missing node reads as an empty string, so the two cases look alike to the caller.
    const DataNode* node = GetChannelData(channelID(), "channelData");
    return node ? node->Get<std::string>() : std::string();
}

void VlmManager::channelData(const std::string& text) {
    SetChannelData("channelData", Value(text));
}

std::shared_ptr<DataNode> VlmManager::serverData() {
    VlmContext* ctx = VlmContext::Current();
    if (!ctx) return nullptr;
    GameClient* c = ctx->client();
    // The connection is not tested: data the client still holds is preferred even when it is
    // offline, and offlineServerData is used only when the client has none.
    return c && c->serverData() ? c->serverData() : ctx->offlineServerData;
}

void VlmManager::serverData(std::shared_ptr<DataNode> data) {
    if (GameClient* c = client()) c->serverData(std::move(data));
}

DataNode* VlmManager::GetServerData(const std::string& path) {
    VlmContext* ctx = VlmContext::Current();
    GameClient* c = ctx ? ctx->client() : nullptr;
    return c ? c->GetServerData(path) : nullptr;
}

void VlmManager::SetServerData(const std::string& path, const Value& value) {
    GameClient* c = client();
    // isAdmin() is true without a connection, so this check holds back only a connected player who
    // is not an administrator.
    if (c && isAdmin()) c->SetServerData(path, value);
}

void VlmManager::SetServerData(const DataNode& node) {
    GameClient* c = client();
    if (c && isAdmin()) c->SetServerData(node);
}

void VlmManager::SetServerData(const std::string& text) {
    if (auto kv = ParseAssignment(text)) SetServerData(kv->first, kv->second);
}

// ---- Administration ----

bool VlmManager::isAdmin() {
    VlmContext* ctx = VlmContext::Current();
    GameClient* c = ctx ? ctx->client() : nullptr;
    // Anyone counts as administrator of a session without a connection. Code that needs rights
    // granted by a server must test the connection as well, as AddAdmin does.
    return !c || !c->isConnected() || c->isAdmin();
}

void VlmManager::SetAdmin(const std::string& password) {
    if (GameClient* c = client()) c->SetAdmin(password);
}

void VlmManager::AddAdmin(const std::string& password) {
    GameClient* c = ConnectedClient();
    if (!c || !c->isAdmin()) return;
    // BeginSend runs while the arguments are evaluated and supplies the writer, so the packet is
    // already open when the message is written. EndSend has to follow before another packet is
    // begun.
    Msg::WriteMessage(c->BeginSend(Packet::RequestCreateAdmin), Msg::RequestCreateAdmin{password});
    c->EndSend();
}

void VlmManager::RemoveAdmin(const std::string& password) {
    GameClient* c = ConnectedClient();
    if (!c || !c->isAdmin()) return;
    Msg::WriteMessage(c->BeginSend(Packet::RequestRemoveAdmin), Msg::RequestRemoveAdmin{password});
    c->EndSend();
}

void VlmManager::SetAlias(const std::string& alias) {
    GameClient* c = ConnectedClient();
    if (!c) return;
    Msg::WriteMessage(c->BeginSend(Packet::RequestSetAlias), Msg::RequestSetAlias{alias});
    c->EndSend();
}

// ---- Files, chat, export ----

void VlmManager::SaveFile(const std::string& name, std::span<const uint8_t> data) {
    if (GameClient* c = ConnectedClient()) {
        // The client receives its own copy of the bytes, so the caller's buffer need not outlive
        // the call.
        c->SaveFile(name, std::vector<uint8_t>(data.begin(), data.end()));
    } else if (const DataPaths* paths = AppDataPaths();
               !paths || !Tools::WriteFile(*paths, name, data)) {
        // Reached when there are no data paths or when the local write fails. The null test comes
        // first in the condition, so the paths are not dereferenced without an app.
        Log::Error("Unable to write the file (" + name + ")");
    }
}

void VlmManager::LoadFile(const std::string& name, GameClient::OnLoadFile callback) {
    // Without a callback nothing is read or requested.
    if (!callback) return;
    if (GameClient* c = ConnectedClient()) {
        c->LoadFile(name, std::move(callback));
        return;
    }
    const DataPaths* paths = AppDataPaths();
    const std::optional<std::vector<uint8_t>> bytes =
        paths ? Tools::ReadFile(*paths, name) : std::nullopt;
    // Offline the callback runs before LoadFile returns, so callers must be ready for that. A
    // failed read delivers an empty vector, the same as an empty file.
    callback(name, bytes ? *bytes : std::vector<uint8_t>{});
}

void VlmManager::DeleteFile(const std::string& name) {
    if (GameClient* c = ConnectedClient()) {
        c->DeleteFile(name);
    } else if (const DataPaths* paths = AppDataPaths();
               !paths || !Tools::DeleteFile(*paths, name)) {
        Log::Error("Unable to delete the file (" + name + ")");
    }
}

void VlmManager::SetPlayerSave(const std::string& path, DataNode::SaveType type, int32_t hash) {
    if (GameClient* c = ConnectedClient()) {
        Msg::WriteMessage(c->BeginSend(Packet::RequestSetPlayerSave),
                          Msg::RequestSetPlayerSave{path, static_cast<uint8_t>(type), {hash}});
        c->EndSend();
        return;
    }
    const DataPaths* paths = AppDataPaths();
    // The local branch ignores the type and the hash. Without data paths the player's data is set
    // to null instead of being left alone.
    playerData(paths ? DataNode::Read(*paths, path, false) : nullptr);
    // The handler is called after the data is replaced, so it sees the new tree. The slot pointer
    // and the callback in it are tested separately, because either can be empty.
    if (GameClient::OnSetPlayerData* slot = onSetPlayerData(); slot && *slot && player()) {
        (*slot)(*player(), "", playerData().get());
    }
}

namespace {

// "Temp/" + a folder per server endpoint + "/" + name.
std::optional<std::string> CachePath(const std::string& name) {
    GameClient* c = ConnectedClient();
    // Having no path is how the cache calls learn that there is no connection; they then fail
    // without touching the disk.
    if (!c) return std::nullopt;
    const std::optional<IPEndPoint> server = c->tcpEndPoint();
    const std::string endpoint =
        server ? server->address.to_string() + ":" + std::to_string(server->port)
               : std::string("127.0.0.1:5127");
    uint32_t hash = 2166136261u;  // FNV-1a
    // The unsigned product wraps at 32 bits, which the hash relies on. The cast keeps a negative
    // char from being widened with its sign and changing the result.
    for (const char ch : endpoint) hash = (hash ^ static_cast<uint8_t>(ch)) * 16777619u;
    // The hash is read as signed and widened before its sign is dropped: 4294967295 becomes -1 and
    // gives folder 1. In 64 bits even -2147483648 can be negated without overflow. Changing this
    // step would move existing caches to other folders.
    const int64_t folder = static_cast<int32_t>(hash);
    return "Temp/" + std::to_string(folder < 0 ? -folder : folder) + "/" + name;
}

}  // namespace

bool VlmManager::WriteCache(const std::string& name, std::span<const uint8_t> data,
                            bool inDocuments) {
    const std::optional<std::string> path = CachePath(name);
    // A path exists only with a connected client, and that requires a current context, so
    // AppDataPaths() is not null when it is dereferenced. The order of the two operands must stay.
    return path && Tools::WriteFile(*AppDataPaths(), *path, data, inDocuments);
}

std::optional<std::vector<uint8_t>> VlmManager::ReadCache(const std::string& name) {
    const std::optional<std::string> path = CachePath(name);
    // The path is built as in WriteCache, so a file cached under one endpoint is looked up only
    // while connected to that same endpoint.
    return path ? Tools::ReadFile(*AppDataPaths(), *path) : std::nullopt;
}

void VlmManager::SendChat(const std::string& text) {
    if (GameClient* c = client()) c->SendChat(text);
}

void VlmManager::SendPM(const Player* target, const std::string& text) {
    // A null target sends nothing.
    if (GameClient* c = client(); c && target) c->SendChat(text, target);
}

void VlmManager::ExportObjects(std::vector<ExportedObjectRef> objects,
                               GameClient::OnExportTree callback) {
    if (GameClient* c = client()) c->ExportObjects(std::move(objects), std::move(callback));
}

void VlmManager::ImportObjects(int32_t channelID, const DataNode& tree,
                               GameClient::OnImport callback) {
    if (GameClient* c = client()) c->ImportObjects(channelID, tree, std::move(callback));
}

void VlmManager::Destroy(engine::Entity& entity) {
    if (VlmObject* o = entity.GetComponent<VlmObject>()) {
        // A networked object takes its own way out, which can wait for a channel join and involve
        // the server, so the entity may still exist when this returns. Other entities are
        // destroyed through their world alone.
        o->DestroySelf();
    } else {
        entity.world().Destroy(entity);
    }
}

// ---- Time ----

int64_t VlmManager::serverTime() {
    VlmContext* ctx = VlmContext::Current();
    GameClient* c = ctx ? ctx->client() : nullptr;
    if (c && c->isConnected()) return c->serverTime();
    // The context's clock is preferred to the system clock, so an app with its own clock gets
    // consistent times.
    return (ctx ? ctx->clock : &vlm::SystemClock::Instance())->UtcMilliseconds();
}

int64_t VlmManager::serverUptime() {
    VlmContext* ctx = VlmContext::Current();
    GameClient* c = ctx ? ctx->client() : nullptr;
    if (c && c->isConnected()) return c->serverUptime();
    if (!ctx) return vlm::SystemClock::Instance().UtcMilliseconds();
    return ctx->clock->UtcMilliseconds() - ctx->startTime;
}

double VlmManager::playedTime() {
    const std::shared_ptr<DataNode> data = playerData();
    const DataNode* server = data ? data->GetChild("Server") : nullptr;
    // No player data or no "Server" node counts as no time played.
    if (!server) return 0;
    const int64_t now = serverTime();
    const int64_t played = server->GetChild<int64_t>("playedTime", 0);
    // Without a saved time the default is now, which cancels out below and leaves just the stored
    // total.
    const int64_t lastSave = server->GetChild<int64_t>("lastSave", now);
    // The stored total plus the time since the last save, turned from milliseconds into seconds:
    // now 100000, played 5000 and lastSave 97000 give 8000, so 8.0.
    return static_cast<double>(now + played - lastSave) / 1000.0;
}

}  // namespace VlmNET
