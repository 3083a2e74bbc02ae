// The game server the app connects to unless told otherwise: its host name is a build setting
// (cmake -DVLMTORVAN_SERVER_ADDRESS=host).
#pragma once

#ifndef VLMTORVAN_SERVER_ADDRESS
#define VLMTORVAN_SERVER_ADDRESS "127.0.0.1"
#endif

namespace VlmTorvan {

inline constexpr const char* kDefaultServerAddress = VLMTORVAN_SERVER_ADDRESS;
inline constexpr int kDefaultServerPort = 27435;
// Players a game server takes before a lobby's pick sends new ones to another server.
inline constexpr int kGameServerCapacity = 200;

}  // namespace VlmTorvan
