#pragma once
// The outcome of a list operation of the data services, and the one way they fetch it: a list
// answer whose "results" become objects of the class the caller asked for.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/platform_request.h"

namespace Velmora {

// `total` and `pages` are set when the service reports them.
template <class T>
struct RecordList {
    bool success = false;
    std::string error;
    std::vector<std::shared_ptr<T>> items;
    std::int64_t total = 0;
    std::int64_t pages = 0;
};

// Sends `form` to `path` and builds one Base (or subclass T of it) per record of the answer,
// each filled by its FromHashtable.
template <class Base, class T = Base>
void PostForRecords(VelmoraManager& manager, std::string_view path, const VelmoraForm& form,
                    std::function<void(RecordList<T>)> done) {
    static_assert(std::is_base_of_v<Base, T>);
    Post(manager, path, form,
         [done = std::move(done)](const std::string& text, const std::string& error) {
             ListAnswer answer = ReadListAnswer(text, error);
             RecordList<T> list{answer.success, answer.error, {}, answer.total, answer.pages};
             for (const nlohmann::json& record : answer.records) {
                 auto item = std::make_shared<T>();
                 static_cast<Base&>(*item).FromHashtable(record);
                 list.items.push_back(std::move(item));
             }
             if (done) done(std::move(list));
         });
}

// A new form for `action` on the record `id` ("Id"); raises before the handshake has finished.
VelmoraForm IdForm(VelmoraManager& manager, std::string_view action, std::int64_t id);

// (flag, the record or null, the error or the service's message).
template <class T>
using RecordCallback = std::function<void(bool, std::shared_ptr<T>, const std::string&)>;

// Sends `form` and, on success, hands the record in "message" (JSON text or an object) to
// `apply`; an answer without one fails with "The service answered no record".
void PostForRecord(VelmoraManager& manager, std::string_view path, const VelmoraForm& form,
                   std::function<void(const nlohmann::json&)> apply, ResultCallback done);

// Sends `form` and builds one T from the record in "message".
template <class Base, class T = Base>
void PostForSingle(VelmoraManager& manager, std::string_view path, const VelmoraForm& form,
                   RecordCallback<T> done) {
    static_assert(std::is_base_of_v<Base, T>);
    auto item = std::make_shared<T>();
    PostForRecord(manager, path, form,
                  [item](const nlohmann::json& record) { static_cast<Base&>(*item).FromHashtable(record); },
                  [item, done = std::move(done)](bool success, const std::string& text) {
                      if (done) done(success, success ? item : nullptr, text);
                  });
}

}  // namespace Velmora
