#pragma once
// Files that players upload ("user_files.php"), for example screenshots: the record with its
// sharing, views and likes, and the bytes served back at the record's `url`. Only the owner
// saves or deletes a file; others see it when it is shared with them. Main thread only; every
// operation raises ExceptionVelmoraNotInitialized before the handshake has finished.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/protocol/crypto.h"
#include "platform/record_list.h"

namespace Velmora {

enum class eShareType { Everybody = 0, Nobody = 1, Friends = 2 };

class UserFile : public std::enable_shared_from_this<UserFile> {
  public:
    virtual ~UserFile() = default;

    virtual void FromHashtable(const nlohmann::json& record);

    std::int64_t id() const { return _id; }
    std::int64_t idAccount() const { return _idAccount; }
    int views() const { return _views; }
    int likes() const { return _likes; }

    template <class T = UserFile>
    static void Load(VelmoraManager& manager, std::int64_t id, RecordCallback<T> done) {
        PostForSingle<UserFile, T>(manager, "user_files.php", IdForm(manager, "load", id),
                                   std::move(done));
    }
    // The files of the account `accountId` (the local user's when it is below 1 and the local
    // user is signed in) that this user may see; `sharedOnly` leaves out unshared ones.
    template <class T = UserFile>
    static void Load(VelmoraManager& manager, std::int64_t accountId, bool sharedOnly, int page,
                     int limit, std::function<void(RecordList<T>)> done) {
        PostForRecords<UserFile, T>(manager, "user_files.php",
                                    ListForm(manager, accountId, sharedOnly, page, limit),
                                    std::move(done));
    }

    // Uploads `file` as this record's content (id 0 creates the record; an empty `file` on
    // an existing record keeps its content); on success the record is refreshed.
    void Update(VelmoraManager& manager, const Bytes& file, ResultCallback done);
    void Delete(VelmoraManager& manager, ResultCallback done);
    void View(VelmoraManager& manager, ResultCallback done);
    void Like(VelmoraManager& manager, ResultCallback done);
    // The bytes at `url` by a plain GET outside the request queue; empty on any error.
    void Download(VelmoraManager& manager, std::function<void(Bytes)> done) const;

    std::string name;
    std::string url;
    eShareType sharing = eShareType::Everybody;
    nlohmann::json customData = nlohmann::json::object();

  private:
    static VelmoraForm ListForm(VelmoraManager& manager, std::int64_t accountId, bool sharedOnly,
                                int page, int limit);

    std::int64_t _id = 0;
    std::int64_t _idAccount = 0;
    int _views = 0;
    int _likes = 0;
};

}  // namespace Velmora
