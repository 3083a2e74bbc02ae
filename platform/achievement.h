#pragma once
// Achievements of the local user ("achievements.php"): the service's list with the user's
// progress in percent, progress reports and a reset. Main thread only; every operation raises
// ExceptionVelmoraNotInitialized before the handshake has finished.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/protocol/crypto.h"
#include "platform/record_list.h"

namespace Velmora {

class Achievement : public std::enable_shared_from_this<Achievement> {
  public:
    virtual ~Achievement() = default;

    virtual void FromHashtable(const nlohmann::json& record);

    const std::string& title() const { return _title; }
    const std::string& achievedDescription() const { return _description; }
    const std::string& unachievedDescription() const { return _description; }
    int points() const { return _progress; }
    int finishedCount() const { return _finished; }
    double percentCompleted() const { return _progress * 0.01; }
    bool completed() const { return _progress > 99; }
    bool hidden() const { return false; }
    const Bytes& image() const { return _image; }
    void setImage(Bytes image) { _image = std::move(image); }

    // By id (as a 64-bit number), then by progress: negative, zero or positive.
    static int Compare(const Achievement& a, const Achievement& b);

    // The service's achievements with the local user's progress; the list is empty when the
    // request failed. A missing callback raises std::invalid_argument("callback").
    template <class T = Achievement>
    static void Load(VelmoraManager& manager,
                     std::function<void(std::vector<std::shared_ptr<T>>)> done) {
        if (!done) throw std::invalid_argument("callback");
        PostForRecords<Achievement, T>(manager, "achievements.php", LoadForm(manager),
                                       [done = std::move(done)](RecordList<T> list) {
                                           done(std::move(list.items));
                                       });
    }
    // `progress` from 0.0 to 1.0, sent as whole percent.
    static void ReportProgress(VelmoraManager& manager, const std::string& id, double progress,
                               std::function<void(bool)> done);
    static void ResetAll(VelmoraManager& manager, std::function<void(bool)> done);
    // Reports this achievement's `_progress`.
    void ReportProgress(VelmoraManager& manager, std::function<void(bool)> done);

    std::string _title;
    std::string _description;
    int _finished = 0;  // how many times it was completed
    int _progress = 0;  // percent
    std::string id;

  private:
    static VelmoraForm LoadForm(VelmoraManager& manager);
    static void SendProgress(VelmoraManager& manager, const std::string& id, int percent,
                             std::function<void(bool)> done);

    Bytes _image;
};

}  // namespace Velmora
