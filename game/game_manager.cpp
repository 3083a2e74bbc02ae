/*
 * Runs a match on each app, from joining the channel to returning to the menu. Update waits for
 * the join, calls BeginMatch once and then MatchUpdate every frame, which works through countdown,
 * timed play and ranking. The host picks the start times and the ranking and publishes them; the
 * other apps take them from channel data or remote calls into the same fields, and MatchUpdate
 * acts on those fields alike everywhere. Configure has to come first, since BeginMatch sets its
 * timers from the copied settings. Score rows are found by player name.
 */
#include "game/game_manager.h"

#include <algorithm>
#include <cmath>

#include "engine/entity.h"
#include "engine/random.h"
#include "engine/world.h"
#include "game/game_context.h"
#include "game/game_manager_net.h"
#include "game/player_controller.h"
#include "net/client/client_channel.h"
#include "net/objects/engine_values.h"
#include "net/objects/vlm_manager.h"

namespace VlmTorvan {

using VlmNET::VlmManager;
namespace K = MatchKeys;

namespace {

// AddScore writes and RestoreStats reads these by index, so the order must suit both.
constexpr const char* kStatFields[] = {"kills", "deaths", "otherScore"};

int ChannelInt(const char* key, int fallback = 0) {
    return VlmManager::GetChannelData<int32_t>(VlmManager::channelID(), key, fallback);
}

}  // namespace

void GameManager::Awake() {
    world().Service<GameContext>().gameManager = this;
    // Match times go through this function by way of Now(), so replacing it changes the clock of
    // the whole match.
    sharedClock = [] { return VlmManager::time(); };
}

void GameManager::OnDestroy() {
    // The handlers capture `this`, so they must be gone before the manager is.
    Unsubscribe();
    GameContext& context = world().Service<GameContext>();
    // Cleared only if it still points here, so a manager registered later keeps its place.
    if (context.gameManager == this) context.gameManager = nullptr;
}

void GameManager::Configure(const Content& c, const GameMap& m) {
    // Addresses are kept, not copies: the catalogue and the map must outlive their use here.
    content = &c;
    map = &m;
    respawnDelay = c.match.respawnDelay;
    spawnProtection = c.match.spawnProtection;
    startCountdown = c.match.startCountdown;
    // The map's own duration, if it has one, goes before the match setting.
    matchDuration = m.matchDuration.value_or(c.match.matchDuration);
    showDamagePopups = c.match.showDamagePopups;
    killStreakWindow = c.match.killStreakWindow;
    allowSelfDamage = c.match.allowSelfDamage;
    // Never below 10 rows: a setting of 4 gives 10, 16 stays 16.
    playerStatsSize = static_cast<size_t>(std::max(c.match.playerStatsSize, 10));
    useDeadZone = m.useDeadZone;
    deadZoneY = m.deadZoneY;
    remainingTime = matchDuration;
}

double GameManager::Now() const { return sharedClock ? sharedClock() : 0; }

// Falls below 0 once the start has passed.
float GameManager::countdown() const { return static_cast<float>(startsAt - Now()); }

bool GameManager::InsidePlayArea(engine::Vec2 p) const {
    // Without a map there is no border; with one, the edges count as inside.
    if (!map) return true;
    return std::abs(p.x - map->center.x) <= map->halfSize.x &&
           std::abs(p.y - map->center.y) <= map->halfSize.y;
}

// --- the start -----------------------------------------------------------------------------

void GameManager::BeginMatch() {
    GameContext& context = world().Service<GameContext>();
    context.isDraw = false;
    matchStarted = false;
    gameOver = false;
    elapsedTime = 0;
    remainingTime = matchDuration;
    // Local time, used only for the ready timeout; the start and the end of the match go by the
    // shared clock.
    matchBegan_ = world().time().time();
    world().application().SetTargetFrameRate(60);
    localPlayerID = VlmManager::playerID();
    hostID = VlmManager::hostID();
    localPlayerName = VlmManager::playerName();
    hasBots = ChannelInt(K::kBots) > 0;
    // Before KnowFighters, which makes the bots' rows from these arrays.
    if (hasBots) ReadRoster();
    KnowFighters();
    // After localPlayerName is set, because OnPlayerLeave compares against it.
    Subscribe();
    Ready();
    // Every app polls, but only the one hosting at that moment acts, so the check goes on if the
    // host changes.
    InvokeRepeating("CheckIfAllPlayersReady", 1, 0.5, [this] { CheckIfAllPlayersReady(); });
    InvokeRepeating("CheckPlayersLeft", 2, 0.5, [this] { CheckPlayersLeft(); });
    InvokeRepeating("ForceUpdatePlayerControllerList", startCountdown, 5,
                    [this] { ForceUpdatePlayerControllerList(); });
    // With a countdown of 5 this runs at 4 seconds, as does the host's character count below;
    // ToplamOyuncuSay compares that count at 6, which leaves it time to arrive.
    Invoke("ReadyStatsUpdated", std::max(0, startCountdown - 1), [this] { ReadyStatsUpdated(); });
    if (VlmManager::isHosting())
        Invoke("ToplamOyuncuSayHost", std::max(0, startCountdown - 1), [this] { ToplamOyuncuSayHost(); });
    Invoke("ToplamOyuncuSay", startCountdown + 1, [this] { ToplamOyuncuSay(); });
}

void GameManager::ReadRoster() {
    const int32_t channel = VlmManager::channelID();
    botNameArray = VlmManager::GetChannelData<std::vector<std::string>>(channel, K::kBotNames, {});
    botScoreArray = VlmManager::GetChannelData<std::vector<VlmNET::Vector3>>(channel, K::kBotScores, {});
    botCharacterArray = VlmManager::GetChannelData<std::vector<int32_t>>(channel, K::kBotCharacters, {});
}

void GameManager::KnowFighters() {
    // Every app lists the fighters in the same order: players by id, then bots by index.
    std::vector<std::pair<int32_t, std::string>> players{{VlmManager::playerID(), VlmManager::playerName()}};
    for (const auto& player : VlmManager::players())
        if (player && player->id != VlmManager::playerID()) players.emplace_back(player->id.load(), player->name);
    // Pairs sort by id first, and the name only settles equal ids.
    std::sort(players.begin(), players.end());
    // Only the local player's character is known here; the others get 0 until ReadyStatsUpdated
    // copies it from their characters.
    for (const auto& [id, name] : players) StatsOf(name, name == localPlayerName && profile ? profile->character : 0);
    // The two arrays may differ in length, so only indexes present in both are used.
    const size_t bots = std::min(botNameArray.size(), botCharacterArray.size());
    for (size_t i = 0; i < bots && hasBots; ++i) StatsOf(botNameArray[i], botCharacterArray[i], true);
}

int GameManager::PlayerLimit() const {
    // A channel without a type counts as casual. Without a catalogue the limit is 8, even for a
    // ranked match.
    const std::string type = VlmManager::GetChannelData<std::string>(VlmManager::channelID(), K::kType, K::kCasual);
    return type == K::kRanked && content ? content->match.rankedPlayerLimit
           : content                     ? content->match.casualPlayerLimit
                                         : 8;
}

void GameManager::Ready() {
    if (VlmManager::isHosting()) {
        // With a limit of 8 and three humans present, the player limit set below is 3.
        VlmManager::SetChannelData(K::kStarted, 1);
        // Never above the humans present: the search's start closed the channel to them.
        VlmManager::SetPlayerLimit(std::min(PlayerLimit(), GetReaLPlayerNumber()));
    }
    // The flag the host polls in CheckIfAllPlayersReady.
    VlmManager::SetPlayerData(K::kReady, 1);
    const bool ranked =
        VlmManager::GetChannelData<std::string>(VlmManager::channelID(), K::kType, K::kCasual) == K::kRanked;
    if (ranked && onRankedStake) onRankedStake();
    Spawn();
    // Only the host makes the bots, so each appears once and not once per app.
    if (VlmManager::isHosting() && hasBots) {
        // The roster's arrays are written one by one: never read past the shortest.
        const size_t bots = std::min({static_cast<size_t>(std::max(ChannelInt(K::kBots), 0)),
                                      botNameArray.size(), botCharacterArray.size()});
        // A count of 5 with five names but four characters makes four bots.
        for (size_t i = 0; i < bots; ++i) SpawnBot(static_cast<int>(i));
    }
}

void GameManager::CheckIfAllPlayersReady() {
    // Also stops the poll on the other apps, where the host's message has set countdownRunning.
    if (countdownRunning || gameOver) {
        CancelInvoke("CheckIfAllPlayersReady");
        return;
    }
    if (!VlmManager::isHosting()) return;
    bool allReady = VlmManager::GetPlayerData(K::kReady) != nullptr;
    // A player without the flag reads as 0, not ready.
    for (const auto& player : VlmManager::players())
        if (player && player->Get<int32_t>(K::kReady, 0) == 0) allReady = false;
    // One player who never gets ready can hold up the start only until readyTimeout.
    const bool timedOut = world().time().time() - matchBegan_ >= readyTimeout;
    if (allReady || timedOut) {
        if (!allReady) world().log().Info("the ready wait timed out; the ready players start");
        StartGamePrepare();
    }
}

void GameManager::StartGamePrepare() {
    // A moment on the shared clock, not a length: at 100 with a countdown of 5 all apps aim at
    // 105, however late the message reaches them.
    startsAt = Now() + startCountdown;
    VlmManager::SetChannelData(K::kGameStartsIn, startsAt);
    countdownRunning = true;
    // Sent as a call besides the channel data; either one is enough to start the countdown on the
    // other apps.
    if (GameManagerNet* n = net.Get()) n->SendGameStart(startsAt);
}

void GameManager::StartGameTimer() {
    const double now = Now();
    // A clock still at 0 has no usable time yet, and a start time of 0 would end the match at
    // once. The flag lets MatchUpdate try again next frame.
    if (now < 0.0001) {
        retryStartTimer = true;
        return;
    }
    retryStartTimer = false;
    VlmManager::SetChannelData(K::kGameStartTime, now);
    startTime = now;
    // Tells "not received yet" from a start time of 0, which has a meaning of its own.
    startTimeKnown_ = true;
    if (GameManagerNet* n = net.Get()) n->SendStartTime(now);
}

// --- each frame ----------------------------------------------------------------------------

void GameManager::Update() {
    if (!isMatch()) {
        // Outside a network match, time is summed from the frames and no host is involved.
        if (matchStarted && !gameOver) elapsedTime += world().time().deltaTime();
        return;
    }
    // Nothing of the match may be sent while the level still loads.
    if (!begun_) {
        if (VlmManager::isJoiningChannel()) return;
        // Set before the call, so BeginMatch runs once per manager.
        begun_ = true;
        BeginMatch();
    }
    MatchUpdate();
}

void GameManager::MatchUpdate() {
    // Read each frame, as the host may change during the match.
    hostID = VlmManager::hostID();
    const double now = Now();
    // After the end only the remaining time is held at 0; respawns, timing and the connection
    // check stop.
    if (gameOver) {
        remainingTime = 0;
        return;
    }
    // Only the host sets startAnnounced. The others pass here each frame until the match has
    // started, so one that becomes host meanwhile can still announce it.
    if (countdownRunning && now >= startsAt && !matchStarted && !startAnnounced) {
        if (VlmManager::isHosting()) {
            startAnnounced = true;
            VlmManager::SetChannelData(K::kCountdownOver, true);
            StartGameTimer();
        }
        CancelInvoke("CheckIfAllPlayersReady");
    }
    // The host, too, starts by reading the channel flag, so all apps follow one signal. A ranking
    // already received keeps the match from starting again.
    if (!matchStarted && rankings.empty())
        matchStarted = VlmManager::GetChannelData<bool>(VlmManager::channelID(), K::kCountdownOver, false);
    if (retryStartTimer) StartGameTimer();
    if (respawnPending) {
        // The due time is fixed once, on the first pending frame; without the flag it would move
        // ahead with `now` and never arrive. At 50 with a delay of 3 the respawn is at 53.
        if (!respawnCounting_) {
            respawnCounting_ = true;
            respawnAt = now + respawnDelay;
        }
        respawnRemaining = static_cast<float>(respawnAt - now);
        if (respawnRemaining <= 0) {
            // Cleared for good here, since CheckPlayerCreateBug gives up while a respawn is
            // pending.
            respawnPending = respawnCounting_ = false;
            respawnRemaining = 0;
            Spawn();
        }
    }
    // A start time of 0 ends the match: the elapsed time is the whole match, whatever the
    // server's clock shows (a young server's clock is far below a match length).
    elapsedTime = !matchStarted || !startTimeKnown_ ? 0 : startTime == 0 ? matchDuration : std::max(0.0, now - startTime);
    // With a start at 100 and the clock at 160, the elapsed time passed in is 60.
    remainingTime = RemainingTime(matchDuration, elapsedTime);
    // On the host this can fill `rankings`, and the block below then ends the match in the same
    // frame.
    EndMatchIfDue();
    // A ranking is the sign of the end on every app, whether made here or received from the host.
    if (!rankings.empty() && !gameOver) {
        gameOver = true;
        remainingTime = 0;
        if (!quitScheduled_) {
            quitScheduled_ = true;
            Invoke("CheckGameOverQuitMenu", gameOverQuitDelay, [this] { CheckGameOverQuitMenu(); });
        }
    }
    if (matchStarted && !gameOver) {
        const int ping = VlmManager::ping();
        if (onLagIndicator) onLagIndicator(ping >= 500);
        // Both must hold: a ping of 0 on a live connection does not end the match.
        if (ping <= 0 && !VlmManager::isConnected()) QuitMatch();
    }
}

void GameManager::EndMatchIfDue() {
    // Only the host ranks, so all apps show one result even if their own rows differ. Without a
    // known start time the elapsed time means nothing.
    if (!VlmManager::isHosting() || !matchStarted || gameOver || !startTimeKnown_) return;
    // Due one second early: a match of 180 seconds is ranked once 179 have passed.
    if (elapsedTime + 1 < matchDuration) return;
    const Ranking ranking = SortPlayersByScore();
    world().Service<GameContext>().isDraw = ranking.isDraw;
    VlmManager::SetChannelData(K::kRankings, ranking.names);
    VlmManager::SetChannelData(K::kDraw, ranking.isDraw);
    // Set locally as well, so the host's own end does not wait for the message to come back.
    rankings = ranking.names;
    if (GameManagerNet* n = net.Get()) n->SendRankingDraw(ranking.names, ranking.isDraw);
}

Ranking GameManager::SortPlayersByScore() const {
    // The channel's player count limits the ranking in a match; if it is 0 or missing, all rows
    // count.
    const int chPlayer = isMatch() ? ChannelInt(K::kPlayers) : 0;
    const size_t count = chPlayer > 0 ? static_cast<size_t>(chPlayer) : playerStats.size();
    return RankPlayers(playerStats, count);
}

// --- spawning ------------------------------------------------------------------------------

void GameManager::Spawn() {
    if (!map || map->spawnPoints.empty()) return;
    const auto& points = map->spawnPoints;
    // Range must leave out its upper end here, as the result is used as an index.
    const engine::Vec2 at = points[static_cast<size_t>(world().random().Range(0, static_cast<int>(points.size())))];
    // A character is made only while there is no local one and the profile's name is the one used
    // on the network. Otherwise the check below looks again after spawnProtection seconds.
    if (profile && profile->userName == VlmManager::playerName() && !localPlayer) {
        VlmManager::Instantiate(VlmManager::channelID(), kCreateCharacterCall, playerTemplatePath, false,
                                {VlmNET::ToWire(engine::Vec3{at.x, at.y, 0}),
                                 VlmNET::ToWire(engine::Quat::Identity()), profile->character,
                                 profile->userName, profile->charKnife, profile->charCape,
                                 profile->charHelmet});
        return;
    }
    Invoke("CheckPlayerCreateBug", spawnProtection, [this] { CheckPlayerCreateBug(); });
}

void GameManager::CheckPlayerCreateBug() {
    // Nothing to repair if the character is alive, the match is over or a respawn will make one
    // anyway.
    if ((localPlayer && !localPlayer->isDead) || gameOver || respawnPending) return;
    ++spawnAttempts;
    // The first and second attempts try Spawn again; the third gives up and leaves. A lost
    // connection or a missing profile leaves at once.
    if (VlmManager::isConnected() && profile && spawnAttempts % 3 != 0) {
        Spawn();
    } else {
        world().log().Warning("the local character could not be made; back to the menu");
        QuitMatch();
    }
}

void GameManager::SpawnBot(int index) {
    if (!map || map->spawnPoints.empty() || index < 0 || static_cast<size_t>(index) >= botNameArray.size() ||
        static_cast<size_t>(index) >= botCharacterArray.size())
        return;
    const auto& points = map->spawnPoints;
    const engine::Vec2 at = points[static_cast<size_t>(world().random().Range(0, static_cast<int>(points.size())))];
    // KnowFighters has usually made this row already; StatsOf then just finds it and adds no
    // second one.
    StatsOf(botNameArray[index], botCharacterArray[index], true);
    VlmManager::Instantiate(VlmManager::channelID(), kCreateBotCall, playerTemplatePath, false,
                            {VlmNET::ToWire(engine::Vec3{at.x, at.y, 0}), VlmNET::ToWire(engine::Quat::Identity()),
                             index, botNameArray[index], botCharacterArray[index]});
}

// --- periodic checks -----------------------------------------------------------------------

int GameManager::GetReaLPlayerNumber() {
    selfCounted = true;
    // The local player is skipped in the loop and added at the end, so the result is at least 1
    // whether or not players() lists him.
    int others = 0;
    for (const auto& player : VlmManager::players())
        if (player && player->id != VlmManager::playerID()) ++others;
    return others + 1;
}

void GameManager::CheckPlayersLeft() {
    if (gameOver || leaving_) return;
    // A lone human goes on playing if the channel has bots.
    if (GetReaLPlayerNumber() > 1 || ChannelInt(K::kBots) > 0) return;
    if (!VlmManager::isHosting()) return;  // only the host's clock counts
    // A start time of 0 is the signal to end: MatchUpdate then takes the whole duration as
    // elapsed, and the usual ranking follows.
    VlmManager::SetChannelData(K::kGameStartTime, 0.0);
    if (GameManagerNet* n = net.Get()) n->SendStartTime(0);
}

void GameManager::ReadyStatsUpdated() {
    for (PlayerController* pc : world().FindObjectsOfType<PlayerController>()) {
        if (!pc->spawned) continue;
        PlayersStatitics* row = StatsOf(pc->playerName, pc->character, pc->isBot);
        if (!row) continue;
        // The higher count wins, so a character that lags behind cannot lower a row: 3 kills
        // against 2 stays 3.
        row->kills = std::max(row->kills, pc->kills);
        row->deaths = std::max(row->deaths, pc->deaths);
        row->otherScore = std::max(row->otherScore, pc->otherScore);
        row->character = pc->character;
    }
}

void GameManager::ForceUpdatePlayerControllerList() {
    std::vector<PlayerController*> found = world().FindObjectsOfType<PlayerController>();
    // Leaves out characters that are not spawned yet or are being destroyed, so lookups by name do
    // not return them.
    std::erase_if(found, [](PlayerController* pc) { return !pc->spawned || pc->isDestroyed(); });
    if (!found.empty()) playerControllers = std::move(found);
}

void GameManager::ToplamOyuncuSayHost() {
    // Counts bots as well as players. The cast matters because ChannelInt reads the value back as
    // int32_t.
    VlmManager::SetChannelData(K::kCharacterCount, static_cast<int32_t>(world().FindObjectsOfType<PlayerController>().size()));
}

void GameManager::ToplamOyuncuSay() {
    // A count that was never written reads as 0 and passes.
    if (ChannelInt(K::kCharacterCount) <= PlayerLimit()) return;
    world().log().Warning("more characters than the match allows; back to the menu");
    // Set before leaving: CheckPlayersLeft and QuitMatch do nothing while it is set, so events
    // raised on the way out start no second exit.
    leaving_ = true;
    VlmManager::LeaveAllChannels();
    VlmManager::Disconnect();
    LoadMenu({});
}

// --- leaving -------------------------------------------------------------------------------

void GameManager::QuitMatch() {
    if (leaving_) return;
    // In a channel, the menu waits for the leave event; otherwise no such event will come and it
    // is loaded directly.
    if (VlmManager::isConnected() && VlmManager::isInChannel()) {
        leaving_ = true;
        VlmManager::LeaveAllChannels();  // OnLeaveChannel finishes
        return;
    }
    LoadMenu({});
}

void GameManager::LoadMenu(std::string message) {
    GameContext& context = world().Service<GameContext>();
    // Stored before the load starts, because the menu shows what the carrier holds.
    context.dataCarrier.message = std::move(message);
    context.LoadThroughCarrier();
}

void GameManager::OnLeaveChannel() {
    // The platform session stays: a match ending is no logout.
    leaving_ = true;
    LoadMenu({});
}

void GameManager::OnDisconnected() {
    leaving_ = true;
    LoadMenu(kDisconnectedMessage);
}

void GameManager::OnPlayerLeave(const std::string& playerName) {
    // A player who left is out of the boards and the final ranking ("chPlayer" counts him no
    // more, so his row would push the last fighter out instead).
    if (!playerName.empty() && playerName != localPlayerName && !gameOver) {
        // Remembered so that StatsOf does not make a new row when a late score for this player
        // arrives.
        departed_.insert(playerName);
        std::erase_if(playerStats, [&](const PlayersStatitics& row) { return row.PlayerName == playerName; });
    }
    if (onMessage) onMessage(playerName + " left the match");
    if (onBoardsChanged) onBoardsChanged();
    // Asks every app to refresh its board through the local character, as the rows have changed.
    if (localPlayer)
        Deliver(*localPlayer, CharacterTransport::Target::All, false,
                {"UpdateScoreInBoard", {}, [](PlayerController& c, int32_t s) { c.OnUpdateScoreInBoard(s); }});
    // Checked at once instead of at the next half-second poll, since this may have left one player
    // alone.
    CheckPlayersLeft();
}

void GameManager::DoEmote(int emote) {
    // The dead send no emotes.
    if (!localPlayer || localPlayer->isDead) return;
    localPlayer->SendEmote(emote);
}

void GameManager::Subscribe() {
    // Each event source may be null and is then skipped, leaving its token unset.
    if (auto* e = VlmManager::onSetChannelData())
        dataToken_ = e->Add([this](VlmNET::ClientChannel& channel, const std::string& key, VlmNET::DataNode* node) {
            // The event covers other channels too; only the current one concerns the match.
            if (channel.id == VlmManager::channelID()) OnSetChannelData(key, node);
        });
    if (auto* e = VlmManager::onDisconnect()) disconnectToken_ = e->Add([this] { OnDisconnected(); });
    if (auto* e = VlmManager::onLeaveChannel()) leaveToken_ = e->Add([this](int32_t) { OnLeaveChannel(); });
    if (auto* e = VlmManager::onPlayerLeave())
        playerLeaveToken_ = e->Add([this](int32_t, VlmNET::Player* p) { OnPlayerLeave(p ? p->name : std::string()); });
}

void GameManager::Unsubscribe() {
    // Only tokens that were really taken are removed, so this also works if BeginMatch never ran.
    if (auto* e = VlmManager::onSetChannelData(); e && dataToken_) e->Remove(dataToken_);
    if (auto* e = VlmManager::onDisconnect(); e && disconnectToken_) e->Remove(disconnectToken_);
    if (auto* e = VlmManager::onLeaveChannel(); e && leaveToken_) e->Remove(leaveToken_);
    if (auto* e = VlmManager::onPlayerLeave(); e && playerLeaveToken_) e->Remove(playerLeaveToken_);
    // Reset so that a second call removes nothing twice.
    dataToken_ = disconnectToken_ = leaveToken_ = playerLeaveToken_ = {};
}

// --- remote calls --------------------------------------------------------------------------

bool GameManager::FromHost(int32_t sender, std::string_view call) {
    // Asks for the host now instead of using the hostID field, which is only as fresh as the last
    // frame.
    if (sender == VlmManager::hostID()) return true;
    // FirstRejection decides only about the log line; the call is refused either way.
    if (FirstRejection(sender))
        world().log().Warning("{} from player {}, who is not the host, ignored", call, sender);
    return false;
}

void GameManager::OnGameStartTFC(int32_t sender, double value) {
    // A NaN would make `now >= startsAt` false forever, and the countdown would never end.
    if (!FromHost(sender, "GameStartTFC") || !std::isfinite(value)) return;
    startsAt = value;
    countdownRunning = true;
}

void GameManager::OnStartTimeTFC(int32_t sender, double value) {
    // 0 is let through on purpose, as it ends the match; negative times are refused.
    if (!FromHost(sender, "StartTimeTFC") || !std::isfinite(value) || value < 0) return;
    startTime = value;
    startTimeKnown_ = true;
}

void GameManager::OnRankingDrawTFC(int32_t sender, const std::vector<std::string>& names, bool draw) {
    if (!FromHost(sender, "RankingDrawTFC")) return;
    // Enough to end the match here: the next MatchUpdate sees a ranking and sets gameOver.
    rankings = names;
    world().Service<GameContext>().isDraw = draw;
}

void GameManager::OnSomeoneDied(int32_t sender, const std::string& victim, const std::string& killer) {
    const CharacterOwner* owner = OwnerOfName(victim);
    // Only a sender who may speak for the victim can report the death; a name without a known
    // owner is dropped.
    if (!owner || !MaySpeakFor(sender, *owner)) {
        if (FirstRejection(sender)) world().log().Warning("SomeoneDied from player {} ignored", sender);
        return;
    }
    if (onKillFeed) onKillFeed(victim, killer);
}

void GameManager::SendSomeoneDied(const std::string& victim, const std::string& killer) {
    // With a net component the feed line comes back through OnSomeoneDied; without one it is shown
    // directly.
    if (GameManagerNet* n = net.Get()) {
        n->SendSomeoneDied(victim, killer);
    } else if (onKillFeed) {
        onKillFeed(victim, killer);
    }
}

void GameManager::OnSetChannelData(const std::string& key, const VlmNET::DataNode* node) {
    if (!node) return;
    // The host's own writes come back too; non-hosts take the start from them.
    if (key == K::kGameStartsIn && !VlmManager::isHosting()) {
        // The fallback of 0 fails the test below, so an unreadable value starts no countdown.
        const double value = node->Get<double>(0);
        if (std::isfinite(value) && value > 0) {
            startsAt = value;
            countdownRunning = true;
        }
    } else if (key == K::kGameStartTime && !VlmManager::isHosting()) {
        // Here the fallback is -1, because 0 is a valid value that ends the match.
        const double value = node->Get<double>(-1);
        if (std::isfinite(value) && value >= 0) {
            startTime = value;
            startTimeKnown_ = true;
        }
    }
}

// --- statistics ----------------------------------------------------------------------------

PlayersStatitics* GameManager::StatsOf(const std::string& name, int character, bool isBot) {
    // An existing row is returned as it is, and the character and bot arguments are ignored. The
    // pointer holds only until playerStats next grows or shrinks.
    for (PlayersStatitics& row : playerStats)
        if (row.PlayerName == name) return &row;
    // Null for an empty name, a full table or a player who left, so callers must test the result.
    if (name.empty() || playerStats.size() >= playerStatsSize || departed_.contains(name)) return nullptr;
    playerStats.push_back({.character = character, .PlayerName = name, .isBot = isBot});
    return &playerStats.back();
}

// Unlike StatsOf, never adds a row.
const PlayersStatitics* GameManager::FindStats(std::string_view name) const {
    for (const PlayersStatitics& row : playerStats)
        if (row.PlayerName == name) return &row;
    return nullptr;
}

void GameManager::AddScore(const std::string& name, bool addKill, bool addDeath, int bonus) {
    PlayersStatitics* row = StatsOf(name);
    if (!row) return;
    if (addKill) ++row->kills;
    if (addDeath) ++row->deaths;
    // A negative bonus is ignored, so this total cannot fall.
    if (bonus > 0) row->otherScore += bonus;
    // The character carries a copy of the totals, kept equal to the row when it is in the list.
    if (PlayerController* pc = GetPlayerControllerOfPlayer(name)) {
        pc->kills = row->kills;
        pc->deaths = row->deaths;
        pc->otherScore = row->otherScore;
    }
    // One writer keeps the totals whole: the host, whose copy hears every call.
    if (isMatch() && VlmManager::isHosting()) {
        // Totals are written, not increments, so the latest write is right by itself; RestoreStats
        // reads the same keys.
        VlmManager::SetChannelData(StatsKey(name, kStatFields[0]), row->kills);
        VlmManager::SetChannelData(StatsKey(name, kStatFields[1]), row->deaths);
        VlmManager::SetChannelData(StatsKey(name, kStatFields[2]), row->otherScore);
    }
    if (onBoardsChanged) onBoardsChanged();
}

void GameManager::RestoreStats(PlayerController& pc) const {
    const int32_t channel = VlmManager::channelID();
    // A key never written gives 0, which replaces what the character had.
    pc.kills = VlmManager::GetChannelData<int32_t>(channel, StatsKey(pc.playerName, kStatFields[0]), 0);
    pc.deaths = VlmManager::GetChannelData<int32_t>(channel, StatsKey(pc.playerName, kStatFields[1]), 0);
    pc.otherScore = VlmManager::GetChannelData<int32_t>(channel, StatsKey(pc.playerName, kStatFields[2]), 0);
}

std::map<std::string, ScoreLine> GameManager::scores() const {
    // A copy ordered by name, which later score changes do not touch.
    std::map<std::string, ScoreLine> lines;
    for (const PlayersStatitics& row : playerStats) lines[row.PlayerName] = {row.kills, row.deaths, row.otherScore};
    return lines;
}

// --- characters ----------------------------------------------------------------------------

PlayerController* GameManager::GetPlayerControllerOfPlayer(std::string_view name) const {
    for (PlayerController* pc : playerControllers) {
        if (pc->playerName == name) return pc;
    }
    return nullptr;
}

const CharacterOwner* GameManager::OwnerOfName(std::string_view name) const {
    auto it = owners_.find(name);
    return it == owners_.end() ? nullptr : &it->second;
}

void GameManager::PlaySound(std::string_view sound) {
    // An empty name or a missing sink means silence, not an error.
    if (!sound.empty() && soundSink) soundSink(sound);
}

void GameManager::PlayRandom(const std::vector<std::string>& sounds) {
    // Needed before the draw: an empty list has no valid index.
    if (sounds.empty()) return;
    PlaySound(sounds[world().random().Range(0, static_cast<int>(sounds.size()))]);
}

void GameManager::Deliver(PlayerController& character, CharacterTransport::Target target,
                          bool quick, const CharacterCall& call) {
    if (transport) {
        transport->Deliver(character, target, quick, call);
        return;
    }
    using T = CharacterTransport::Target;
    // Without a transport there is only this app, so calls meant for all run here with the local
    // player as sender. Other targets run nothing, and `quick` has no effect.
    if (target == T::All || target == T::AllSaved) call.run(character, localPlayerID);
}

}  // namespace VlmTorvan
