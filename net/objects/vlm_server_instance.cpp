/*
 * Hosts one game server inside the app and, on request, a lobby for it, behind static calls that
 * find their instance through a slot in the current World. Queries use Existing() and create
 * nothing, while the Start overloads and the name and root directory setters go through
 * instance(), which creates it. The overloads end in StartLocal or StartRemote, which set up the
 * lobby link first and then share StartGame. Disconnect undoes all of it, both on a normal stop
 * and when the game server fails to start. Announce tells the rest of the app, through VlmContext,
 * which server runs here.
 */
#include "net/objects/vlm_server_instance.h"

#include <algorithm>

#include "engine/entity.h"
#include "engine/world.h"
#include "net/objects/vlm_context.h"
#include "net/server/lobby_server_link.h"
#include "net/server/tcp_lobby_server.h"
#include "net/server/tcp_lobby_server_link.h"
#include "net/server/tcp_player.h"
#include "net/server/udp_lobby_server.h"
#include "net/server/udp_lobby_server_link.h"
#include "net/wire/log.h"

namespace VlmNET {

namespace {

// The app's instance, kept by its World.
struct ServerSlot {
    explicit ServerSlot(engine::World&) {}
    engine::Ref<VlmServerInstance> instance;
};

}  // namespace

VlmServerInstance::VlmServerInstance() {
    // The app's own server trusts the player files of its app, whatever hash they carry.
    mGame->hostedInApp = true;
}

VlmServerInstance::~VlmServerInstance() {
    // OnDestroy has normally stopped everything; a server still running here must let go of
    // its lobby link before the lobby it points at goes.
    mGame->Stop();
    mGame->lobbyLink.reset();
    if (mLobby) mLobby->Stop();
}

// Looks the instance up without creating one. A component already marked destroyed counts as
// absent, so instance() then makes a new one and overwrites the slot.
VlmServerInstance* VlmServerInstance::Existing() {
    engine::World* world = engine::World::Current();
    if (!world) return nullptr;
    ServerSlot* slot = world->FindService<ServerSlot>();
    VlmServerInstance* s = slot ? slot->instance.Get() : nullptr;
    return s && !s->isDestroyed() ? s : nullptr;
}

VlmServerInstance* VlmServerInstance::instance() {
    if (VlmServerInstance* s = Existing()) return s;
    engine::World* world = engine::World::Current();
    if (!world) return nullptr;
    engine::Entity& e = world->CreateEntity(kEntityName);
    world->DontDestroyOnLoad(e);
    VlmServerInstance& s = e.AddComponent<VlmServerInstance>();
    // Until the slot is filled, Existing() does not find the new component.
    world->Service<ServerSlot>().instance = &s;
    return &s;
}

bool VlmServerInstance::isActive() {
    const VlmServerInstance* s = Existing();
    return s && s->mGame->isActive();
}

// A stopped server answers false here, whatever its own listening flag says.
bool VlmServerInstance::isListening() {
    const VlmServerInstance* s = Existing();
    return s && s->mGame->isActive() && s->mGame->isListening();
}

// Without an instance the value is dropped, so MakePrivate() before the first use of instance()
// has no effect.
void VlmServerInstance::isListening(bool value) {
    if (VlmServerInstance* s = Existing()) s->mGame->isListening(value);
}

// For an active server: listening off gives true even with no local player, listening on gives
// true only once a local player is attached.
bool VlmServerInstance::isLocal() {
    const VlmServerInstance* s = Existing();
    return s && s->mGame->isActive() &&
           (s->mGame->localPlayer() != nullptr || !s->mGame->isListening());
}

int32_t VlmServerInstance::listeningPort() {
    const VlmServerInstance* s = Existing();
    return s && s->mGame->isActive() ? s->mGame->tcpPort() : 0;
}

std::string VlmServerInstance::serverName() {
    const VlmServerInstance* s = Existing();
    return s ? s->mGame->name : std::string();
}

// Creates the instance if needed, so a name can be given before Start. The write holds the game's
// lock because the server runs threads of its own.
void VlmServerInstance::serverName(const std::string& name) {
    if (VlmServerInstance* s = instance()) {
        std::lock_guard guard(s->mGame->lock());
        s->mGame->name = name;
    }
}

int32_t VlmServerInstance::playerCount() {
    const VlmServerInstance* s = Existing();
    return s ? s->mGame->playerCount() : 0;
}

// Points at the game's live list, not a copy; AddPlayer and RemovePlayer change that list under
// the game's lock.
const std::vector<std::unique_ptr<TcpPlayer>>* VlmServerInstance::players() {
    const VlmServerInstance* s = Existing();
    return s ? &s->mGame->players() : nullptr;
}

// The same GameServer object serves every start and stop of this instance, so the pointer holds
// until the component goes.
GameServer* VlmServerInstance::game() {
    VlmServerInstance* s = Existing();
    return s ? s->mGame.get() : nullptr;
}

// Unlike game(), this pointer dies with the next Disconnect, which also runs when a new Start
// replaces an active server. Do not keep it across those calls.
LobbyServer* VlmServerInstance::lobby() {
    VlmServerInstance* s = Existing();
    return s ? s->mLobby.get() : nullptr;
}

// An active server resolves its admin file name through its file store; otherwise the fixed
// relative path is returned.
std::string VlmServerInstance::adminPath() {
    const VlmServerInstance* s = Existing();
    if (!s || !s->mGame->isActive()) return "ServerConfig/admin.txt";
    return s->mGame->files.GetPath(s->mGame->admin.fileName);
}

void VlmServerInstance::SetRootDirectory(const std::string& path) {
    if (VlmServerInstance* s = instance()) s->mGame->files.rootDirectory = path;
}

bool VlmServerInstance::Start(const std::string& fileName) {
    return Start(0, 0, 0, fileName, Type::Udp, false);
}

// The type of the second argument picks the overload: Start(5000, true) comes here, while
// Start(5000, 5001) goes to the one with a UDP port.
bool VlmServerInstance::Start(int32_t tcpPort, bool openPort) {
    return Start(tcpPort, 0, 0, {}, Type::Udp, openPort);
}

bool VlmServerInstance::Start(int32_t tcpPort, int32_t udpPort, bool openPort) {
    return Start(tcpPort, udpPort, 0, {}, Type::Udp, openPort);
}

bool VlmServerInstance::Start(int32_t tcpPort, int32_t udpPort, const std::string& fileName,
                              bool openPort) {
    return Start(tcpPort, udpPort, 0, fileName, Type::Udp, openPort);
}

bool VlmServerInstance::Start(int32_t tcpPort, int32_t udpPort, int32_t lobbyPort,
                              const std::string& fileName, bool openPort) {
    return Start(tcpPort, udpPort, lobbyPort, fileName, Type::Udp, openPort);
}

bool VlmServerInstance::Start(int32_t tcpPort, int32_t udpPort, int32_t lobbyPort,
                              const std::string& fileName, Type type, bool openPort) {
    VlmServerInstance* s = instance();
    return s && s->StartLocal(tcpPort, udpPort, fileName, lobbyPort, type, openPort);
}

// Asks for port forwarding without being told to. Start(5000, 5001, f, 5002) comes here, with 5002
// as the lobby port, while Start(5000, 5001, f, true) picks the bool overload and has no lobby.
bool VlmServerInstance::Start(int32_t tcpPort, int32_t udpPort, const std::string& fileName,
                              int32_t lobbyPort) {
    return Start(tcpPort, udpPort, lobbyPort, fileName, Type::Udp, true);
}

bool VlmServerInstance::Start(int32_t tcpPort, int32_t udpPort, const std::string& fileName,
                              Type type, const std::optional<IPEndPoint>& remoteLobby,
                              bool openPort) {
    VlmServerInstance* s = instance();
    return s && s->StartRemote(tcpPort, udpPort, fileName, remoteLobby, type, openPort);
}

void VlmServerInstance::Stop() {
    if (VlmServerInstance* s = Existing()) s->Disconnect();
}

TcpPlayer* VlmServerInstance::AddPlayer(std::shared_ptr<IConnection> connection) {
    VlmServerInstance* s = Existing();
    if (!s || !connection) return nullptr;
    std::lock_guard guard(s->mGame->lock());
    return s->mGame->AddConnection(std::move(connection));
}

void VlmServerInstance::RemovePlayer(const std::shared_ptr<IConnection>& connection) {
    VlmServerInstance* s = Existing();
    if (!s || !connection) return;
    std::lock_guard guard(s->mGame->lock());
    for (const auto& p : s->mGame->players()) {
        // Connections are matched by identity, as the same shared object. The loop ends right
        // after the removal, because going on would walk a list that has just changed.
        if (p->link.custom == connection) {
            s->mGame->RemovePlayer(p.get());
            return;
        }
    }
}

// Brings the lobby up before the game, so a lobby that cannot start means no game server either. A
// lobbyPort of 0 or less skips the lobby.
bool VlmServerInstance::StartLocal(int32_t tcpPort, int32_t udpPort, const std::string& fileName,
                                   int32_t lobbyPort, Type type, bool openPort) {
    if (mGame->isActive()) Disconnect();
    if (lobbyPort > 0) {
        // Only Tcp gets a TCP lobby; Lan shares the UDP branch.
        if (type == Type::Tcp) {
            auto lobby = std::make_unique<TcpLobbyServer>();
            lobby->listenerInterface = mGame->addresses.listenerInterface;
            mLobby = std::move(lobby);
        } else {
            auto lobby = std::make_unique<UdpLobbyServer>();
            lobby->udpOptions = mGame->udpOptions;
            mLobby = std::move(lobby);
        }
        // At this point neither the link nor the game has been set up, so dropping the lobby is
        // all the cleanup a failure needs.
        if (!mLobby->Start(lobbyPort)) {
            mLobby.reset();
            return false;
        }
        if (openPort) {
            if (type == Type::Tcp) {
                PortMapper().OpenTCP(lobbyPort);
            } else {
                PortMapper().OpenUDP(lobbyPort);
            }
        }
        // The link gets a raw pointer to the lobby that mLobby owns, so it has to be released
        // before mLobby is.
        mGame->lobbyLink = std::make_shared<LobbyServerLink>(mLobby.get());
        mGame->lobbyLink->addresses = mGame->addresses;
    }
    return StartGame(tcpPort, udpPort, fileName, openPort);
}

bool VlmServerInstance::StartRemote(int32_t tcpPort, int32_t udpPort, const std::string& fileName,
                                    const std::optional<IPEndPoint>& remoteLobby, Type type,
                                    bool openPort) {
    if (mGame->isActive()) Disconnect();
    if (remoteLobby && remoteLobby->port > 0) {
        if (type == Type::Udp) {
            mLobby = std::make_unique<UdpLobbyServer>();
            mGame->lobbyLink = std::make_shared<UdpLobbyServerLink>(*remoteLobby);
        } else if (type == Type::Tcp) {
            mLobby = std::make_unique<TcpLobbyServer>();
            mGame->lobbyLink = std::make_shared<TcpLobbyServerLink>(*remoteLobby);
        } else {
            // The start still goes on: no link is made, and the game server runs without a lobby.
            Log::Warning("The remote lobby server type must be either UDP or TCP, not LAN");
        }
        if (mGame->lobbyLink) mGame->lobbyLink->addresses = mGame->addresses;
    }
    return StartGame(tcpPort, udpPort, fileName, openPort);
}

bool VlmServerInstance::StartGame(int32_t tcpPort, int32_t udpPort, const std::string& fileName,
                                  bool openPort) {
    if (!mGame->Start(tcpPort, udpPort)) {
        // The caller may already have started a lobby and forwarded its port, so a failed game
        // start takes those down too.
        Disconnect();
        return false;
    }
    if (openPort) {
        PortMapper().OpenTCP(tcpPort);
        if (udpPort > 0) PortMapper().OpenUDP(udpPort);
    }
    if (!fileName.empty()) mGame->Load(fileName);
    // Comes last, so that the context names this server only once it is running and its port can
    // be read.
    Announce(true);
    return true;
}

// The context entry goes first, so nobody picks up this server while it shuts down. The game stops
// next, then its link is dropped, and only then the lobby the link may point at. The port mapper
// is closed but kept for the next start.
void VlmServerInstance::Disconnect() {
    Announce(false);
    mGame->Stop();
    mGame->lobbyLink.reset();
    if (mLobby) {
        mLobby->Stop();
        mLobby.reset();
    }
    mUPnP->Close();
}

UPnP& VlmServerInstance::PortMapper() {
    // Mappings follow the server's listener and local address, which its owner may have
    // changed since the mapper was made.
    if (!(mUPnP->options().addresses == mGame->addresses)) {
        mUPnP->Close();
        // Only the addresses change; the other options carry over from the old mapper. Replacing
        // the object invalidates references obtained earlier from upnp().
        UPnP::Options options = mUPnP->options();
        options.addresses = mGame->addresses;
        mUPnP = std::make_unique<UPnP>(std::move(options));
    }
    return *mUPnP;
}

void VlmServerInstance::Announce(bool running) {
    // Starting creates the context if there is none, while stopping only looks for one, so a stop
    // does not create a context just to clear it.
    VlmContext* c = running ? &world().Service<VlmContext>() : world().FindService<VlmContext>();
    if (!c) return;
    if (running) {
        // The context holds a raw pointer to a member of this component, so it must be cleared
        // before the component goes; OnDestroy does that through Disconnect.
        c->localServer = &mLink;
        c->localServerAddress = mGame->addresses.LocalAddress();
        c->localServerPort = mGame->tcpPort();
    } else if (c->localServer == &mLink) {
        // Reached only if the entry is this server's own, so stopping one instance leaves
        // another's entry alone.
        c->localServer = nullptr;
        c->localServerPort = 0;
    }
}

void VlmServerInstance::OnDestroy() {
    Disconnect();
    // Waits after Disconnect has closed the mapper, so that its threads are done before the
    // component goes.
    mUPnP->WaitForThreads();
}

}  // namespace VlmNET
