#pragma once
// A leaderboard of the platform service: ranked score pages by time interval and user scope,
// one user's standing, and the local user's own row. Main thread; results arrive from a later
// VelmoraManager::Update.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/score.h"

namespace Velmora {

// Sent as "Interval".
enum class eLeaderboardInterval { Total = 0, Month = 1, Week = 2, Today = 3 };
// Overrides the engine time scope when not None.
enum class eLeaderboardTimeScope { None = 0, Month = 1 };
enum class UserScope { Global = 0, FriendsOnly = 1 };
enum class TimeScope { Today = 0, Week = 1, AllTime = 2 };

struct ScoreRange {
    int from = 1;   // page number
    int count = 10;  // page size; 0 or less sends no limit
};

// Owned by shared pointers: a load keeps its board alive until the answer arrives.
class Leaderboard : public std::enable_shared_from_this<Leaderboard> {
  public:
    Leaderboard() = default;
    virtual ~Leaderboard() = default;

    // "Id", "Code", "Title", "Description"; the range becomes (0, 0) and the scope all time.
    virtual void FromHashtable(const nlohmann::json& record);

    // Loads the page that id (or code), interval, scope, user filter and range describe. Raises
    // std::invalid_argument without id and code; false at once while a load runs. The flag is
    // false after a transport error or an answer whose numbers do not read.
    void LoadScores(VelmoraManager& manager, std::function<void(bool)> done);
    void SetUserFilter(std::vector<std::string> userIDs) { _userIDs = std::move(userIDs); }
    // The interval that the scopes select.
    eLeaderboardInterval Interval() const;

    // Reads a leaderboard's description ("load", "IdLeaderboard").
    template <class T = Leaderboard>
    static void Load(VelmoraManager& manager, const std::string& id,
                     std::function<void(std::shared_ptr<T>, const std::string& error)> done) {
        static_assert(std::is_base_of_v<Leaderboard, T>);
        LoadDescription(manager, id, [] { return std::make_shared<T>(); },
                        [done = std::move(done)](std::shared_ptr<Leaderboard> board,
                                                 const std::string& error) {
                            if (done) done(std::static_pointer_cast<T>(board), error);
                        });
    }

    // One user's best row (by id when positive, else by name) and the page it is on (1 when
    // there is none).
    static void LoadScoresByUser(
        VelmoraManager& manager, const std::string& leaderboardID, std::int64_t userId,
        const std::string& userName, eLeaderboardInterval interval, int limit,
        std::function<void(std::optional<Score>, int page, const std::string& error)> done);
    // The user's rows on every leaderboard.
    static void LoadScoresByUser(
        VelmoraManager& manager, std::int64_t userId, eLeaderboardInterval interval,
        std::function<void(std::vector<Score>, const std::string& error)> done);

    const std::string& title() const { return _title; }
    const std::string& description() const { return _description; }
    const std::optional<Score>& localUserScore() const { return _localUserScore; }
    const std::vector<Score>& scores() const { return _scores; }
    unsigned maxRange() const { return _maxRange; }
    bool loading() const { return _loading; }

    std::string id;
    std::string code;
    bool highestScorePerPlayer = false;
    bool sumScoresPerPlayer = false;
    UserScope userScope = UserScope::Global;
    ScoreRange range;
    TimeScope timeScope = TimeScope::Today;
    eLeaderboardTimeScope customTimeScope = eLeaderboardTimeScope::None;

  private:
    using Factory = std::function<std::shared_ptr<Leaderboard>()>;
    static void LoadDescription(
        VelmoraManager& manager, const std::string& id, Factory make,
        std::function<void(std::shared_ptr<Leaderboard>, const std::string&)> done);
    // Applies a "highscore" answer; false when its numbers do not read.
    bool ReadPage(const nlohmann::json& answer, const std::shared_ptr<Profile>& localUser);

    std::string _title;
    std::string _description;
    std::optional<Score> _localUserScore;
    std::vector<Score> _scores;
    unsigned _maxRange = 0;
    bool _loading = false;
    std::vector<std::string> _userIDs;
};

}  // namespace Velmora
