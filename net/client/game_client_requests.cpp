// GameClient: one request per server operation. A request whose condition does not hold is
// silently not sent.
#include <algorithm>

#include "net/client/container_data.h"
#include "net/client/game_client.h"

namespace VlmNET {

// Drops the call when the channel is already joined or already requested. A request for a new
// channel is recorded under Msg::kNewChannel itself, so while one is pending a second is not sent.
void GameClient::JoinChannel(int32_t channelID, const std::string& levelName, bool persistent,
                             int32_t playerLimit, const std::string& password) {
    if (!isConnected() || IsInChannel(channelID) || IsJoiningChannel(channelID)) return;
    // The limit is clamped before it is narrowed to 16 bits: 100000 becomes 65535 and -5 becomes
    // 0, where a plain cast would wrap. The final true lets the request go out even while isActive
    // is false.
    Send(Msg::RequestJoinChannel{channelID, password, levelName, persistent,
                                 static_cast<uint16_t>(std::clamp(playerLimit, 0, 65535))},
         true);
    joiningChannels_.push_back(channelID);
}

bool GameClient::LeaveChannel(int32_t channelID) {
    if (!isConnected()) return false;
    ClientChannel* channel = GetChannel(channelID);
    if (!channel || channel->isLeaving) return false;
    // The channel stays in the list until the server answers, so this flag is what makes a second
    // call return false instead of sending the request again.
    channel->isLeaving = true;
    Send(Msg::RequestLeaveChannel{channelID});
    return true;
}

void GameClient::LeaveAllChannels() {
    if (!isConnected()) return;
    // Emptying the pending list also ends the joining state, and with it the time budget
    // ProcessPackets keeps to while joining.
    joiningChannels_.clear();
    // Walks from the back, so the channel added last is left first. Channels already waiting for
    // their leave answer are skipped.
    for (auto it = channels_.rbegin(); it != channels_.rend(); ++it) {
        ClientChannel& channel = **it;
        if (channel.isLeaving) continue;
        channel.isLeaving = true;
        Send(Msg::RequestLeaveChannel{channel.id});
    }
}

bool GameClient::CloseChannel(int32_t channelID) {
    if (!IsConnectedTo(channelID)) return false;
    Send(Msg::RequestCloseChannel{channelID});
    return true;
}

// Needs a connection but no membership, unlike CloseChannel, so a channel the client never joined
// can be named.
void GameClient::DeleteChannel(int32_t channelID, bool disconnect) {
    if (!isConnected()) return;
    Send(Msg::RequestDeleteChannel{channelID, disconnect});
}

void GameClient::SetPlayerLimit(int32_t channelID, int32_t limit) {
    if (!IsConnectedTo(channelID)) return;
    // Keeps the low 16 bits instead of clamping as JoinChannel does: 70000 is sent as 4464.
    Send(Msg::RequestSetPlayerLimit{channelID, static_cast<uint16_t>(limit & 0xFFFF)});
}

bool GameClient::LoadLevel(int32_t channelID, const std::string& levelName) {
    if (!IsConnectedTo(channelID)) return false;
    Send(Msg::RequestLoadLevel{channelID, levelName});
    return true;
}

void GameClient::SetHost(int32_t channelID, const Player* newHost) {
    const Player* host = GetHost(channelID);
    // Only the current host may hand over. A channel without a known host fails the same test, and
    // the host check must precede the dereference.
    if (!newHost || !host || !(*host == player())) return;
    Send(Msg::RequestSetHost{channelID, newHost->id});
}

void GameClient::SetChannelData(int32_t channelID, const std::string& path, const Value& value) {
    ClientChannel* channel = GetChannel(channelID);
    if (!channel || path.empty() || (channel->locked && !isAdmin_)) return;
    // Removing a value from a channel that has no data would change nothing, so no container is
    // created and nothing is sent.
    if (!channel->data && value.isNone()) return;
    // The change is applied locally at once, without waiting for the server.
    SetContainerData(*channel, path, value);
    Send(Msg::RequestSetChannelData{channelID, path, value});
}

void GameClient::GetChannelList(OnGetChannels callback) {
    Send(Msg::RequestChannelList{});
    // Answers come in request order; a request that cannot have gone out must not take the
    // place of one that did.
    if (isConnected()) channelListCallbacks_.push_back(std::move(callback));
}

void GameClient::SetAdmin(const std::string& key) {
    Send(Msg::RequestVerifyAdmin{key});
    isAdmin_ = true;
}

void GameClient::Validate(const std::string& name, const Value& value) {
    if (!isConnected()) return;
    Send(Msg::RequestValidate{name, value}, true);
}

void GameClient::SendChat(const std::string& text, const Player* target) {
    // A target of 0 addresses everyone; otherwise the text goes to that one player.
    Send(Msg::RequestSendChat{target ? target->id.load() : 0, text});
}

void GameClient::GetFiles(const std::string& path, OnGetFiles callback) {
    Send(Msg::RequestGetFileList{path});
    // Callbacks are keyed by path, so a second request for the same path before the answer
    // replaces the first callback.
    getFilesCallbacks_[path] = std::move(callback);
}

void GameClient::LoadFile(const std::string& fileName, OnLoadFile callback) {
    Send(Msg::RequestLoadFile{fileName});
    loadFileCallbacks_[fileName] = std::move(callback);
}

void GameClient::SaveFile(const std::string& fileName,
                          const std::optional<std::vector<uint8_t>>& data) {
    // No value means delete. A present but empty vector is still sent as a save.
    if (!data) {
        DeleteFile(fileName);
        return;
    }
    Send(Msg::RequestSaveFile{fileName, Msg::Blob{*data}});
}

void GameClient::DeleteFile(const std::string& fileName) {
    Send(Msg::RequestDeleteFile{fileName});
}

void GameClient::SyncPlayerData() {
    // Sends the player's whole data tree in one request, or a none value when there is no data
    // yet.
    Send(Msg::RequestSetPlayerData{protocol_->id, "",
                                   protocol_->data ? Value(protocol_->data) : Value()});
}

void GameClient::SetPlayerData(const std::string& path, const Value& value) {
    // The local copy changes and the callback fires whether or not the client is connected; only
    // the request depends on the connection.
    DataNode* node = SetContainerData(*protocol_, path, value);
    if (isConnected()) {
        Send(Msg::RequestSetPlayerData{protocol_->id, path, value});
    }
    onSetPlayerData(*protocol_, path, node);
}

// Only sends; unlike the overload below, it leaves the local server data as it is.
void GameClient::SetServerData(const DataNode& node) {
    Send(Msg::RequestSetServerData{node.name, Value(node)});
}

void GameClient::SetServerData(const std::string& path, const Value& value) {
    if (value.isNone()) {
        serverData_->RemoveHierarchy(path);
    } else {
        serverData_->SetHierarchy(path, value);
    }
    // The guard must record the tree after each change of the client's own. Otherwise the next
    // update from the server would take the change for an outside alteration and disconnect.
    serverDataGuard_.Record(serverData_.get());
    Send(Msg::RequestSetServerData{path, value});
}

// ---- Export and import ----

void GameClient::ExportObjects(std::vector<ExportedObjectRef> objects, OnExportBytes callback) {
    SendExport({std::move(objects), std::move(callback), {}});
}

void GameClient::ExportObjects(std::vector<ExportedObjectRef> objects, OnExportTree callback) {
    SendExport({std::move(objects), {}, std::move(callback)});
}

void GameClient::SendExport(ExportCallback record) {
    if (!isConnected() || record.objects.empty()) return;
    // Exports and imports draw from one counter, so two exports followed by an import get 1, 2 and
    // 3. The answer carries the number back to find its callback.
    const int32_t requestID = ++lastRequestID_;
    Msg::RequestExport request{requestID, {}};
    for (const ExportedObjectRef& o : record.objects) request.objects.push_back({o.channelID, o.uid});
    Send(request);
    // The record is moved only now, because the loop above still reads its objects.
    exportCallbacks_[requestID] = std::move(record);
}

void GameClient::ImportObjects(int32_t channelID, std::span<const uint8_t> data,
                               OnImport callback) {
    if (!isConnected() || data.empty()) return;
    const int32_t requestID = ++lastRequestID_;
    BinaryWriter& w = BeginSend(Packet::RequestImport);
    w.WriteInt32(requestID);
    w.WriteInt32(channelID);
    w.WriteBytes(data);
    EndSend();
    // The callback is optional; without one, nothing is kept for the answer.
    if (callback) importCallbacks_[requestID] = std::move(callback);
}

void GameClient::ImportObjects(int32_t channelID, Buffer& data, OnImport callback) {
    // A buffer still being written is switched to reading first, so that position and size
    // describe the bytes to send. Only the part from the current position onward goes out.
    if (data.isWriting()) data.BeginReading();
    if (data.size() <= 0) return;
    ImportObjects(channelID,
                  std::span<const uint8_t>(data.buffer() + data.position(),
                                           static_cast<size_t>(data.size())),
                  std::move(callback));
}

void GameClient::ImportObjects(int32_t channelID, const DataNode& tree, OnImport callback) {
    // The reference keeps the encoded bytes alive while the buffer overload copies them into the
    // packet.
    BufferRef bytes = EncodeExportedObjects(tree);
    ImportObjects(channelID, *bytes, std::move(callback));
}

}  // namespace VlmNET
