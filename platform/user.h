#pragma once
// The local player's account as far as the request pipeline needs it: id, name, session
// identifier and login state. The account operations build on this class.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace Velmora {

class User {
  public:
    User() = default;
    explicit User(bool authenticated) : authenticated_(authenticated) {}
    virtual ~User() = default;

    std::int64_t idLong() const { return id_; }
    std::string id() const { return std::to_string(id_); }
    const std::string& userName() const { return userName_; }
    void setUserName(std::string name) { userName_ = std::move(name); }
    const std::string& sessionToken() const { return sessionToken_; }
    bool authenticated() const { return authenticated_; }
    void setAuthenticated(bool value) { authenticated_ = value; }

    // Parses a user record; false (and nothing changed) when it is not a JSON object.
    bool FromJson(std::string_view text);
    // Overwrites each field whose key ("Id", "Username", "GUID") is present and not null.
    virtual void FromHashtable(const nlohmann::json& record);
    // Copies the other user's record fields (not the login state).
    void FromUser(const User& other);

  private:
    std::int64_t id_ = 0;
    std::string userName_;
    std::string sessionToken_;
    bool authenticated_ = false;
};

}  // namespace Velmora
