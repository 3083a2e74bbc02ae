// PipeEnd: one end of a pair of linked in-memory carriers that stand in for a socket. What one
// end sends, whole frames at a time, the other end receives in order; either end closing closes
// both. Connects an app's client to a GameServer in the same process (see in_process_apps.h).
// Either end may be used from any thread: the inboxes are locked queues.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "net/wire/iconnection.h"
#include "net/wire/packet_queue.h"

namespace VlmNET {

class PipeEnd : public IConnection {
  public:
    static std::pair<std::shared_ptr<PipeEnd>, std::shared_ptr<PipeEnd>> Pair();

    bool isConnected() const override { return *open_; }
    // Splits the buffer into its length-prefixed frames; a frame whose length does not fit
    // what is left ends the split (nothing after it is delivered).
    bool SendPacket(const BufferRef& buffer) override;
    bool ReceivePacket(BufferRef& buffer) override;
    void OnDisconnect() override { *open_ = false; }

  private:
    std::shared_ptr<PacketQueue> inbox_ = std::make_shared<PacketQueue>();
    std::shared_ptr<PacketQueue> peerInbox_;
    std::shared_ptr<std::atomic<bool>> open_;
};

}  // namespace VlmNET
