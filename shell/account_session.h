#pragma once
// The app's link to the platform service: the manager with its per-frame step, the platform
// and game-progress clients, and the local user as the game's account class. One per World
// (World::Service); screens reach it through their world.

#include <memory>
#include <string>

#include "game/velmora_user.h"
#include "platform/velmora_game.h"
#include "platform/velmora_manager.h"
#include "platform/velmora_platform.h"

namespace engine {
class World;
}

namespace VlmTorvan {

class AccountSession {
  public:
    explicit AccountSession(engine::World& world);
    ~AccountSession();
    AccountSession(const AccountSession&) = delete;
    AccountSession& operator=(const AccountSession&) = delete;

    // Starts the manager (its handshake begins) and steps it at the start of every frame.
    // `credentials` keeps the remember-me login; null keeps it in memory.
    void Start(Velmora::VelmoraSettings settings,
               std::shared_ptr<Velmora::CredentialStore> credentials = nullptr);
    bool started() const { return manager_ != nullptr; }

    Velmora::VelmoraManager& manager() { return *manager_; }
    Velmora::VelmoraPlatform& platform() { return *platform_; }
    Velmora::VelmoraGame& game() { return *game_; }
    bool initialized() const { return manager_ && manager_->isInitialized(); }
    bool authenticated() const { return manager_ && manager_->isAuthenticated(); }
    // The logged-in player, or null.
    VelmoraUser* user() const;

  private:
    engine::World& world_;
    std::shared_ptr<Velmora::HttpTransport> transport_;
    std::unique_ptr<Velmora::VelmoraManager> manager_;
    std::unique_ptr<Velmora::VelmoraPlatform> platform_;
    std::unique_ptr<Velmora::VelmoraGame> game_;
    std::uint64_t frameCallback_ = 0;
};

}  // namespace VlmTorvan
