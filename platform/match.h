#pragma once
// Turn-based matches ("match.php"): participants, a number of rounds and a score per round.
// The participants of a match and its creator may change it; a match of a tournament is
// visible to everyone. Main thread only; every operation raises
// ExceptionVelmoraNotInitialized before the handshake has finished.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/record_list.h"
#include "platform/search_filter.h"
#include "platform/protocol/velmora_time.h"

namespace Velmora {

struct MatchRound {
    std::int64_t id = 0;
    std::int64_t idMatchAccount = 0;
    double score = 0;
    std::optional<Ticks> dateScore;
    bool hasScore() const { return dateScore.has_value(); }
    void FromHashtable(const nlohmann::json& record);
};

// A participant of a match: one account with its score and its rounds.
struct MatchAccount {
    std::int64_t id = 0;
    std::int64_t idMatch = 0;
    std::int64_t idAccount = 0;
    nlohmann::json customData = nlohmann::json::object();
    double score = 0;
    std::optional<Ticks> dateScore;
    std::shared_ptr<Profile> user;
    std::vector<MatchRound> _rounds;

    void FromHashtable(const nlohmann::json& record);
    // The participant as the "Users" array of a save carries it.
    nlohmann::json ToJson() const;
    int scoredRounds() const;
};

class Match : public std::enable_shared_from_this<Match> {
  public:
    virtual ~Match() = default;

    // Every key is optional; reading also rebuilds the rounds.
    virtual void FromHashtable(const nlohmann::json& record);

    // The local user's matches; `activeOnly` leaves out finished and expired ones.
    template <class T = Match>
    static void Load(VelmoraManager& manager, bool activeOnly, std::int64_t idTournament,
                     const std::string& title, std::function<void(RecordList<T>)> done) {
        PostForRecords<Match, T>(manager, "match.php",
                                 ListForm(manager, activeOnly, idTournament, title), std::move(done));
    }
    template <class T = Match>
    static void Load(VelmoraManager& manager, std::int64_t id, RecordCallback<T> done) {
        PostForSingle<Match, T>(manager, "match.php", IdForm(manager, "match_load", id),
                                std::move(done));
    }
    // A new match of one round against a random player (a friend when `friendsOnly`) whose
    // custom data passes the filters.
    template <class T = Match>
    static void QuickMatch(VelmoraManager& manager, bool friendsOnly,
                           const std::vector<SearchCustomData>& filters, RecordCallback<T> done) {
        PostForSingle<Match, T>(manager, "match.php", QuickForm(manager, friendsOnly, filters),
                                [done = std::move(done)](bool ok, std::shared_ptr<T> match,
                                                         const std::string& text) {
                                    if (match) match->_quickMatch = true;
                                    if (done) done(ok, std::move(match), text);
                                });
    }

    // Creates (id 0) or saves the match; at least 2 users. On success the match is refreshed.
    void Save(VelmoraManager& manager, ResultCallback done);
    // The local user's score of its next round; on success the match is refreshed.
    void Score(VelmoraManager& manager, double score, const nlohmann::json& customData,
               ResultCallback done);
    void Delete(VelmoraManager& manager, ResultCallback done);

    // Local changes, sent by the next Save.
    void AddUser(const Profile& user);
    void RemoveUser(std::int64_t idAccount);

    // One row per round number, each holding every participant's entry of that round (in the
    // order of users()), or nothing where the participant has none.
    void FillRounds();

    const std::vector<MatchAccount>& users() const { return _users; }
    const std::vector<std::vector<std::optional<MatchRound>>>& rounds() const { return _rounds; }
    const std::vector<std::int64_t>& deletedUsers() const { return _deletedUsers; }
    bool finished() const { return _finished != 0; }
    bool quickMatch() const { return _quickMatch; }

    std::int64_t id = 0;
    std::int64_t idTournament = 0;
    std::string title;
    int roundsCount = 1;
    Ticks dateCreation = 0;
    std::optional<Ticks> dateExpire;
    nlohmann::json customData = nlohmann::json::object();

    // The match as the "Matches" array of a tournament save carries it.
    nlohmann::json ToJson() const;

  private:
    static VelmoraForm ListForm(VelmoraManager& manager, bool activeOnly, std::int64_t idTournament,
                                const std::string& title);
    static VelmoraForm QuickForm(VelmoraManager& manager, bool friendsOnly,
                                 const std::vector<SearchCustomData>& filters);
    void SendAndRefresh(VelmoraManager& manager, const VelmoraForm& form, ResultCallback done);

    std::vector<std::int64_t> _deletedUsers;
    std::vector<MatchAccount> _users;
    std::vector<std::vector<std::optional<MatchRound>>> _rounds;
    int _finished = 0;
    bool _quickMatch = false;
};

}  // namespace Velmora
