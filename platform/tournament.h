#pragma once
// Tournaments ("match.php"): an owner's group of matches. Anyone may list and load them; only
// the owner saves or deletes one. Main thread only; every operation raises
// ExceptionVelmoraNotInitialized before the handshake has finished.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/match.h"

namespace Velmora {

class Tournament : public std::enable_shared_from_this<Tournament> {
  public:
    virtual ~Tournament() = default;

    virtual void FromHashtable(const nlohmann::json& record);

    template <class T = Tournament>
    static void Load(VelmoraManager& manager, bool finished,
                     const std::vector<SearchCustomData>& filters,
                     std::function<void(RecordList<T>)> done) {
        PostForRecords<Tournament, T>(manager, "match.php", ListForm(manager, finished, filters),
                                      std::move(done));
    }
    template <class T = Tournament>
    static void Load(VelmoraManager& manager, std::int64_t id, RecordCallback<T> done) {
        PostForSingle<Tournament, T>(manager, "match.php", IdForm(manager, "tournament_load", id),
                                     std::move(done));
    }

    // Creates (id 0) or saves the tournament; matches without an id are created in it. On
    // success the tournament is refreshed.
    void Save(VelmoraManager& manager, ResultCallback done);
    void Delete(VelmoraManager& manager, ResultCallback done);
    // The account leaves every unfinished match of the tournament.
    static void Leave(VelmoraManager& manager, std::int64_t tournamentId, std::int64_t userId,
                      ResultCallback done);

    bool finished() const { return _finished != 0; }
    const std::shared_ptr<Profile>& owner() const { return _owner; }

    std::int64_t id = 0;
    std::int64_t idOwner = 0;
    std::string title;
    Ticks dateCreation = 0;
    std::optional<Ticks> dateFinished;
    nlohmann::json customData = nlohmann::json::object();
    std::vector<std::shared_ptr<Match>> _matches;

  private:
    static VelmoraForm ListForm(VelmoraManager& manager, bool finished,
                                const std::vector<SearchCustomData>& filters);

    std::shared_ptr<Profile> _owner;
    int _finished = 0;
};

}  // namespace Velmora
