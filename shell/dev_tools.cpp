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

constexpr const char* kBoard = "honor";

}  // namespace

void AccountTools::Say(std::string text) {
    if (output) output->text = std::move(text);
}

void AccountTools::NewsLoad() {
    Say("Loading...");
    engine::Ref<AccountTools> self(this);
    Velmora::News::Load<Velmora::News>(world().Service<AccountSession>().manager(), 1, 10,
                                       [self](Velmora::NewsList<Velmora::News> list) {
        AccountTools* t = self.Get();
        if (!t) return;
        if (!list.success) return t->Say("Failed: " + list.error);
        if (list.items.empty()) return t->Say("List is empty");
        t->Say(NewsText(t->world().localization(), list.items));
    });
}

void AccountTools::CustomDataLoad() {
    AccountSession& session = world().Service<AccountSession>();
    VelmoraUser* user = session.user();
    if (!user) return Say("Not logged in");
    Say("Loading...");
    engine::Ref<AccountTools> self(this);
    Velmora::User::Load(session.manager(), {session.manager().localUser()}, [self](bool ok) {
        AccountTools* t = self.Get();
        if (!t) return;
        VelmoraUser* u = t->world().Service<AccountSession>().user();
        if (!ok || !u) return t->Say("Failed to load the data");
        std::string text;
        for (const auto& [k, v] : u->customData.items())
            text += fmt::format("{}: {}\n", k, v.is_string() ? v.get<std::string>() : v.dump());
        t->Say(text.empty() ? "List is empty" : text);
    });
}

void AccountTools::CustomDataPost() {
    AccountSession& session = world().Service<AccountSession>();
    VelmoraUser* user = session.user();
    if (!user) return Say("Not logged in");
    if (key->text().empty()) return Say("Enter the data key");
    user->customData[key->text()] = value->text();
    Say("Loading...");
    engine::Ref<AccountTools> self(this);
    user->Update(session.manager(), [self](bool ok, const std::string& message) {
        if (AccountTools* t = self.Get()) t->Say(ok ? "Data was registered" : "Failed: " + message);
    });
}

void AccountTools::UserFriends() {
    AccountSession& session = world().Service<AccountSession>();
    VelmoraUser* user = session.user();
    if (!user) return Say("Not logged in");
    Say("Loading...");
    engine::Ref<AccountTools> self(this);
    user->LoadFriends(session.manager(), Velmora::eContactType::Friend, [self](bool ok) {
        AccountTools* t = self.Get();
        if (!t) return;
        VelmoraUser* u = t->world().Service<AccountSession>().user();
        if (!ok || !u) return t->Say("Failed to load the friends");
        std::string text;
        for (const auto& f : u->friends()) text += f->userName() + "\n";
        t->Say(text.empty() ? "List is empty" : text);
    });
}

void AccountTools::UserFriendsAdd() {
    AccountSession& session = world().Service<AccountSession>();
    VelmoraUser* user = session.user();
    if (!user) return Say("Not logged in");
    if (key->text().empty()) return Say("Digit the username");
    Say("Loading...");
    engine::Ref<AccountTools> self(this);
    user->AddContact(session.manager(), 0, key->text(), Velmora::eContactType::Friend,
                     [self](bool, const std::string& message) {
                         if (AccountTools* t = self.Get()) t->Say(message);
                     });
}

void AccountTools::UserFriendsRemove() {
    AccountSession& session = world().Service<AccountSession>();
    VelmoraUser* user = session.user();
    if (!user) return Say("Not logged in");
    if (key->text().empty()) return Say("Digit the username");
    Say("Loading...");
    engine::Ref<AccountTools> self(this);
    user->RemoveContact(session.manager(), 0, key->text(), [self](bool, const std::string& message) {
        if (AccountTools* t = self.Get()) t->Say(message);
    });
}

void AccountTools::LeaderboardsScores() {
    Say("Loading...");
    engine::Ref<AccountTools> self(this);
    world().Service<AccountSession>().platform().LoadScores(
        kBoard, Velmora::TimeScope::AllTime, 1, 10, [self](const std::vector<Velmora::Score>& scores) {
            AccountTools* t = self.Get();
            if (!t) return;
            if (scores.empty()) return t->Say("List is empty");
            std::string text;
            for (const Velmora::Score& s : scores)
                text += fmt::format("{}) {}: {}\n", s.rank, s.user ? s.user->userName() : std::string("?"), s.value());
            t->Say(text);
        });
}

void AccountTools::LeaderboardsPost() {
    std::int64_t score = 0;
    const std::string& text = key->text();
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), score);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return Say("Enter a score");
    Say("Loading...");
    engine::Ref<AccountTools> self(this);
    world().Service<AccountSession>().platform().ReportScore(score, kBoard, [self](bool ok) {
        if (AccountTools* t = self.Get()) t->Say(ok ? "Score registered" : "Failed to register the score");
    });
}

void AccountTools::AchievementsLoad() {
    Say("Loading...");
    engine::Ref<AccountTools> self(this);
    world().Service<AccountSession>().platform().LoadAchievements<Velmora::Achievement>(
        [self](std::vector<std::shared_ptr<Velmora::Achievement>> list) {
            AccountTools* t = self.Get();
            if (!t) return;
            if (list.empty()) return t->Say("List is empty");
            std::string text;
            for (const auto& a : list) {
                const std::string progress = a->completed() ? "Completed" : fmt::format("{}%", a->points());
                text += fmt::format("[{}] {} ({} times)\n", a->title(), progress, a->finishedCount());
            }
            t->Say(text);
        });
}

void AccountTools::AchievementsPost() {
    double progress = 0;
    const std::string& text = value->text();
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), progress);
    if (key->text().empty() || ec != std::errc() || end != text.data() + text.size() || !(progress > 0))
        return Say("Progress must be a number greater than 0");
    Say("Loading...");
    engine::Ref<AccountTools> self(this);
    world().Service<AccountSession>().platform().ReportProgress(key->text(), progress, [self](bool ok) {
        if (AccountTools* t = self.Get()) t->Say(ok ? "Progress registered" : "Failed to register the progress");
    });
}

void AccountTools::MessagesLoad() {
    Say("Loading...");
    engine::Ref<AccountTools> self(this);
    Velmora::Mail::Load<Velmora::Mail>(world().Service<AccountSession>().manager(), {},
                                       [self](Velmora::RecordList<Velmora::Mail> list) {
        AccountTools* t = self.Get();
        if (!t) return;
        if (!list.success) return t->Say("Failed: " + list.error);
        if (list.items.empty()) return t->Say("List is empty");
        std::string text;
        for (const auto& mail : list.items) {
            text += fmt::format("#{} from {} on {}\n{}\n{}\n\n", mail->id,
                                mail->fromUser ? mail->fromUser->userName() : std::string("?"),
                                engine::FormatDate(t->world().localization(), mail->sendDate / (Velmora::kTicksPerSecond / 1000), "d MMM yyyy"),
                                mail->subject, mail->message);
        }
        t->Say(text);
    });
}

void AccountTools::MessagesPost() {
    if (key->text().empty() || value->text().empty() || message->text().empty())
        return Say("Enter To, Subject and Message");
    Say("Loading...");
    engine::Ref<AccountTools> self(this);
    Velmora::Mail::Send(world().Service<AccountSession>().manager(), {}, {key->text()}, 0, value->text(),
                        message->text(), false, [self](bool ok, const std::string& text) {
                            if (AccountTools* t = self.Get()) t->Say(ok ? "Message has been sent" : "Send failed: " + text);
                        });
}

void AccountTools::UserFilesLoad() {
    Say("Loading...");
    engine::Ref<AccountTools> self(this);
    Velmora::UserFile::Load<Velmora::UserFile>(world().Service<AccountSession>().manager(), 0, false, 1, 20,
                                               [self](Velmora::RecordList<Velmora::UserFile> list) {
        AccountTools* t = self.Get();
        if (!t) return;
        if (!list.success) return t->Say("Failed: " + list.error);
        std::string text = fmt::format("Files loaded: {}", list.items.size());
        for (const auto& file : list.items) text += "\n" + file->name;
        t->Say(text);
    });
}

void AccountTools::UserFilesUpload() {
    const Velmora::Bytes picture = screenshot ? screenshot() : Velmora::Bytes{};
    if (picture.empty()) return Say(" -- error: no picture to upload");
    Say("Loading...");
    auto file = std::make_shared<Velmora::UserFile>();
    file->name = "screenshot.png";
    engine::Ref<AccountTools> self(this);
    file->Update(world().Service<AccountSession>().manager(), picture, [self, file](bool ok, const std::string& text) {
        if (AccountTools* t = self.Get()) t->Say(ok ? "Upload success: " + file->url : " -- error: " + text);
    });
}

AccountTools& BuildDevTools(engine::World& world, engine::Entity& parent) {
    engine::Entity& page = ui::Panel(world, &parent, "DevTools", {140, 20, 1000, 620});
    ui::Label(world, &page, "Title", {0, 570, 1000, 40}, "Account tools (developers)", 24, engine::TextAlign::Center);
    auto& tools = page.AddComponent<AccountTools>();
    tools.key = &ui::Field(world, &page, "Key", {20, 520, 300, 36}, "key / user / score / id");
    tools.value = &ui::Field(world, &page, "Value", {340, 520, 300, 36}, "value / progress / subject");
    tools.message = &ui::Field(world, &page, "Message", {660, 520, 320, 36}, "message");
    struct Action {
        const char* name;
        void (AccountTools::*run)();
    };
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
    float y = 474;
    for (const Action& a : actions) {
        ui::Button(world, &page, a.name, {20, y, 220, 30}, a.name, [&tools, run = a.run] { (tools.*run)(); });
        y -= 33;
    }
    tools.output = &ui::Label(world, &page, "Output", {260, 70, 720, 436}, "", 15);
    tools.output->wrap = true;
    ui::Button(world, &page, "Close", {840, 16, 140, 40}, "Close", [&page] { ui::ShowPanel(page, false); });
    return tools;
}

}  // namespace VlmTorvan
