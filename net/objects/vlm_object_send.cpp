// VlmObject: the send paths (to a target, a player id, a player name, the local network) and
// the removal of saved calls.
#include "net/objects/vlm_context.h"
#include "net/objects/vlm_manager.h"
#include "net/objects/vlm_object.h"
#include "net/wire/binary_extensions.h"
#include "net/wire/messages.h"

namespace VlmNET {

namespace {

Msg::RfcId AddressOf(uint32_t uid, uint8_t id, const std::string& name) {
    // Sending and RemoveSaved both build the address here, so a saved call is forgotten under the
    // same address it was sent with.
    return id != 0 ? Msg::RfcId::Of(uid, id) : Msg::RfcId::Named(uid, name);
}

// Writes the object's call as the client's packet under construction; false without a client.
// The arguments go straight from the caller's array into the packet.
bool BeginForward(const VlmObject& o, Packet packet, uint8_t id, const std::string& name,
                  std::span<const Value> args, int32_t targetID = 0,
                  const std::string& targetName = {}) {
    BinaryWriter* w = VlmManager::BeginSend(packet);
    // After true the packet is still open, and the caller has to finish it with EndSend or
    // EndSendToLAN.
    if (!w) return false;
    Msg::ForwardCall call;
    call.packet = packet;
    call.senderID = VlmManager::playerID();
    call.targetID = targetID;
    if (packet == Packet::ForwardByName) call.targetName = targetName;
    call.channelID = o.channelID();
    call.rfc = AddressOf(o.uid(), id, name);
    call.WriteHeader(*w);
    BinaryExtensions::WriteArray(*w, args);
    return true;
}

}  // namespace

void VlmObject::SendRFC(uint8_t id, const std::string& name, Target target, bool reliable,
                        std::span<const Value> args) {
    if (!enabled()) return;
    const bool connected = VlmManager::isConnected();
    bool runHere = false;
    // This relies on the forward packets being numbered in the order of Target, starting at
    // ForwardToAll. Host, Broadcast and Admin replace the result below; a new target needs a
    // packet at the matching place or its own case.
    Packet packet = static_cast<Packet>(static_cast<uint8_t>(Packet::ForwardToAll) +
                                        static_cast<uint8_t>(target));

    switch (target) {
        case Target::Host:
            // The host's own call needs no round trip, so it runs here directly, online or
            // offline.
            if (VlmManager::IsHosting(mChannelID)) {
                RunLocally(id, name, args);
                return;
            }
            packet = Packet::ForwardToHost;
            break;
        case Target::Broadcast:
        case Target::Admin: {
            if (!connected) {
                RunLocally(id, name, args);
                return;
            }
            // This branch returns before the common check below, so it tests the id itself. It
            // does not ask for membership in the object's channel.
            if (uid() == 0) return;
            const Packet p =
                target == Target::Broadcast ? Packet::Broadcast : Packet::BroadcastAdmin;
            if (BeginForward(*this, p, id, name, args)) {
                VlmManager::EndSend(mChannelID, reliable);
            }
            return;
        }
        case Target::All:
        case Target::AllSaved:
            // A quick All while connected goes out as ForwardToOthers and runs here once. Sent as
            // ForwardToAll, it would run here a second time when the server's echo arrived.
            if (!(reliable && connected)) {
                packet =
                    target == Target::All ? Packet::ForwardToOthers : Packet::ForwardToOthersSaved;
                runHere = true;
            }
            break;
        default:
            break;
    }
    // A missing channel or id stops just the packet; a call marked to run here still does.
    if (connected && VlmManager::IsInChannel(mChannelID) && uid() != 0) {
        if (BeginForward(*this, packet, id, name, args)) {
            VlmManager::EndSend(mChannelID, reliable);
        }
    }
    // Runs after EndSend, so that sends made by the called function do not start while this packet
    // is still being written.
    if (runHere) RunLocally(id, name, args);
}

void VlmObject::SendRFC(uint8_t id, const std::string& name, int32_t playerID, bool reliable,
                        std::span<const Value> args) {
    if (hasBeenDestroyed() || uid() == 0) return;
    if (!VlmManager::isConnected()) {
        // Offline the local player is the one possible receiver, so a call to another id is
        // dropped.
        if (playerID == VlmManager::playerID()) RunLocally(id, name, args);
        return;
    }
    // Online, the local player's own id gets no shortcut and travels through the server, unlike
    // the player's own name in the next overload.
    if (BeginForward(*this, Packet::ForwardToPlayer, id, name, args, playerID)) {
        VlmManager::EndSend(mChannelID, reliable);
    }
}

void VlmObject::SendRFC(uint8_t id, const std::string& name, const std::string& playerName,
                        std::span<const Value> args) {
    if (hasBeenDestroyed() || uid() == 0 || playerName.empty()) return;
    if (playerName == VlmManager::playerName()) {
        RunLocally(id, name, args);
        return;
    }
    // Sends by name have no quick form; the packet goes out as reliable and carries target id 0
    // next to the name.
    if (BeginForward(*this, Packet::ForwardByName, id, name, args, 0, playerName)) {
        VlmManager::EndSend(mChannelID, true);
    }
}

void VlmObject::SendLAN(int32_t port, uint8_t id, const std::string& name,
                        std::span<const Value> args) {
    if (hasBeenDestroyed() || uid() == 0) return;
    // The packet looks like an ordinary ForwardToAll, but it leaves through the LAN port, and
    // nothing is run here.
    if (BeginForward(*this, Packet::ForwardToAll, id, name, args)) {
        VlmManager::EndSendToLAN(port);
    }
}

void VlmObject::RemoveSaved(uint8_t id, const std::string& name) {
    // Outside the channel the request is not sent, so the saved calls stay.
    if (!VlmManager::IsInChannel(mChannelID)) return;
    BinaryWriter* w = VlmManager::BeginSend(Packet::RequestRemoveRFC);
    if (!w) return;
    Msg::WriteMessage(*w, Msg::RequestRemoveRFC{mChannelID, AddressOf(uid(), id, name)});
    VlmManager::EndSend(mChannelID, true);
}

}  // namespace VlmNET
