// SRVSystem, the search half: casual and ranked searches, the search channel's keys, bot fill
// and the start of the match level.
#include <algorithm>
#include <set>

#include "engine/random.h"
#include "engine/ui/ui_controls.h"
#include "engine/ui/ui_text.h"
#include "engine/world.h"
#include "game/bot_names.h"
#include "game/game_manager.h"
#include "game/srv_system.h"
#include "net/objects/vlm_manager.h"

namespace VlmTorvan {

using VlmNET::VlmManager;
namespace K = MatchKeys;
namespace S = SearchKeys;

namespace {

// The one name under which the bot check is scheduled, looked up and cancelled.
constexpr const char* kBotCheck = "BotCheck";
// The upper bound is excluded, so a new search starts 5 to 14 whole seconds later.
constexpr int kReSearchMinSeconds = 5, kReSearchMaxSeconds = 15;
constexpr int32_t kLastChannelID = 99998;
// Lists a search waits for a new channel's keys before it makes a channel of its own.
constexpr int kSetupWaits = 3;

int ChannelInt(int32_t channel, const char* key, int fallback = 0) {
    return VlmManager::GetChannelData<int32_t>(channel, key, fallback);
}

std::string ChannelText(int32_t channel, const char* key) {
    return VlmManager::GetChannelData<std::string>(channel, key, std::string());
}

}  // namespace

// The state holds references to the members of the chosen kind, so writing through it changes the
// component itself, and a SearchState taken earlier sees later changes. The invoke names must be
// the ones used when scheduling, because CancelMatch cancels by them.
SRVSystem::SearchState SRVSystem::StateOf(Kind kind) {
    if (kind == Kind::Casual)
        return {casualSearching, casualHost,   casualPlayerCount, casualChannelID, casualCancelButton,
                "CheckCasualLobby", "goFindInvoke", "CasualClock", "CasualPlayerInfo"};
    return {rankedSearching, rankedHost, rankedPlayerCount, rankedChannelID, rankedCancelButton,
            "CheckMMLobby", "goFindInvokeMM", "MMClock", "MMPlayerInfo"};
}

// Network events arrive for any channel; this filter lets the handlers act only on the channel of
// a running search. When it returns false, kind is left unset and must not be read.
bool SRVSystem::KindOfChannel(int32_t channelID, Kind& kind) const {
    if (casualSearching && casualChannelID == channelID) {
        kind = Kind::Casual;
    } else if (rankedSearching && rankedChannelID == channelID) {
        kind = Kind::Ranked;
    } else {
        return false;
    }
    return true;
}

// GetPlayers leaves out this app's own player, hence the 1 added. With 3 others and 2 bots the
// result is 3 + 1 + 2 = 6. A negative bot count is taken as zero, and without a joined channel the
// result is 0.
int SRVSystem::CountPlayers(Kind kind) const {
    const int32_t channel = kind == Kind::Casual ? casualChannelID : rankedChannelID;
    if (channel < 0 || !VlmManager::IsInChannel(channel)) return 0;
    const int humans = static_cast<int>(VlmManager::GetPlayers(channel).size()) + 1;
    return humans + std::max(0, ChannelInt(channel, K::kBots));
}

// --- starting and cancelling ---------------------------------------------------------------

void SRVSystem::FindMatchCasual(int map) { FindMatch(Kind::Casual, map); }
void SRVSystem::FindMatchMM(int map) { FindMatch(Kind::Ranked, map); }
void SRVSystem::CancelMatchCasual() { CancelMatch(Kind::Casual); }
void SRVSystem::CancelMatchMM() { CancelMatch(Kind::Ranked); }
void SRVSystem::CheckCasualLobby() { CheckLobby(Kind::Casual); }
void SRVSystem::CheckMMLobby() { CheckLobby(Kind::Ranked); }
void SRVSystem::goFindInvoke() { FindMatchCasual(reSearchMap_); }
void SRVSystem::goFindInvokeMM() { FindMatchMM(reSearchMap_); }

// Resets everything an earlier search left behind and then starts the lobby check, which does the
// actual looking. Asking again for a kind that is already searching changes nothing, so its clock
// and channel survive a second press.
void SRVSystem::FindMatch(Kind kind, int map) {
    if (searching(kind)) return;
    // One search at a time: the channel joined belongs to exactly one kind.
    const Kind other = kind == Kind::Casual ? Kind::Ranked : Kind::Casual;
    // This has to come before the reset below: both kinds share the clock, the bots and the joined
    // flag, and CancelMatch clears them.
    if (searching(other)) CancelMatch(other);
    VlmManager::LeaveAllChannels();
    SearchState s = StateOf(kind);
    s.playerCount = 0;
    s.channelID = -1;
    s.host = false;
    searchClock = 0;
    fallbackChannelID = 0;
    selectedMap = map;
    channelJoined = false;
    matchStarting = false;
    s.searching = true;
    bots.clear();
    // A random starting point, raised by one for each bot created during the search.
    botNameCounter = world().random().Range(0, 100);
    knownHostID_ = 0;
    setupWaits_ = 0;
    // A list request of the previous search may still be open. The new generation makes its answer
    // count for nothing, and since such an answer returns before clearing listPending_, the flag
    // is cleared here; otherwise the new search would never ask for a list.
    ++searchGeneration_;
    listPending_ = false;
    // The first look comes after one second, then one each second until a join is requested.
    InvokeRepeating(s.lobbyCheck, 1, 1, [this, kind] { CheckLobby(kind); });
}

// The state is cleared before the channels are left, so events caused by leaving no longer match a
// search and are ignored. It also withdraws a search that was waiting to start again.
void SRVSystem::CancelMatch(Kind kind) {
    SearchState s = StateOf(kind);
    s.searching = false;
    searchClock = 0;
    s.playerCount = 0;
    s.channelID = -1;
    fallbackChannelID = 0;
    s.host = false;
    matchStarting = false;
    channelJoined = false;
    bots.clear();
    ++searchGeneration_;
    VlmManager::LeaveAllChannels();
    CancelInvoke(s.reSearch);
    CancelInvoke(s.lobbyCheck);
    if (kind == Kind::Casual) CancelInvoke(kBotCheck);
    if (s.cancelButton) s.cancelButton->interactable = false;
}

// Gives up the present channel and starts the same search for the same map after a random pause.
void SRVSystem::ReSearchLater(Kind kind) {
    reSearchMap_ = selectedMap;
    // Cancelling comes before scheduling, because CancelMatch also cancels the invoke that is set
    // up below.
    CancelMatch(kind);
    const int delay = world().random().Range(kReSearchMinSeconds, kReSearchMaxSeconds);
    if (kind == Kind::Casual) {
        Invoke("goFindInvoke", delay, [this] { goFindInvoke(); });
    } else {
        Invoke("goFindInvokeMM", delay, [this] { goFindInvokeMM(); });
    }
}

// --- finding a channel ---------------------------------------------------------------------

void SRVSystem::CheckLobby(Kind kind) {
    if (channelJoined) {
        CancelInvoke(StateOf(kind).lobbyCheck);
        return;
    }
    if (listPending_ || !VlmManager::isConnected()) return;
    listPending_ = true;
    // The generation at the time of asking travels with the request, so the answer can be matched
    // to its search.
    const uint64_t search = searchGeneration_;
    VlmManager::GetChannelList([this, kind, search, alive = std::weak_ptr<bool>(alive_)](
                                   const std::vector<VlmNET::ClientChannel::Info>& channels) {
        // The answer may come after this component is gone. The flag is owned by the component and
        // is also set to false in OnDestroy, so both an expired and a false flag keep the callback
        // from using this.
        if (auto live = alive.lock(); live && *live) OnChannelList(kind, search, channels);
    });
}

// Picks the channel to join: the first open one of the right type and map, or else a free id,
// which the join then creates. When the server lists no channels at all, fallbackChannelID is
// used, which a new search sets to 0.
void SRVSystem::OnChannelList(Kind kind, uint64_t search, const std::vector<VlmNET::ClientChannel::Info>& channels) {
    if (search != searchGeneration_) return;  // an earlier search asked
    listPending_ = false;
    if (!searching(kind) || channelJoined) return;
    const char* type = TypeOf(kind);
    const int limit = LimitOf(kind);
    int32_t target = fallbackChannelID;
    if (!channels.empty()) {
        target = -1;
        for (const auto& c : channels) {
            // A channel without data cannot be matched, and a full one would refuse the join.
            if (!c.data || c.players >= c.limit) continue;
            if (c.data->GetHierarchy<std::string>(K::kType, "") != type) continue;
            if (c.data->GetHierarchy<int32_t>(K::kMap, -1) != selectedMap) continue;
            // A missing key reads as started, so a channel whose host has not yet written it is
            // passed over.
            if (c.data->GetHierarchy<int32_t>(K::kStarted, 1) != 0) continue;
            target = c.id;
            break;
        }
        // A channel its creator has not described yet may be the one to join: look again.
        const bool settingUp = std::any_of(channels.begin(), channels.end(), [](const auto& c) {
            // Somebody is inside, but the type has not been written yet.
            return c.players > 0 && (!c.data || !c.data->GetHierarchy(K::kType));
        });
        if (target < 0 && settingUp && setupWaits_ < kSetupWaits) {
            ++setupWaits_;
            // Nothing is joined this time; the check of the next second asks for a fresh list.
            // After three such waits the search goes on and creates a channel, so a channel that
            // is never described cannot hold it up.
            return;
        }
        if (target < 0) {
            // Takes the lowest id not in the list: with channels 0, 1 and 3 present, the target is
            // 2.
            std::set<int32_t> used;
            for (const auto& c : channels) used.insert(c.id);
            target = 0;
            while (target < kLastChannelID && used.contains(target)) ++target;
        }
    }
    // Set before the join is sent, because OnJoinChannel recognises its own channel by this id.
    StateOf(kind).channelID = target;
    // The limit applies only when the join creates the channel.
    VlmManager::JoinChannel(target, "", false, limit, "", true);
    // True from the request on, not from the answer, so that the lobby check does not join a
    // second channel in the meantime.
    channelJoined = true;
}

// Finishes the join. Whether this app became host decides the rest: a host describes the channel
// so that other searches can find it, while a member only marks that someone joined.
void SRVSystem::OnJoinChannel(int32_t channelID, bool success, const std::string& message) {
    Kind kind;
    if (!KindOfChannel(channelID, kind)) return;
    SearchState s = StateOf(kind);
    if (!success) {
        world().log().Info("joining channel {} failed ({}); searching again soon", channelID, message);
        ReSearchLater(kind);
        return;
    }
    // Cancelling by hand becomes possible only once the channel is joined.
    if (s.cancelButton) s.cancelButton->interactable = true;
    for (const char* key : {K::kReady, "kills", "deaths", "otherScore"}) VlmManager::SetPlayerData(key, int32_t{0});
    const VlmNET::Player* host = VlmManager::GetHost(channelID);
    // Remembered so that OnHostChanged can tell a real change from the announcement that belongs
    // to the join.
    knownHostID_ = host ? host->id.load() : 0;
    world().log().Info("{} search: in channel {} as {}", TypeOf(kind), channelID,
                       VlmManager::IsHosting(channelID) ? "its host" : "a member");
    if (VlmManager::IsHosting(channelID)) {
        s.playerCount = 1;
        s.host = true;
        const int32_t map = selectedMap;
        // Other searches match on the type, map and started keys, and SearchFrame does not start a
        // match until the type can be read back.
        VlmManager::SetChannelData(channelID, K::kType, std::string(TypeOf(kind)));
        VlmManager::SetChannelData(channelID, K::kPlayers, int32_t{1});
        VlmManager::SetChannelData(channelID, S::kReadyPlayers, int32_t{0});
        VlmManager::SetChannelData(channelID, K::kBots, int32_t{0});
        VlmManager::SetChannelData(channelID, K::kMap, map);
        VlmManager::SetChannelData(channelID, K::kStarted, int32_t{0});
        VlmManager::SetChannelData(channelID, S::kIlk, int32_t{0});
        if (kind == Kind::Casual) ScheduleBotCheck();
    } else {
        // This tells a later host change that the channel had members besides its creator. The key
        // is written by members, so it must stay out of kHostOnlyChannelKeys.
        VlmManager::SetChannelData(channelID, S::kIlk, int32_t{1});
        s.playerCount = CountPlayers(kind);
    }
    channelJoined = true;
}

// --- members coming and going --------------------------------------------------------------

void SRVSystem::WriteCount(Kind kind) {
    SearchState s = StateOf(kind);
    s.playerCount = CountPlayers(kind);
    if (s.host && ChannelInt(s.channelID, K::kPlayers) != s.playerCount)
        VlmManager::SetChannelData(s.channelID, K::kPlayers, int32_t{s.playerCount});
}

// Recounts on each arrival. A ranked host that finds itself over the limit gives up the channel,
// as there are no bots to take out.
void SRVSystem::OnPlayerJoin(int32_t channelID, VlmNET::Player&) {
    Kind kind;
    if (!KindOfChannel(channelID, kind)) return;
    WriteCount(kind);
    SearchState s = StateOf(kind);
    // The server's limit keeps humans out of a full channel; bots raced by a join are undone
    // by the bot check rather than sending everyone away.
    if (s.host && kind == Kind::Ranked && s.playerCount > rankedLimit) ReSearchLater(kind);
}

void SRVSystem::OnPlayerLeave(int32_t channelID, VlmNET::Player*) {
    Kind kind;
    if (KindOfChannel(channelID, kind)) WriteCount(kind);
}

// Once the host of a channel with other members leaves, those remaining search again instead of
// carrying on under a new host. Changes are ignored before the join has completed, when the known
// id is 0, and after this app has started the match.
void SRVSystem::OnHostChanged(VlmNET::ClientChannel& channel) {
    Kind kind;
    if (!KindOfChannel(channel.id, kind) || knownHostID_ == 0 || matchStarting) return;
    // The join itself announces the host; only a real change counts.
    const int32_t host = channel.host ? channel.host->id.load() : 0;
    if (host == knownHostID_) return;
    knownHostID_ = host;
    if (ChannelInt(channel.id, S::kIlk) == 1) {
        world().log().Info("the host of channel {} left; searching again soon", channel.id);
        ReSearchLater(kind);
    }
}

// From here the search can no longer be cancelled by button. A channel with more players than the
// limit is not played: the search ends, the connection closes and the menu is loaded again.
void SRVSystem::OnLoadLevel(int32_t channelID, const std::string&) {
    Kind kind;
    if (!KindOfChannel(channelID, kind)) return;
    for (engine::UIButton* b : {casualCancelButton, rankedCancelButton})
        if (b) b->interactable = false;
    if (ChannelInt(channelID, K::kPlayers) > LimitOf(kind)) {
        world().log().Warning("channel {} holds more players than a match takes", channelID);
        CancelMatch(kind);
        VlmManager::Disconnect();
        world().scenes().LoadScene(kMenuScene);
    }
}

// --- bot fill (casual host) ----------------------------------------------------------------

void SRVSystem::ScheduleBotCheck() {
    if (IsInvoking(kBotCheck)) return;
    // Keeps the range valid whatever the settings: 1 and 4 give 1, 2 or 3 seconds, while a minimum
    // of 5 with a maximum of 2 becomes 5 to 6 and gives 5.
    const int low = std::max(0, botCheckMinDelay);
    const int delay = world().random().Range(low, std::max(low + 1, botCheckMaxDelay));
    Invoke(kBotCheck, delay, [this] { BotCheck(); });
}

// Moves the channel one bot towards the limit and schedules itself again. With a limit of 8, 5
// humans and 4 bots make 9, so one bot goes; at exactly 8 nothing changes. The chain ends when
// this app is no longer a searching host or the match is starting.
void SRVSystem::BotCheck() {
    if (!casualHost || !casualSearching || matchStarting) return;
    WriteCount(Kind::Casual);
    if (casualPlayerCount > casualLimit && !bots.empty()) {
        RemoveBot();
    } else if (casualPlayerCount < casualLimit) {
        AddBot();
    }
    ScheduleBotCheck();
}

void SRVSystem::AddBot() {
    const int32_t channel = casualChannelID;
    // The count is taken from the channel, and CountPlayers reads the same key, so it is written
    // before WriteCount recounts.
    const int32_t botCount = std::max(0, ChannelInt(channel, K::kBots)) + 1;
    VlmManager::SetChannelData(channel, K::kBots, botCount);
    // The server keeps the humans to the places the bots leave.
    VlmManager::SetPlayerLimit(channel, std::max(1, casualLimit - botCount));
    CreateABot();
    WriteCount(Kind::Casual);
}

// Takes out the newest bot. The list must not be empty, which BotCheck makes sure of before
// calling.
void SRVSystem::RemoveBot() {
    const int32_t channel = casualChannelID;
    bots.pop_back();
    const auto botCount = static_cast<int32_t>(bots.size());
    VlmManager::SetChannelData(channel, K::kBots, botCount);
    VlmManager::SetPlayerLimit(channel, std::max(1, casualLimit - botCount));
    WriteRoster();
    WriteCount(Kind::Casual);
}

// Adds a bot to the list and publishes the roster, but leaves the bot count and the player limit
// to AddBot.
void SRVSystem::CreateABot() {
    if (casualChannelID < 0 || !VlmManager::IsInChannel(casualChannelID)) return;
    std::vector<std::string> earlier;
    // The names already in use go into the draw along with the counter.
    for (const Bot& b : bots) earlier.push_back(b.name);
    Bot bot;
    bot.name = DrawBotName(botNameList, earlier, botNameCounter, world().random());
    ++botNameCounter;
    // The upper bound is excluded, so the result is a valid index into the character list; without
    // a list it is 0.
    bot.character = characterCount > 0 ? world().random().Range(0, characterCount) : 0;
    bots.push_back(std::move(bot));
    WriteRoster();
}

// Three parallel lists, in which one position describes one bot. They are rewritten as a whole
// after each change, so they must be built from the same pass over bots.
void SRVSystem::WriteRoster() {
    std::vector<std::string> names;
    std::vector<VlmNET::Vector3> scores;
    std::vector<int32_t> characters;
    for (const Bot& b : bots) {
        names.push_back(b.name);
        scores.push_back(b.score);
        characters.push_back(b.character);
    }
    VlmManager::SetChannelData(casualChannelID, K::kBotNames, names);
    VlmManager::SetChannelData(casualChannelID, K::kBotScores, scores);
    VlmManager::SetChannelData(casualChannelID, K::kBotCharacters, characters);
}

// --- each frame ----------------------------------------------------------------------------

void SRVSystem::SetText(const char* name, const std::string& text) {
    if (engine::Entity* e = world().Find(name))
        if (auto* t = e->GetComponent<engine::UIText>()) t->text = text;
}

// At most one kind is searching, since FindMatch cancels the other.
void SRVSystem::Update() {
    if (casualSearching) {
        SearchFrame(Kind::Casual);
    } else if (rankedSearching) {
        SearchFrame(Kind::Ranked);
    }
}

// Refreshes the clock and the player count on screen for everyone, then, on the host alone, starts
// the match once the channel is full.
void SRVSystem::SearchFrame(Kind kind) {
    SearchState s = StateOf(kind);
    searchClock += static_cast<float>(world().time().deltaTime());
    const int seconds = static_cast<int>(searchClock);
    // Minutes and seconds: 75 seconds become 1 and 15.
    SetText(s.clockText, std::to_string(seconds / 60) + ":" + std::to_string(seconds % 60));
    const int limit = LimitOf(kind);
    // Shows the number the host published rather than this app's own count, so members see the
    // same figure.
    const int shown = s.channelID >= 0 ? ChannelInt(s.channelID, K::kPlayers) : 0;
    SetText(s.playersText, "Players " + std::to_string(shown) + "/" + std::to_string(limit));

    // Until the type written in OnJoinChannel reads back, the channel is not ready to be started.
    if (!s.host || matchStarting || ChannelText(s.channelID, K::kType) != TypeOf(kind)) return;
    s.playerCount = CountPlayers(kind);
    // Over the limit: the bot check takes a bot out first.
    if (s.playerCount < limit || (s.playerCount > limit && !bots.empty())) return;
    // Nobody else gets in: the channel holds exactly its humans from here on.
    const int humans = static_cast<int>(VlmManager::GetPlayers(s.channelID).size()) + 1;
    VlmManager::SetPlayerLimit(s.channelID, humans);
    VlmManager::LoadLevel(s.channelID, kLoadingScene);
    // This method runs every frame, so without the flag the level would be loaded again on the
    // next one. It also stops the bot check and makes later host changes count for nothing.
    matchStarting = true;
    world().log().Info("{} search: channel {} is full ({} humans); the match starts", TypeOf(kind), s.channelID, humans);
    CancelInvoke(kBotCheck);
}

}  // namespace VlmTorvan
