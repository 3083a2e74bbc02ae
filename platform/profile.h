#pragma once
// A player as the platform service describes it: account id, name, last activity, linked
// sign-in identities and the free-form custom data. Plain data; the game's user class extends
// FromHashtable to read its typed keys.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/protocol/crypto.h"
#include "platform/protocol/velmora_time.h"

namespace Velmora {

// An external sign-in identity linked to an account.
struct ProfilePlatform {
    std::string platformKey;  // the sign-in service's name
    std::string platformId;   // the player's id there
};

enum class ProfileState { Offline, Online, Playing };

class Profile {
  public:
    Profile() = default;
    virtual ~Profile() = default;

    std::int64_t idLong() const { return _id; }
    std::string id() const { return std::to_string(_id); }
    const std::string& userName() const { return _userName; }
    void setUserName(std::string name) { _userName = std::move(name); }
    const std::string& sessionToken() const { return _sessionToken; }
    const std::optional<Ticks>& lastSeen() const { return _lastSeen; }  // UTC
    const std::vector<ProfilePlatform>& platforms() const { return _platforms; }
    // The avatar picture's encoded bytes, set by the game.
    const Bytes& image() const { return _image; }
    void setImage(Bytes image) { _image = std::move(image); }

    // Presence from the last-seen time: Offline when unknown or older than `onlineSeconds`,
    // Playing when seen within a positive `playingSeconds`, else Online.
    ProfileState state(int onlineSeconds, int playingSeconds, Ticks utcNow = UtcNowTicks()) const;

    // Parses a record (a JSON object) and applies FromHashtable; false, with nothing changed,
    // for anything else.
    bool FromJson(std::string_view text);
    // Overwrites each field whose key is present and not null. "CustomData" and "AppCustomData"
    // replace the tables only when they hold an object (or JSON text of one); "Platforms" only
    // when it holds an array.
    virtual void FromHashtable(const nlohmann::json& record);
    // The record form of the fields FromHashtable reads, for copying one profile into another.
    nlohmann::json ToHashtable() const;

    std::string email;
    nlohmann::json customData = nlohmann::json::object();
    nlohmann::json appCustomData = nlohmann::json::object();

  private:
    std::int64_t _id = 0;
    std::string _userName;
    Bytes _image;
    std::string _sessionToken;
    std::optional<Ticks> _lastSeen;
    std::vector<ProfilePlatform> _platforms;
};

}  // namespace Velmora
