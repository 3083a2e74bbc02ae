/*
 * Gives developers a page with a button for each platform request: news, custom data, friends,
 * scores, achievements, mail and files. A button's method checks the login or the input fields
 * where it needs them, wraps its answer handler in Request and passes that to the service. Request
 * shows the waiting text and, when the answer comes, runs the handler only if the page still
 * exists; the handler then replaces the text through Say or SayList. The answers share one output
 * text, so with several requests running the last to answer is what remains visible.
 */
#include "shell/dev_tools.h"

#include <fmt/format.h>

#include <charconv>

#include "engine/date_format.h"
#include "engine/world.h"
#include "platform/mail.h"
#include "platform/news.h"
#include "platform/user_file.h"
#include "shell/account_session.h"
#include "shell/news_text.h"
#include "shell/ui_kit.h"

namespace VlmTorvan {
namespace {

// Shared by the load and the post, so a posted score goes to the board that is shown.
constexpr const char* kBoard = "honor";

}  // namespace

void AccountTools::Say(std::string text) {
    if (output) output->text = std::move(text);
}

void AccountTools::SayList(const std::string& lines) { Say(lines.empty() ? "List is empty" : lines); }

// Shows the message itself, so callers just return on null.
VelmoraUser* AccountTools::LoggedIn() {
    VelmoraUser* user = world().Service<AccountSession>().user();
    if (!user) Say("Not logged in");
    return user;
}

// Turns a handler taking (AccountTools&, results...) into a callback taking just the results. The
// generic lambda forwards whatever the service passes, so the same helper serves handlers with one
// result or two.
template <class Answer>
auto AccountTools::Request(Answer answer) {
    Say("Loading...");
    // A Ref instead of this, because the page may be destroyed while the request runs; the answer
    // is then dropped.
    return [self = engine::Ref<AccountTools>(this), answer = std::move(answer)](auto&&... result) {
        if (AccountTools* tools = self.Get()) answer(*tools, std::forward<decltype(result)>(result)...);
    };
}

void AccountTools::NewsLoad() {
    Velmora::News::Load<Velmora::News>(world().Service<AccountSession>().manager(), 1, 10,
                                       Request([](AccountTools& t, Velmora::NewsList<Velmora::News> list) {
        if (!list.success) return t.Say("Failed: " + list.error);
        if (list.items.empty()) return t.SayList("");
        t.Say(NewsText(t.world().localization(), list.items));
    }));
}

void AccountTools::CustomDataLoad() {
    if (!LoggedIn()) return;
    Velmora::VelmoraManager& manager = world().Service<AccountSession>().manager();
    Velmora::User::Load(manager, {manager.localUser()}, Request([](AccountTools& t, bool ok) {
        // Fetched again instead of captured: the login may have ended by the time the answer
        // arrives.
        VelmoraUser* u = t.world().Service<AccountSession>().user();
        if (!ok || !u) return t.Say("Failed to load the data");
        std::string text;
        // A string is printed as it is, because dump() would put it in quotes: abc and not "abc".
        // Other values appear as JSON, for example true or [1,2].
        for (const auto& [k, v] : u->customData.items())
            text += fmt::format("{}: {}\n", k, v.is_string() ? v.get<std::string>() : v.dump());
        t.SayList(text);
    }));
}

void AccountTools::CustomDataPost() {
    VelmoraUser* user = LoggedIn();
    if (!user) return;
    if (key->text().empty()) return Say("Enter the data key");
    // Stored as a JSON string whatever is typed, so 5 becomes "5"; an existing key is overwritten.
    user->customData[key->text()] = value->text();
    user->Update(world().Service<AccountSession>().manager(),
                 Request([](AccountTools& t, bool ok, const std::string& message) {
                     t.Say(ok ? "Data was registered" : "Failed: " + message);
                 }));
}

void AccountTools::UserFriends() {
    VelmoraUser* user = LoggedIn();
    if (!user) return;
    user->LoadFriends(world().Service<AccountSession>().manager(), Velmora::eContactType::Friend,
                      Request([](AccountTools& t, bool ok) {
                          VelmoraUser* u = t.world().Service<AccountSession>().user();
                          if (!ok || !u) return t.Say("Failed to load the friends");
                          std::string text;
                          for (const auto& f : u->friends()) text += f->userName() + "\n";
                          t.SayList(text);
                      }));
}

void AccountTools::UserFriendsAdd() {
    VelmoraUser* user = LoggedIn();
    if (!user) return;
    if (key->text().empty()) return Say("Digit the username");
    // The flag is ignored because the message is shown alike for success and failure.
    user->AddContact(world().Service<AccountSession>().manager(), 0, key->text(), Velmora::eContactType::Friend,
                     Request([](AccountTools& t, bool, const std::string& message) { t.Say(message); }));
}

void AccountTools::UserFriendsRemove() {
    VelmoraUser* user = LoggedIn();
    if (!user) return;
    if (key->text().empty()) return Say("Digit the username");
    user->RemoveContact(world().Service<AccountSession>().manager(), 0, key->text(),
                        Request([](AccountTools& t, bool, const std::string& message) { t.Say(message); }));
}

void AccountTools::LeaderboardsScores() {
    world().Service<AccountSession>().platform().LoadScores(
        kBoard, Velmora::TimeScope::AllTime, 1, 10,
        Request([](AccountTools& t, const std::vector<Velmora::Score>& scores) {
            std::string text;
            // A score may come without its user, which prints as ?.
            for (const Velmora::Score& s : scores)
                text += fmt::format("{}) {}: {}\n", s.rank, s.user ? s.user->userName() : std::string("?"), s.value());
            t.SayList(text);
        }));
}

void AccountTools::LeaderboardsPost() {
    std::int64_t score = 0;
    const std::string& text = key->text();
    // from_chars parses without exceptions and stops at the first character that doesn't fit,
    // hence the check of end: "12a" leaves end at the a and is refused. So are "+5", a leading
    // space and a number too large for 64 bits, which sets ec.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), score);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return Say("Enter a score");
    world().Service<AccountSession>().platform().ReportScore(score, kBoard, Request([](AccountTools& t, bool ok) {
        t.Say(ok ? "Score registered" : "Failed to register the score");
    }));
}

void AccountTools::AchievementsLoad() {
    world().Service<AccountSession>().platform().LoadAchievements<Velmora::Achievement>(
        Request([](AccountTools& t, std::vector<std::shared_ptr<Velmora::Achievement>> list) {
            std::string text;
            for (const auto& a : list) {
                const std::string progress = a->completed() ? "Completed" : fmt::format("{}%", a->points());
                text += fmt::format("[{}] {} ({} times)\n", a->title(), progress, a->finishedCount());
            }
            t.SayList(text);
        }));
}

void AccountTools::AchievementsPost() {
    double progress = 0;
    const std::string& text = value->text();
    // Accepts the whole field or nothing, as in LeaderboardsPost. Writing !(progress > 0) instead
    // of progress <= 0 also refuses "nan", which from_chars can parse but which compares false
    // either way.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), progress);
    if (key->text().empty() || ec != std::errc() || end != text.data() + text.size() || !(progress > 0))
        return Say("Progress must be a number greater than 0");
    world().Service<AccountSession>().platform().ReportProgress(key->text(), progress, Request([](AccountTools& t, bool ok) {
        t.Say(ok ? "Progress registered" : "Failed to register the progress");
    }));
}

void AccountTools::MessagesLoad() {
    Velmora::Mail::Load<Velmora::Mail>(world().Service<AccountSession>().manager(), {},
                                       Request([](AccountTools& t, Velmora::RecordList<Velmora::Mail> list) {
        if (!list.success) return t.Say("Failed: " + list.error);
        std::string text;
        for (const auto& mail : list.items) {
            // Dividing by the ticks per millisecond turns sendDate into milliseconds: 2 *
            // kTicksPerSecond gives 2000. A mail without a sender object prints ? as its name.
            text += fmt::format("#{} from {} on {}\n{}\n{}\n\n", mail->id,
                                mail->fromUser ? mail->fromUser->userName() : std::string("?"),
                                engine::FormatDate(t.world().localization(), mail->sendDate / (Velmora::kTicksPerSecond / 1000), "d MMM yyyy"),
                                mail->subject, mail->message);
        }
        t.SayList(text);
    }));
}

void AccountTools::MessagesPost() {
    if (key->text().empty() || value->text().empty() || message->text().empty())
        return Say("Enter To, Subject and Message");
    Velmora::Mail::Send(world().Service<AccountSession>().manager(), {}, {key->text()}, 0, value->text(),
                        message->text(), false, Request([](AccountTools& t, bool ok, const std::string& text) {
                            t.Say(ok ? "Message has been sent" : "Send failed: " + text);
                        }));
}

void AccountTools::UserFilesLoad() {
    Velmora::UserFile::Load<Velmora::UserFile>(world().Service<AccountSession>().manager(), 0, false, 1, 20,
                                               Request([](AccountTools& t, Velmora::RecordList<Velmora::UserFile> list) {
        if (!list.success) return t.Say("Failed: " + list.error);
        // The count comes first, so an empty result reads "Files loaded: 0" and needs no SayList.
        std::string text = fmt::format("Files loaded: {}", list.items.size());
        for (const auto& file : list.items) text += "\n" + file->name;
        t.Say(text);
    }));
}

void AccountTools::UserFilesUpload() {
    // An unset screenshot hook counts as an empty picture and ends in the same message.
    const Velmora::Bytes picture = screenshot ? screenshot() : Velmora::Bytes{};
    if (picture.empty()) return Say(" -- error: no picture to upload");
    auto file = std::make_shared<Velmora::UserFile>();
    file->name = "screenshot.png";
    // The handler holds the shared_ptr, which keeps file alive until the answer and lets it read
    // url then.
    file->Update(world().Service<AccountSession>().manager(), picture,
                 Request([file](AccountTools& t, bool ok, const std::string& text) {
                     t.Say(ok ? "Upload success: " + file->url : " -- error: " + text);
                 }));
}

AccountTools& BuildDevTools(engine::World& world, engine::Entity& parent) {
    engine::Entity& page = ui::Panel(world, &parent, "DevTools", {140, 20, 1000, 620});
    ui::Label(world, &page, "Title", {0, 570, 1000, 40}, "Account tools (developers)", 24, engine::TextAlign::Center);
    auto& tools = page.AddComponent<AccountTools>();
    // The request methods use these three fields without a null check, so they have to be set
    // before a button can be pressed.
    tools.key = &ui::Field(world, &page, "Key", {20, 520, 300, 36}, "key / user / score / id");
    tools.value = &ui::Field(world, &page, "Value", {340, 520, 300, 36}, "value / progress / subject");
    tools.message = &ui::Field(world, &page, "Message", {660, 520, 320, 36}, "message");
    struct Action {
        const char* name;
        void (AccountTools::*run)();
    };
    // A new tool needs just a line here: the name serves as both the button's entity name and its
    // caption.
    const Action actions[] = {{"NewsLoad", &AccountTools::NewsLoad},
                              {"CustomDataLoad", &AccountTools::CustomDataLoad},
                              {"CustomDataPost", &AccountTools::CustomDataPost},
                              {"UserFriends", &AccountTools::UserFriends},
                              {"UserFriendsAdd", &AccountTools::UserFriendsAdd},
                              {"UserFriendsRemove", &AccountTools::UserFriendsRemove},
                              {"LeaderboardsScores", &AccountTools::LeaderboardsScores},
                              {"LeaderboardsPost", &AccountTools::LeaderboardsPost},
                              {"AchievementsLoad", &AccountTools::AchievementsLoad},
                              {"AchievementsPost", &AccountTools::AchievementsPost},
                              {"MessagesLoad", &AccountTools::MessagesLoad},
                              {"MessagesPost", &AccountTools::MessagesPost},
                              {"UserFilesLoad", &AccountTools::UserFilesLoad},
                              {"UserFilesUpload", &AccountTools::UserFilesUpload}};
    // The fourteen rows step down by 33, 30 for the button and 3 of gap, so the last one sits at
    // 474 - 13 * 33 = 45. There is room for one more at 12; the next would fall below the page at
    // -21.
    float y = 474;
    for (const Action& a : actions) {
        // run is copied, since a refers to the local table that is gone when the button is
        // clicked; tools lives on the page entity that also holds the button.
        ui::Button(world, &page, a.name, {20, y, 220, 30}, a.name, [&tools, run = a.run] { (tools.*run)(); });
        y -= 33;
    }
    tools.output = &ui::Label(world, &page, "Output", {260, 70, 720, 436}, "", 15);
    tools.output->wrap = true;
    ui::Button(world, &page, "Close", {840, 16, 140, 40}, "Close", [&page] { ui::ShowPanel(page, false); });
    return tools;
}

}  // namespace VlmTorvan
