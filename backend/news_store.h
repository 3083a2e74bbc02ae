#pragma once
// News posts, managed by the operator and listed newest first. Thread-safe through the shared
// GameDatabase.

#include <cstdint>
#include <string>
#include <vector>

#include "backend/game_database.h"

namespace backend {

struct NewsItem {
    std::int64_t id = 0;
    std::int64_t published = 0;  // Unix seconds
    std::string subject;
    std::string message;
    std::string url;
};

class NewsStore {
public:
    explicit NewsStore(GameDatabase& db);

    // The new item's id.
    std::int64_t Add(const NewsItem& item);
    // Newest first; ties by id, newest first.
    std::vector<NewsItem> Page(std::int64_t limit, std::int64_t offset);
    std::int64_t Count();

private:
    GameDatabase& db_;
};

}  // namespace backend
