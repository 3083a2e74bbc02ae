/*
 * Connects a World to the platform service. Start builds the transport, then the manager on it,
 * then the two clients on the manager, and hooks the manager's Update into the frame start.
 * manager(), platform() and game() dereference what Start creates, so it has to run first;
 * started(), initialized(), authenticated() and user() answer false or null until then.
 */
#include "shell/account_session.h"

#include "engine/world.h"
#include "platform/http_transport.h"

namespace VlmTorvan {

AccountSession::AccountSession(engine::World& world) : world_(world) {}

AccountSession::~AccountSession() {
    // The callback captures this and uses manager_, so it goes before the members do; 0 means
    // Start registered none.
    if (frameCallback_) world_.RemoveFrameCallback(frameCallback_);
}

void AccountSession::Start(Velmora::VelmoraSettings settings,
                           std::shared_ptr<Velmora::CredentialStore> credentials) {
    transport_ = Velmora::MakeCurlTransport();
    engine::World* world = &world_;
    manager_ = std::make_unique<Velmora::VelmoraManager>(
        std::move(settings), transport_, std::make_shared<Velmora::SystemClock>(),
        [world](Velmora::LogLevel level, std::string_view line) {
            if (level == Velmora::LogLevel::Error) world->log().Error("{}", line);
            else if (level == Velmora::LogLevel::Warning) world->log().Warning("{}", line);
            else world->log().Info("{}", line);
        });
    if (credentials) manager_->SetCredentialStore(std::move(credentials));
    manager_->currentLanguageName = [world] { return world->localization().language(); };
    platform_ = std::make_unique<Velmora::VelmoraPlatform>(*manager_);
    game_ = std::make_unique<Velmora::VelmoraGame>(*manager_);
    manager_->Start();
    frameCallback_ = world_.AddFrameCallback(engine::FramePhase::FrameStart, [this] { manager_->Update(); });
}

VelmoraUser* AccountSession::user() const {
    if (!authenticated()) return nullptr;
    return dynamic_cast<VelmoraUser*>(manager_->localUser().get());
}

}  // namespace VlmTorvan
