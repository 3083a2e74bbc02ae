// Player: the identity of one participant — id, name, aliases — and its data tree
// (DataNodeContainer). Players compare equal by id; a missing player counts as id 0. The
// server's connections and the client's own connection are players too.
//
// `id` may be reset by a transport thread when a connection closes, so it is atomic; the other
// fields belong to the owner's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/wire/data_node.h"

namespace VlmNET {

// The protocol version spoken in the handshake; also the value of a nameless root node.
inline constexpr int32_t kProtocolVersion = Serialization::kVersion;

class DataNodeContainer {
  public:
    // The data tree; absent until a value is first set.
    std::shared_ptr<DataNode> data;

    // Sets the value at `path`, creating the tree (a root "Version" holding the protocol
    // version) on the first value; an absent value removes the path. Returns the node that
    // holds the value (for a removal, see DataNode::SetHierarchy); null when there is no tree
    // and the value is absent.
    DataNode* Set(std::string_view path, const Value& value);
    // The node at `path`, or null.
    DataNode* Get(std::string_view path) const;
    // The value at `path` converted to T, or `defaultValue`.
    template <typename T>
    T Get(std::string_view path, T defaultValue) const;
};

class Player : public DataNodeContainer {
  public:
    std::atomic<int32_t> id{0};
    std::string name = "Guest";
    // Created on first use.
    std::unique_ptr<std::vector<std::string>> aliases;

    Player() = default;
    Player(std::string name, int32_t id) : id(id), name(std::move(name)) {}
    Player(const Player& other);
    Player& operator=(const Player& other);
    virtual ~Player() = default;

    // False for an empty text or one already present.
    bool AddAlias(std::string_view alias);
    // Exact, case-sensitive.
    bool HasAlias(std::string_view alias) const;

    bool operator==(const Player& other) const { return this == &other || id == other.id; }
    // True for a player without an id.
    bool operator!() const { return id == 0; }
};

// Equality with missing players, which count as id 0.
inline bool SamePlayer(const Player* a, const Player* b) {
    return (a ? a->id.load() : 0) == (b ? b->id.load() : 0);
}

template <typename T>
T DataNodeContainer::Get(std::string_view path, T defaultValue) const {
    const DataNode* node = Get(path);
    return node ? node->Get<T>(std::move(defaultValue)) : std::move(defaultValue);
}

// Hands out player ids 1, 2, ...: each server holds its own, so servers in one process never
// disturb each other's numbering.
class PlayerIdCounter {
  public:
    int32_t Next() { return ++last_; }
    void Reset() { last_ = 0; }

  private:
    std::atomic<int32_t> last_{0};
};

}  // namespace VlmNET

template <>
struct std::hash<VlmNET::Player> {
    size_t operator()(const VlmNET::Player& p) const noexcept { return std::hash<int32_t>()(p.id); }
};
