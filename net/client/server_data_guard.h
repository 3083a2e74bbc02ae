// ServerDataGuard: detects changes to the client's copy of the server data made by anything
// but the client itself. The client records a digest of the tree after each change of its own
// and checks it before applying the server's next update.
#pragma once

#include <cstdint>

namespace VlmNET {

class DataNode;

class ServerDataGuard {
  public:
    // Remembers the tree's current content (null counts as an empty tree).
    void Record(const DataNode* tree) { digest_ = Digest(tree); }
    // True when the tree still has the content last recorded.
    bool Matches(const DataNode* tree) const { return Digest(tree) == digest_; }

    // A 64-bit digest of the tree's names, values and structure (its binary form).
    static uint64_t Digest(const DataNode* tree);

  private:
    uint64_t digest_ = 0;
};

}  // namespace VlmNET
