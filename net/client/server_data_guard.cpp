#include "net/client/server_data_guard.h"

#include "net/wire/data_node.h"

namespace VlmNET {

uint64_t ServerDataGuard::Digest(const DataNode* tree) {
    // FNV-1a: not a defence against a deliberate forgery, which needs no more than writing the
    // copy and the digest together, but any accidental or careless change shows.
    uint64_t h = 14695981039346656037ull;
    if (!tree) return h;
    for (uint8_t b : tree->ToArray(DataNode::SaveType::Binary)) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace VlmNET
