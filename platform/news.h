#pragma once
// News posts of the platform service ("news.php" "list"), newest first, in pages.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/protocol/velmora_time.h"

namespace Velmora {

class VelmoraManager;
class News;

template <class T>
struct NewsList {
    bool success = false;
    std::string error;
    std::vector<std::shared_ptr<T>> items;
    std::int64_t total = 0;
    std::int64_t pages = 0;
};

class News {
  public:
    virtual ~News() = default;

    // Every key is optional; a missing or bad "PublishDate" leaves the minimum date.
    virtual void FromHashtable(const nlohmann::json& record);

    // Page `page` (from 1) of at most `limit` posts.
    template <class T = News>
    static void Load(VelmoraManager& manager, int page, int limit,
                     std::function<void(NewsList<T>)> done) {
        static_assert(std::is_base_of_v<News, T>);
        LoadPage(manager, page, limit, [] { return std::make_shared<T>(); },
                 [done = std::move(done)](NewsList<News> list) {
                     if (!done) return;
                     NewsList<T> typed{list.success, std::move(list.error), {}, list.total,
                                       list.pages};
                     for (auto& item : list.items) typed.items.push_back(std::static_pointer_cast<T>(item));
                     done(std::move(typed));
                 });
    }

    std::int64_t id = 0;
    Ticks date = 0;  // UTC; 0 is the minimum date 0001-01-01
    std::string subject;
    std::string message;
    std::string url;

  private:
    static void LoadPage(VelmoraManager& manager, int page, int limit,
                         std::function<std::shared_ptr<News>()> make,
                         std::function<void(NewsList<News>)> done);
};

}  // namespace Velmora
