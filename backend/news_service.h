#pragma once
// The "news.php" "list" action: a page of news posts, newest first.

#include "backend/news_store.h"
#include "backend/platform_service.h"

namespace backend {

void RegisterNews(PlatformService& service, NewsStore& news);

}  // namespace backend
