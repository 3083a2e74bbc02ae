// Arbitrary bytes as the answers of contacts, mail, groups, matches, tournaments,
// achievements, inventory and user files. Nothing may crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/achievement.h"
#include "platform/inventory.h"
#include "platform/mail.h"
#include "platform/tournament.h"
#include "platform/user_file.h"
#include "platform/user_group.h"

// Reads the bytes as a list answer with no transport error and feeds every object in "results" to
// all eight record types, whatever it looks like. Input that is no list answer ends early, as it
// leaves no records. The text is built from pointer and size because the input need not end in a
// zero byte and may contain some.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Velmora;
    std::string text(reinterpret_cast<const char*>(data), size);
    ListAnswer list = ReadListAnswer(text, "");
    for (const nlohmann::json& record : list.records) {
        Mail mail;
        mail.FromHashtable(record);
        MailCount count;
        count.FromHashtable(record);
        UserGroup group;
        group.FromHashtable(record);
        Match match;
        match.FromHashtable(record);
        (void)match.ToJson();
        Tournament tournament;
        tournament.FromHashtable(record);
        Achievement achievement;
        achievement.FromHashtable(record);
        (void)Achievement::Compare(achievement, achievement);
        Inventory item;
        item.FromHashtable(record);
        UserFile file;
        file.FromHashtable(record);
    }
    return 0;
}
