/*
 * Answers a request for news: the page limits come from the request, the rows from the store, and
 * PagedList joins the records with the total count.
 */
#include "backend/news_service.h"

#include "platform/protocol/velmora_time.h"

namespace backend {

void RegisterNews(PlatformService& service, NewsStore& news) {
    // The handler keeps a reference to `news`, so the store must outlive the service's use of it.
    service.Register("news.php", "list", [&news](const ActionRequest& request) {
        auto page = ReadPage(request);
        if (!page) return Failure("Invalid page");
        nlohmann::ordered_json results = nlohmann::ordered_json::array();
        for (const NewsItem& item : news.Page(page->limit, page->offset())) {
            nlohmann::ordered_json record;
            // Seconds are scaled to ticks and shifted to the Unix epoch; `published` 0 gives the
            // epoch itself.
            record["Id"] = item.id;
            record["PublishDate"] = Velmora::FormatDateTime(Velmora::kUnixEpochTicks +
                                                           item.published * Velmora::kTicksPerSecond);
            record["Subject"] = item.subject;
            record["Message"] = item.message;
            record["Url"] = item.url;
            results.push_back(std::move(record));
        }
        return PagedList(std::move(results), news.Count(), page->limit);
    });
}

}  // namespace backend
