#pragma once
// Items of a player's inventory ("inventory.php"). Anyone may list a player's items; only
// the owner saves or deletes them. Main thread only; every operation raises
// ExceptionVelmoraNotInitialized before the handshake has finished.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/record_list.h"

namespace Velmora {

class Inventory : public std::enable_shared_from_this<Inventory> {
  public:
    virtual ~Inventory() = default;

    virtual void FromHashtable(const nlohmann::json& record);
    std::int64_t id() const { return _id; }

    // The items of the account `accountId`; the local user's when it is below 1.
    template <class T = Inventory>
    static void Load(VelmoraManager& manager, std::int64_t accountId,
                     std::function<void(RecordList<T>)> done) {
        PostForRecords<Inventory, T>(manager, "inventory.php", ListForm(manager, accountId),
                                     std::move(done));
    }

    // Creates (id 0) or saves the item; on success it is refreshed from the service's record.
    void Update(VelmoraManager& manager, ResultCallback done);
    void Delete(VelmoraManager& manager, ResultCallback done);

    std::string name;
    int quantity = 0;
    nlohmann::json customData = nlohmann::json::object();

  private:
    static VelmoraForm ListForm(VelmoraManager& manager, std::int64_t accountId);

    std::int64_t _id = 0;
};

}  // namespace Velmora
