/*
 * Reads and writes the administrator key list and turns ban decisions into entries of the file
 * store's ban list. Explanatory lines starting with "//" go into the same list as the banned
 * values. BanPlayer and BanKeyword save at once, while ReplaceBanList changes only the list in
 * memory.
 */
#include "net/server/administration.h"

#include <fmt/format.h>

#include "net/server/server_log.h"
#include "net/wire/tools.h"

namespace VlmNET {
namespace {

// Empty when the link has no TCP endpoint; BanPlayer then adds no address entry.
std::string IPText(const TcpPlayer& player) {
    const auto endpoint = player.link.tcpEndPoint();
    return endpoint ? endpoint->address.to_string() : std::string();
}

}  // namespace

// The alias list may be absent as well as empty, so both are tested before front().
std::string Administration::Identity(const TcpPlayer& player) {
    if (player.aliases && !player.aliases->empty()) return player.aliases->front();
    return player.address();
}

void Administration::Load(const FileStore& files) {
    if (Tools::LoadList(files.dataPaths, files.GetPath(fileName), keys)) {
        ServerLog::Print(fmt::format("Admins: {}", keys.size()));
    } else {
        ServerLog::Print("Admins: file not found");
    }
}

void Administration::Save(const FileStore& files) const {
    Tools::SaveList(files.dataPaths, files.GetPath(fileName), keys);
}

void Administration::BanPlayer(FileStore& files, const TcpPlayer& target, const TcpPlayer* banner) {
    std::string comment = "// [" + target.name + "]";
    if (banner) {
        comment += " banned by [" + banner->name + "]- " + Identity(*banner);
    } else {
        comment += " banned by the server";
    }
    files.banList.insert(comment);
    if (const std::string ip = IPText(target); !ip.empty()) files.banList.insert(ip);
    if (target.aliases)
        for (const std::string& alias : *target.aliases) files.banList.insert(alias);
    files.SaveBanList();
}

void Administration::BanKeyword(FileStore& files, const std::string& keyword,
                                const TcpPlayer& banner) {
    files.banList.insert("// [" + keyword + "] banned by [" + banner.name + "]- " +
                         Identity(banner));
    files.banList.insert(keyword);
    files.SaveBanList();
}

void Administration::ReplaceBanList(FileStore& files, std::string_view text) {
    // An empty line would end the list file early and lose every entry after it.
    files.banList.clear();
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // Without a newline, end is npos and substr takes the whole rest, so an unterminated last
        // line still counts: "a\r\n\nb" gives "a" and "b".
        std::string_view entry = text.substr(0, end);
        if (!entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
        if (!entry.empty()) files.banList.emplace(entry);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

}  // namespace VlmNET
