/*
 * Crosses the two queues: the client's receive queue goes to the server, whose returned queue
 * becomes the client's send queue.
 */
#include "net/objects/game_server_link.h"

namespace VlmNET {

void GameServerLink::AttachLocalClient(TcpProtocol& connection) {
    connection.sendQueue = server_.AttachLocalPlayer(connection.sharedReceiveQueue());
}

void GameServerLink::DetachLocalClient() { server_.DetachLocalPlayer(); }

}  // namespace VlmNET
