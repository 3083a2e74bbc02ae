// VlmServerInstance: a GameServer hosted inside the app, optionally with a lobby that lists it
// (started here, or a remote one it registers with) and with port forwarding on the gateway.
// While it runs, VlmManager::Connect attaches this app's client to it without sockets.
//
// One per app: the component of an entity "_Server" that survives scene loads, made on first
// use. The static functions work on the current app's instance; queries without one answer
// false, 0 or none. Starting again stops what runs first; a failed start leaves nothing
// running. Main thread only; the server and the lobby run threads of their own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "net/objects/game_server_link.h"
#include "net/server/game_server.h"
#include "net/server/lobby_server.h"
#include "net/wire/tools.h"
#include "net/wire/upnp.h"

namespace VlmNET {

class VlmServerInstance : public engine::Component {
  public:
    enum class Type { Lan = 0, Udp = 1, Tcp = 2 };
    static constexpr const char* kEntityName = "_Server";

    VlmServerInstance();
    ~VlmServerInstance() override;

    // The current app's instance, made on first use; null without a current World.
    static VlmServerInstance* instance();

    static bool isActive();
    static bool isListening();
    static void isListening(bool value);
    static bool isPrivate() { return isActive() && !isListening(); }
    // Active, and a local client is attached or nobody can connect from outside.
    static bool isLocal();
    static int32_t listeningPort();
    static std::string serverName();
    static void serverName(const std::string& name);
    static int32_t playerCount();
    static const std::vector<std::unique_ptr<TcpPlayer>>* players();
    static GameServer* game();
    static LobbyServer* lobby();
    static std::string adminPath();
    static void SetRootDirectory(const std::string& path);

    // Without network ports: reachable only from inside the app.
    static bool Start(const std::string& fileName);
    static bool Start(int32_t tcpPort, bool openPort = false);
    static bool Start(int32_t tcpPort, int32_t udpPort, bool openPort = false);
    static bool Start(int32_t tcpPort, int32_t udpPort, const std::string& fileName,
                      bool openPort = false);
    static bool Start(int32_t tcpPort, int32_t udpPort, int32_t lobbyPort,
                      const std::string& fileName, bool openPort = false);
    static bool Start(int32_t tcpPort, int32_t udpPort, int32_t lobbyPort,
                      const std::string& fileName, Type type, bool openPort = false);
    static bool Start(int32_t tcpPort, int32_t udpPort, const std::string& fileName,
                      int32_t lobbyPort);
    static bool Start(int32_t tcpPort, int32_t udpPort, const std::string& fileName, Type type,
                      const std::optional<IPEndPoint>& remoteLobby, bool openPort = false);
    static void Stop();
    static void MakePrivate() { isListening(false); }
    static TcpPlayer* AddPlayer(std::shared_ptr<IConnection> connection);
    static void RemovePlayer(const std::shared_ptr<IConnection>& connection);

    bool StartLocal(int32_t tcpPort, int32_t udpPort, const std::string& fileName,
                    int32_t lobbyPort, Type type, bool openPort);
    bool StartRemote(int32_t tcpPort, int32_t udpPort, const std::string& fileName,
                     const std::optional<IPEndPoint>& remoteLobby, Type type, bool openPort);
    // Stops the server and the lobby and closes the forwarded ports.
    void Disconnect();

    GameServer& server() { return *mGame; }
    UPnP& upnp() { return *mUPnP; }

  protected:
    void OnDestroy() override;

  private:
    static VlmServerInstance* Existing();
    bool StartGame(int32_t tcpPort, int32_t udpPort, const std::string& fileName, bool openPort);
    void Announce(bool running);
    // The port mapper, on the game server's current address options.
    UPnP& PortMapper();

    std::unique_ptr<GameServer> mGame = std::make_unique<GameServer>();
    std::unique_ptr<LobbyServer> mLobby;
    std::unique_ptr<UPnP> mUPnP = std::make_unique<UPnP>();
    GameServerLink mLink{*mGame};
};

}  // namespace VlmNET
