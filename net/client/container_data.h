// Data trees of players and channels as the client keeps them: a tree is made on the first
// value set, with the root named "Version" holding the protocol version.
#pragma once

#include <memory>
#include <string_view>

#include "net/wire/data_node.h"
#include "net/wire/player.h"

namespace VlmNET {

inline std::shared_ptr<DataNode> NewVersionRoot() {
    return std::make_shared<DataNode>("Version", Value(kProtocolVersion));
}

// Sets `value` at `path` in the container's tree and returns the node holding it. Without a
// tree, a none value changes nothing and returns null; any other value makes the tree first.
inline DataNode* SetContainerData(DataNodeContainer& container, std::string_view path,
                                  const Value& value) {
    if (!container.data) {
        if (value.isNone()) return nullptr;
        container.data = NewVersionRoot();
    }
    return container.data->SetHierarchy(path, value);
}

}  // namespace VlmNET
