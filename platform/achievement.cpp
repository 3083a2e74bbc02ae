/*
 * Fills achievements from service records, orders them, and posts progress reports and the reset
 * as forms. Both ReportProgress overloads end in SendProgress, which takes whole percent: the
 * static one converts a fraction first, the member one passes its stored percent unchanged.
 * Callers get only a success flag, because the answer's text is dropped on the way.
 */
#include "platform/achievement.h"

#include <algorithm>
#include <cmath>

#include "platform/protocol/json_text.h"
#include "platform/record_fields.h"
#include "platform/velmora_manager.h"

namespace Velmora {
namespace {

constexpr const char* kAchievements = "achievements.php";

// An empty `done` is accepted here, so callers may report without waiting for an outcome.
std::function<void(bool, const std::string&)> FlagOnly(std::function<void(bool)> done) {
    return [done = std::move(done)](bool success, const std::string&) {
        if (done) done(success);
    };
}

}  // namespace

void Achievement::FromHashtable(const nlohmann::json& record) {
    ReadField(record, "Title", _title);
    ReadField(record, "Description", _description);
    ReadField(record, "Finished", _finished);
    ReadField(record, "Progress", _progress);
    ReadField(record, "Id", id);
}

int Achievement::Compare(const Achievement& a, const Achievement& b) {
    // Ids are text but sort as numbers, so "9" comes before "10". An id that does not parse counts
    // as 0.
    std::int64_t ia = ParseInt64(a.id).value_or(0);
    std::int64_t ib = ParseInt64(b.id).value_or(0);
    if (ia != ib) return ia < ib ? -1 : 1;
    // The difference of the two tests is -1, 0 or 1: 40 against 70 gives 0 - 1 = -1.
    return (a._progress > b._progress) - (a._progress < b._progress);
}

VelmoraForm Achievement::LoadForm(VelmoraManager& manager) {
    RequireInitialized(manager);
    return ActionForm(manager, "load");
}

void Achievement::SendProgress(VelmoraManager& manager, const std::string& id, int percent,
                               std::function<void(bool)> done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "progress");
    form.AddField("IdAchievement", id);
    form.AddField("Progress", std::to_string(percent));
    PostForResult(manager, kAchievements, form, FlagOnly(std::move(done)));
}

void Achievement::ReportProgress(VelmoraManager& manager, const std::string& id, double progress,
                                 std::function<void(bool)> done) {
    // 0.456 becomes 46. NaN and infinities become 0, and the clamp below bounds the rest, because
    // casting a value outside int's range is undefined.
    double percent = std::isfinite(progress) ? std::round(progress * 100) : 0;
    SendProgress(manager, id, static_cast<int>(std::clamp(percent, -1e9, 1e9)), std::move(done));
}

void Achievement::ReportProgress(VelmoraManager& manager, std::function<void(bool)> done) {
    SendProgress(manager, id, _progress, std::move(done));
}

void Achievement::ResetAll(VelmoraManager& manager, std::function<void(bool)> done) {
    RequireInitialized(manager);
    PostForResult(manager, kAchievements, ActionForm(manager, "reset"), FlagOnly(std::move(done)));
}

}  // namespace Velmora
