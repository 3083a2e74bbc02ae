// SRVSystem: the menu scene's link to the game server. It keeps the app connected (a check
// every 3 s, Retry by hand, a logout after the fifth press) and runs the two match searches:
// casual ("casual", up to 8 players, the creator fills it with bots) and ranked ("mm", up to 10
// humans). A search lists the server's channels, joins an open one of its type and map or
// creates the smallest free id; the creator (host) keeps the channel's keys and starts the match
// level once the channel is full.
//
// Where the described flow would fail, it does the sound thing instead:
// - the host creates the channel with the kind's player limit and lowers it as bots join, so the
//   server itself refuses one player too many; "open" is "not started and not full";
// - "chPlayer" is recomputed (humans in the channel + "chBot"), so a new host knows it too, and
//   the host starts on "limit or more";
// - one channel-list request is in flight at a time, and an answer that arrives after a join or
//   for an earlier search is dropped; events count only for the search's own channel; starting
//   one kind of search cancels the other;
// - a UDP port that cannot be opened is retried, and the client stays on TCP with a log line.
//
// The connection and search halves are in srv_system.cpp and srv_search.cpp; the bot name rule
// is in bot_names.h. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "game/server_address.h"
#include "net/client/client_channel.h"
#include "net/client/vlm_event.h"
#include "net/wire/value.h"

namespace engine {
class Entity;
class UIButton;
class UIText;
}  // namespace engine

namespace VlmNET {
struct Player;
}  // namespace VlmNET

namespace VlmTorvan {

// Keys of the search channels (the match manager's shared ones are in game_manager.h).
namespace SearchKeys {
inline constexpr const char* kReadyPlayers = "chReadyPlayer";
inline constexpr const char* kIlk = "chIlk";
}  // namespace SearchKeys

// The channel-data keys of the game that only a channel's host writes: the game server is told
// to keep them so ("KEY*" covers a family of keys).
extern const std::vector<std::string> kHostOnlyChannelKeys;

struct Bot {
    std::string name;
    VlmNET::Vector3 score;  // unused by the search: zero
    int character = 0;
};

class SRVSystem : public engine::Component {
  public:
    enum class Kind { Casual, Ranked };

    // --- scene ------------------------------------------------------------------------------
    engine::Entity* retryPanel = nullptr;
    engine::UIText* statusText = nullptr;
    engine::UIButton* casualCancelButton = nullptr;
    engine::UIButton* rankedCancelButton = nullptr;
    engine::Entity* loginPanel = nullptr;
    int botCheckMinDelay = 1;  // seconds; the maximum is excluded
    int botCheckMaxDelay = 4;
    int characterCount = 0;    // the character selector's list length (bots' characters)

    // --- settings ---------------------------------------------------------------------------
    std::string serverAddress = kDefaultServerAddress;
    int serverPort = kDefaultServerPort;
    int casualLimit = 8;
    int rankedLimit = 10;
    // Off for apps linked to a server in the same process: they never open sockets.
    bool useUDP = true;
    bool connectBySocket = true;

    // --- state ------------------------------------------------------------------------------
    bool casualHost = false, rankedHost = false;
    bool serverConnected = false;
    bool channelJoined = false;
    int retryCount = 0;
    float searchClock = 0;
    bool casualSearching = false, rankedSearching = false;
    int casualPlayerCount = 0, rankedPlayerCount = 0;
    int casualChannelID = -1, rankedChannelID = -1;
    int fallbackChannelID = 0;
    int selectedMap = 0;
    bool matchStarting = false;
    std::vector<std::string> botNameList;
    std::vector<Bot> bots;
    int botNameCounter = 0;

    // --- hooks ------------------------------------------------------------------------------
    // The signed-in user's name; empty keeps the name the network layer has.
    std::function<std::string()> userName;
    // Logs out of the platform (the fifth Retry).
    std::function<void()> logout;

    // --- the menu's calls -------------------------------------------------------------------
    void FindMatchCasual(int map);
    void FindMatchMM(int map);
    void CancelMatchCasual();
    void CancelMatchMM();
    void Retry();

    // --- scheduled by name ------------------------------------------------------------------
    void RTServerConnectCheck();
    void CheckCasualLobby();
    void CheckMMLobby();
    void goFindInvoke();
    void goFindInvokeMM();
    void CreateABot();

    // --- network events ---------------------------------------------------------------------
    void OnConnect(bool success, const std::string& message);
    void OnError(const std::string& message);
    void OnDisconnect();
    void OnJoinChannel(int32_t channelID, bool success, const std::string& message);
    void OnLeaveChannel(int32_t /*channelID*/) {}
    void OnPlayerJoin(int32_t channelID, VlmNET::Player& player);
    void OnPlayerLeave(int32_t channelID, VlmNET::Player* player);
    void OnHostChanged(VlmNET::ClientChannel& channel);
    void OnLoadLevel(int32_t channelID, const std::string& level);

    // The kind's channel type, limit and search state.
    static const char* TypeOf(Kind kind) { return kind == Kind::Casual ? "casual" : "mm"; }
    int LimitOf(Kind kind) const { return kind == Kind::Casual ? casualLimit : rankedLimit; }
    bool searching(Kind kind) const { return kind == Kind::Casual ? casualSearching : rankedSearching; }
    // Players in the kind's channel as this app counts them: humans present plus the bots.
    int CountPlayers(Kind kind) const;

  protected:
    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override { *alive_ = false; }

  private:
    struct SearchState {
        bool& searching;
        bool& host;
        int& playerCount;
        int& channelID;
        engine::UIButton*& cancelButton;
        const char* lobbyCheck;  // invoke names
        const char* reSearch;
        const char* clockText;   // scene text names
        const char* playersText;
    };
    SearchState StateOf(Kind kind);
    // The kind of the search whose channel this is (casual first), or none.
    bool KindOfChannel(int32_t channelID, Kind& kind) const;

    void ConnectToServer();
    void StartUDPPort();
    void Subscribe();
    void Unsubscribe();
    void SetStatus(const char* key);
    void ShowRetryPanel(bool show);

    void FindMatch(Kind kind, int map);
    void CancelMatch(Kind kind);
    void CheckLobby(Kind kind);
    void OnChannelList(Kind kind, uint64_t search, const std::vector<VlmNET::ClientChannel::Info>& channels);
    void ReSearchLater(Kind kind);
    void ScheduleBotCheck();
    void BotCheck();
    void AddBot();
    void RemoveBot();
    void WriteRoster();
    void WriteCount(Kind kind);
    void SearchFrame(Kind kind);
    void SetText(const char* entity, const std::string& text);

    // Cleared when the component goes, so that a channel list answering later finds nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int32_t knownHostID_ = 0;  // the search channel's host as this member joined it
    uint64_t searchGeneration_ = 0;  // a list answer for an earlier search is dropped
    bool listPending_ = false;
    int setupWaits_ = 0;
    int reSearchMap_ = 0;
    VlmNET::EventToken connectToken_, errorToken_, disconnectToken_, joinToken_, leaveToken_,
        playerJoinToken_, playerLeaveToken_, hostToken_, loadToken_;
};

}  // namespace VlmTorvan
