// VlmEventReceiver: a base script whose handlers are connected to the network's event slots
// (VlmManager's event properties) while it is enabled, next to whatever else listens there.
// Override the handlers you need; each does nothing by default. A subclass that overrides
// OnEnable or OnDisable calls the base first. Owned by its entity; main thread only.
#pragma once

#include <array>
#include <string>

#include "engine/component.h"
#include "net/client/game_client.h"

namespace VlmNET {

class VlmEventReceiver : public engine::Component {
  public:
    virtual void OnError(const std::string& /*message*/) {}
    virtual void OnConnect(bool /*success*/, const std::string& /*message*/) {}
    virtual void OnDisconnect() {}
    virtual void OnJoinChannel(int32_t /*channelID*/, bool /*success*/,
                               const std::string& /*message*/) {}
    virtual void OnLeaveChannel(int32_t /*channelID*/) {}
    virtual void OnPlayerJoin(int32_t /*channelID*/, Player& /*player*/) {}
    virtual void OnPlayerLeave(int32_t /*channelID*/, Player* /*player*/) {}
    virtual void OnRenamePlayer(Player& /*player*/, const std::string& /*previousName*/) {}
    virtual void OnSetServerData(const std::string& /*path*/, DataNode* /*node*/) {}
    virtual void OnSetChannelData(ClientChannel& /*channel*/, const std::string& /*path*/,
                                  DataNode* /*node*/) {}
    virtual void OnSetPlayerData(Player& /*player*/, const std::string& /*path*/,
                                 DataNode* /*node*/) {}

  protected:
    void OnEnable() override;
    void OnDisable() override;

  private:
    // Calls visit(slot getter, handler, token) for each of the eleven slots.
    template <typename Visit>
    void ForEachSlot(Visit&& visit);

    // Tokens are unique in the process, so removing them from a slot of a later client (after
    // the manager was replaced) removes nothing by mistake.
    std::array<EventToken, 11> mTokens{};
    bool mConnected = false;
};

}  // namespace VlmNET
