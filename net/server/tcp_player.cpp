/*
 * Looks up a player's channel memberships by walking the joined channels, and builds the prefix of
 * the player's log lines.
 */
#include "net/server/tcp_player.h"

#include <fmt/format.h>

#include <algorithm>

#include "net/server/channel.h"

namespace VlmNET {

Channel* TcpPlayer::GetChannel(int32_t channelID) const {
    for (Channel* c : channels)
        if (c->id == channelID) return c;
    return nullptr;
}

bool TcpPlayer::SharesChannelWith(const TcpPlayer& other, const Channel* except) const {
    for (const Channel* c : channels) {
        // Two players whose one common channel is `except` therefore count as sharing none.
        if (c == except) continue;
        if (std::find(other.channels.begin(), other.channels.end(), c) != other.channels.end())
            return true;
    }
    return false;
}

std::string TcpPlayer::LogPrefix() const {
    std::string text = fmt::format("[{}] {} ({}", id.load(), name, link.address());
    if (aliases)
        for (const std::string& alias : *aliases) text += ", " + alias;
    return text + "): ";
}

}  // namespace VlmNET
