#pragma once
// The social-platform facade of the platform client: who the local user is, logging in and
// out (with auto-login from remembered credentials), and leaderboards and scores. A thin layer
// over VelmoraManager, which owns the local user; main thread only. Every operation raises
// ExceptionVelmoraNotInitialized before the manager's handshake has finished.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/achievement.h"
#include "platform/leaderboard.h"
#include "platform/user.h"
#include "platform/velmora_manager.h"

namespace Velmora {

class VelmoraPlatform {
  public:
    // The manager outlives the platform.
    explicit VelmoraPlatform(VelmoraManager& manager) : manager_(manager) {}

    const std::shared_ptr<User>& localUser() const { return manager_.localUser(); }
    void SetLocalUser(std::shared_ptr<User> user) { manager_.SetLocalUser(std::move(user)); }

    // A new user of class T logs in with the name and password and becomes the local user.
    template <class T = User>
    void Authenticate(const std::string& userName, const std::string& password,
                      ResultCallback done) {
        RequireInitialized(manager_);
        auto user = std::static_pointer_cast<User>(FactoryOf<T>()());
        user->setUserName(userName);
        user->password = password;
        user->Authenticate(manager_, std::move(done));
    }
    // Runs the given user's own login (its name and password); on success it is the local user.
    void AuthenticateUser(const std::shared_ptr<User>& user, ResultCallback done);

    // Logs a new user of class T in with the remembered name and hash, as stored.
    template <class T = User>
    void AutoLogin(ResultCallback done) {
        AutoLoginAs(FactoryOf<T>(), std::move(done));
    }
    bool CanAutoLogin() const;

    template <class T = User>
    void CreateGuest(ResultCallback done) {
        RequireInitialized(manager_);
        FactoryOf<T>()()->CreateGuest(manager_, std::move(done));
    }
    template <class T = User>
    void AuthenticatePlatform(const std::string& platformKey, const std::string& platformId,
                              ResultCallback done) {
        RequireInitialized(manager_);
        FactoryOf<T>()()->AuthenticatePlatform(manager_, platformKey, platformId, std::move(done));
    }

    // Replaces the local user with an empty one at once, forgets the remembered credentials and
    // tells the service; `done` runs when the answer arrives, whatever it says.
    void Logout(std::function<void()> done = {});

    void LoadUsers(const std::vector<std::int64_t>& ids,
                   std::function<void(UserList<User>)> done);
    // True when the local user is signed in and has this profile among its friends.
    bool IsFriend(const Profile& profile) const;
    // The profile's presence under the manager's onlineSeconds and playingSeconds.
    ProfileState State(const Profile& profile) const;

    std::shared_ptr<Leaderboard> CreateLeaderboard() const;
    // A page of a leaderboard; the scores are handed over whatever the outcome. The short forms
    // load page 1 of 10 rows with the week scope.
    void LoadScores(const std::string& leaderboardID,
                    std::function<void(const std::vector<Score>&)> done);
    void LoadScores(const std::string& leaderboardID, int from, int count,
                    std::function<void(const std::vector<Score>&)> done);
    void LoadScores(const std::string& leaderboardID, TimeScope scope, int from, int count,
                    std::function<void(const std::vector<Score>&)> done);
    // Forwarded to the leaderboard.
    void LoadScores(const std::shared_ptr<Leaderboard>& board, std::function<void(bool)> done);
    bool GetLoading(const Leaderboard& board) const { return board.loading(); }
    void ReportScore(std::int64_t value, const std::string& leaderboardID,
                     std::function<void(bool)> done, const std::string& userName = {});
    void ReportScore(const std::string& value, const std::string& leaderboardID,
                     std::function<void(bool)> done, const std::string& userName = {});
    void LoadScoresByUser(
        const std::string& leaderboardID, const User& user, eLeaderboardInterval interval,
        int limit, std::function<void(std::optional<Score>, int, const std::string&)> done);

    // Achievements of the local user (see Achievement).
    template <class T = Achievement>
    void LoadAchievements(std::function<void(std::vector<std::shared_ptr<T>>)> done) {
        Achievement::Load<T>(manager_, std::move(done));
    }
    template <class T = Achievement>
    void LoadAchievementDescriptions(std::function<void(std::vector<std::shared_ptr<T>>)> done) {
        Achievement::Load<T>(manager_, std::move(done));
    }
    void ReportProgress(const std::string& id, double progress, std::function<void(bool)> done) {
        Achievement::ReportProgress(manager_, id, progress, std::move(done));
    }
    void ResetAllAchievements(std::function<void(bool)> done) {
        Achievement::ResetAll(manager_, std::move(done));
    }
    // The achievements screen: shown by calling `achievementsUI` with `achievementsUIMessage`.
    void ShowAchievementsUI() const {
        if (achievementsUI) achievementsUI(achievementsUIMessage);
    }
    std::function<void(const std::string&)> achievementsUI;
    std::string achievementsUIMessage;

  private:
    void AutoLoginAs(const UserFactory& make, ResultCallback done);

    VelmoraManager& manager_;
};

}  // namespace Velmora
