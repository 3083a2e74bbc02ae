// GameServer: the file store as players use it — list, save, load and delete files in the
// store's own folder under the server's root.
#include <fmt/format.h>

#include <algorithm>

#include "net/server/game_server.h"
#include "net/wire/tools.h"

namespace VlmNET {
namespace {

// Answers players' requests to list, save, load and delete files by calling the shared store in
// files and logging or sending the outcome. A save with no bytes acts as a deletion, so two
// requests can remove a file. The helper here groups digits from the right for the log: 1234567
// becomes 1234,567 and then 1,234,567.
std::string WithThousandsSeparators(size_t n) {
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

}  // namespace

// Turns "maps\eu" into "maps/eu/" for the search and as the prefix of the names, while the answer
// repeats the path as it was sent.
void GameServer::OnGetFileList(const Inbound& in, Msg::RequestGetFileList& m) {
    TcpPlayer* player = in.player;
    std::string folder = m.path;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    if (!folder.empty() && folder.back() != '/') folder += '/';
    Msg::ResponseGetFileList answer{m.path, {}};
    const auto confined = files.GetConfinedPath(folder.empty() ? "./" : folder);
    // A path that is rejected or not found passes nullopt down the chain, and the player still
    // gets an answer, with no names in it.
    const auto found =
        confined ? Tools::FindDirectory(files.dataPaths, *confined, player->isAdmin) : std::nullopt;
    const auto listed =
        found ? Tools::GetFiles(files.dataPaths, *found, false, player->isAdmin) : std::nullopt;
    // Names as the other file requests take them: relative to the root.
    if (listed)
        for (const std::string& file : *listed)
            answer.names.push_back(folder + file.substr(file.rfind('/') + 1));
    Send(player, answer);
}

void GameServer::OnSaveFile(const Inbound& in, Msg::RequestSaveFile& m) {
    TcpPlayer* player = in.player;
    if (m.data.bytes.empty()) {
        if (files.DeleteFile(m.fileName)) Print(*player, "Deleted " + m.fileName);
    } else if (m.data.bytes.size() > files.maxFileSize) {
        // The size is checked before anything is written. This is the one failure here that the
        // player is told of; a failed write is only logged.
        LogError(*player, fmt::format("Unable to save {} ({} bytes, the limit is {})", m.fileName,
                                      WithThousandsSeparators(m.data.bytes.size()),
                                      WithThousandsSeparators(files.maxFileSize)));
        player->link.SendError("File too large: " + m.fileName);
    } else if (files.SaveFile(m.fileName, m.data.bytes)) {
        Print(*player, fmt::format("Saved {} ({} bytes)", m.fileName,
                                   WithThousandsSeparators(m.data.bytes.size())));
    } else {
        LogError(*player, "Unable to save " + m.fileName);
    }
}

void GameServer::OnLoadFile(const Inbound& in, Msg::RequestLoadFile& m) {
    // A file that cannot be loaded is answered with no bytes, so the requester is not left
    // waiting.
    std::optional<std::vector<uint8_t>> bytes = files.LoadFile(m.fileName);
    Send(in.player, Msg::ResponseLoadFile{m.fileName, {bytes.value_or(std::vector<uint8_t>{})}});
}

void GameServer::OnDeleteFile(const Inbound& in, Msg::RequestDeleteFile& m) {
    if (!m.fileName.empty() && files.DeleteFile(m.fileName))
        Print(*in.player, "Deleted " + m.fileName);
}

}  // namespace VlmNET
