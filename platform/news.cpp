/*
 * Reads news posts and fetches them a page at a time. LoadPage posts the "list" form, and
 * ReadListAnswer turns the reply into records that fill the items handed to the callback.
 */
#include "platform/news.h"

#include "platform/protocol/json_text.h"
#include "platform/platform_request.h"
#include "platform/velmora_manager.h"

namespace Velmora {

void News::FromHashtable(const nlohmann::json& record) {
    // A missing or unparseable Id keeps the current one, while the date below is reset to 0 in the
    // same case.
    if (auto text = MemberText(record, "Id")) id = ParseInt64(*text).value_or(id);
    date = ParseDateTime(MemberText(record, "PublishDate").value_or("")).value_or(0);
    if (auto text = MemberText(record, "Subject")) subject = *text;
    if (auto text = MemberText(record, "Message")) message = *text;
    if (auto text = MemberText(record, "Url")) url = *text;
}

void News::LoadPage(VelmoraManager& manager, int page, int limit,
                    std::function<std::shared_ptr<News>()> make,
                    std::function<void(NewsList<News>)> done) {
    RequireInitialized(manager);
    VelmoraForm form = ActionForm(manager, "list");
    form.AddField("Limit", std::to_string(limit));
    form.AddField("Page", std::to_string(page));
    Post(manager, "news.php", form,
         [make = std::move(make), done = std::move(done)](const std::string& text,
                                                          const std::string& error) {
             ListAnswer answer = ReadListAnswer(text, error);
             NewsList<News> list{answer.success, answer.error, {}, answer.total, answer.pages};
             // make() creates the caller's own type, so the virtual FromHashtable reads its extra
             // keys and the static cast back in Load holds. A failed answer has no records and
             // gives an empty list.
             for (const nlohmann::json& record : answer.records) {
                 list.items.push_back(make());
                 list.items.back()->FromHashtable(record);
             }
             if (done) done(std::move(list));
         });
}

}  // namespace Velmora
