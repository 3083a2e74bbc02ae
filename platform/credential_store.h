#pragma once
// The remembered login of auto-login: the user name and the password hash that was sent. The
// hash logs the account in as it stands, so it is a secret: stores keep it readable by the
// owner only, and nothing logs it.
//
// The game adapts the engine's stored settings to this interface; FileCredentialStore serves
// programs without an engine. Main thread only.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace Velmora {

inline constexpr const char* AUTOLOGIN_USERNAME = "LoginUsername";
inline constexpr const char* AUTOLOGIN_PASSWORD = "LoginPassword";

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    virtual std::string GetString(std::string_view key) const = 0;  // empty when missing
    virtual void SetString(std::string_view key, std::string_view value) = 0;
    virtual void DeleteKey(std::string_view key) = 0;
};

class MemoryCredentialStore : public CredentialStore {
  public:
    std::string GetString(std::string_view key) const override;
    void SetString(std::string_view key, std::string_view value) override;
    void DeleteKey(std::string_view key) override;

  protected:
    std::map<std::string, std::string, std::less<>> values_;
};

// A JSON object in one file, created with owner-only permissions and replaced whole on every
// change (written beside it, then renamed over it). A missing or unreadable file reads empty.
class FileCredentialStore final : public MemoryCredentialStore {
  public:
    explicit FileCredentialStore(std::filesystem::path file);
    void SetString(std::string_view key, std::string_view value) override;
    void DeleteKey(std::string_view key) override;

  private:
    void Save() const;
    std::filesystem::path file_;
};

}  // namespace Velmora
