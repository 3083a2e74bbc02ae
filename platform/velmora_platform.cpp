/*
 * Forwards the platform's operations to User, Leaderboard, Score and the manager, which do the
 * work and report back through callbacks. Login, logout and creating a leaderboard pass
 * RequireInitialized here before anything else happens. Auto-login reads the remembered name and
 * hash from the manager's credential store, and logging out has the manager clear them. Score
 * loads that take a leaderboard id all end in the form with a scope, and numeric score reports end
 * in the text form.
 */
#include "platform/velmora_platform.h"

namespace Velmora {

void VelmoraPlatform::AuthenticateUser(const std::shared_ptr<User>& user, ResultCallback done) {
    RequireInitialized(manager_);
    user->Authenticate(manager_, std::move(done));
}

bool VelmoraPlatform::CanAutoLogin() const {
    // Tests the name alone, as AutoLoginAs does, so true says nothing about the stored hash.
    return !manager_.credentialStore().GetString(AUTOLOGIN_USERNAME).empty();
}

void VelmoraPlatform::AutoLoginAs(const UserFactory& make, ResultCallback done) {
    RequireInitialized(manager_);
    CredentialStore& store = manager_.credentialStore();
    std::string userName = store.GetString(AUTOLOGIN_USERNAME);
    // Without a remembered name `done` gets the failure before this call returns, and no user is
    // made.
    if (userName.empty()) {
        if (done) done(false, "Invalid auto-login credentials");
        return;
    }
    auto user = make();
    user->setUserName(userName);
    // The stored value is passed on unchanged, as a hash and not as a password.
    user->AuthenticateWithHash(manager_, store.GetString(AUTOLOGIN_PASSWORD), std::move(done));
}

void VelmoraPlatform::Logout(std::function<void()> done) {
    RequireInitialized(manager_);
    // The remembered hash logs this account in; it must not outlive the player's logout.
    manager_.ClearUserCredentials();
    manager_.LogoutLocalUser(std::move(done));
}

void VelmoraPlatform::LoadUsers(const std::vector<std::int64_t>& ids,
                                std::function<void(UserList<User>)> done) {
    User::Load<User>(manager_, ids, std::move(done));
}

bool VelmoraPlatform::IsFriend(const Profile& profile) const {
    const auto& local = manager_.localUser();
    // Before the handshake this answers false instead of raising. The order matters: the local
    // user is dereferenced only once the manager is initialized.
    return manager_.isInitialized() && local->authenticated() && local->HasFriend(profile.idLong());
}

ProfileState VelmoraPlatform::State(const Profile& profile) const {
    return profile.state(manager_.settings().onlineSeconds, manager_.settings().playingSeconds);
}

std::shared_ptr<Leaderboard> VelmoraPlatform::CreateLeaderboard() const {
    RequireInitialized(manager_);
    return std::make_shared<Leaderboard>();
}

void VelmoraPlatform::LoadScores(const std::string& leaderboardID,
                                 std::function<void(const std::vector<Score>&)> done) {
    LoadScores(leaderboardID, TimeScope::Week, 1, 10, std::move(done));
}

void VelmoraPlatform::LoadScores(const std::string& leaderboardID, int from, int count,
                                 std::function<void(const std::vector<Score>&)> done) {
    LoadScores(leaderboardID, TimeScope::Week, from, count, std::move(done));
}

void VelmoraPlatform::LoadScores(const std::string& leaderboardID, TimeScope scope, int from,
                                 int count, std::function<void(const std::vector<Score>&)> done) {
    // CreateLeaderboard raises before the handshake, so the shorter overloads get the check from
    // here too.
    auto board = CreateLeaderboard();
    board->id = leaderboardID;
    board->timeScope = scope;
    board->range = {from, count};
    // The callback holds its own reference to the board, which keeps it alive until the answer
    // arrives. The success flag is dropped: after a failure `done` gets whatever scores the board
    // then holds.
    board->LoadScores(manager_, [board, done = std::move(done)](bool) {
        if (done) done(board->scores());
    });
}

void VelmoraPlatform::LoadScores(const std::shared_ptr<Leaderboard>& board,
                                 std::function<void(bool)> done) {
    RequireInitialized(manager_);
    board->LoadScores(manager_, std::move(done));
}

void VelmoraPlatform::ReportScore(std::int64_t value, const std::string& leaderboardID,
                                  std::function<void(bool)> done, const std::string& userName) {
    // The score travels as decimal text: 1500 is reported as "1500".
    ReportScore(std::to_string(value), leaderboardID, std::move(done), userName);
}

void VelmoraPlatform::ReportScore(const std::string& value, const std::string& leaderboardID,
                                  std::function<void(bool)> done, const std::string& userName) {
    // The adapter drops the message that comes with the result, so callers learn only success or
    // failure. An empty `done` is allowed.
    Score::ReportScore(manager_, value, leaderboardID, userName,
                       [done = std::move(done)](bool success, const std::string&) {
                           if (done) done(success);
                       });
}

void VelmoraPlatform::LoadScoresByUser(
    const std::string& leaderboardID, const User& user, eLeaderboardInterval interval, int limit,
    std::function<void(std::optional<Score>, int, const std::string&)> done) {
    Leaderboard::LoadScoresByUser(manager_, leaderboardID, user.idLong(), user.userName(),
                                  interval, limit, std::move(done));
}

}  // namespace Velmora
