// IConnection: a carrier supplied by the application in place of a socket (a platform relay,
// a test double). A TcpProtocol with a custom connection sends and receives through it and
// tells it when the connection closes. Calls come from the owner's thread, and OnDisconnect
// also from whichever thread closes the connection.
#pragma once

#include "net/wire/buffer.h"

namespace VlmNET {

class IConnection {
  public:
    virtual ~IConnection() = default;

    virtual bool isConnected() const = 0;
    // Sends the frame at the buffer's read position (`size()` bytes); a copy of the reference
    // holds on to the buffer. False means the carrier has failed.
    virtual bool SendPacket(const BufferRef& buffer) = 0;
    // Hands out the next received buffer, positioned at its identifier byte; false (and null)
    // when there is none.
    virtual bool ReceivePacket(BufferRef& buffer) = 0;
    virtual void OnDisconnect() = 0;
};

}  // namespace VlmNET
