// DataNode: a named, typed value tree addressed by '/'-separated paths, written as indented
// text, as the binary node form of the value encoding, or as that form compressed with LZMA.
//
// A node owns its children (shared pointers, so a child may also be held as a value); values
// are shared between clones, never deep-copied. A node read from text keeps each value as raw
// text until it is first read, when it is resolved to a typed value. Not thread-safe: one
// thread at a time uses a tree (reading a value may resolve it).
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "net/wire/binary_reader.h"
#include "net/wire/binary_writer.h"
#include "net/wire/serialization.h"
#include "net/wire/value.h"

namespace VlmNET {

struct DataPaths;

class DataNode {
public:
    enum class SaveType { Text = 0, Binary = 1, Compressed = 2 };

    // Nodes with at least this many children build a name lookup cache when searched.
    static constexpr size_t LOOKUP_CHILD_REQUIREMENT = 8;
    // Signature of the compressed form.
    static constexpr std::array<uint8_t, 4> mLZMA = {'C', 'D', '0', '1'};
    // Compressed trees larger than this when unpacked are refused.
    static constexpr uint64_t kMaxUncompressedSize = 256u << 20;
    // Text lines deeper than this are refused. A tree held as a value costs the binary form
    // two levels of Serialization::kMaxDepth per text level, so every text tree also writes.
    static constexpr int kMaxTextDepth = Serialization::kMaxDepth / 2;
    // Deepest nesting a tree may reach through paths and merges (see Nesting). Half the binary
    // reader's bound, so a tree within it reads back even inside the records that carry it.
    static constexpr int kMaxDepth = Serialization::kMaxDepth / 2;

    using Ptr = std::shared_ptr<DataNode>;

    std::string name;

    DataNode() = default;
    explicit DataNode(std::string name) : name(std::move(name)) {}
    DataNode(std::string name, Value value)
        : name(std::move(name)), mValue(std::move(value)) {}
    // Copies are deep in structure (children are cloned), values are shared: like Clone().
    DataNode(const DataNode& other);
    DataNode& operator=(const DataNode& other);
    DataNode(DataNode&&) noexcept = default;
    DataNode& operator=(DataNode&&) noexcept = default;
    // Frees the subtree without recursion, so no depth of tree can exhaust the stack.
    ~DataNode();

    // ---- Value ----
    // The value; raw text read from the text form is resolved on first access.
    const Value& value() const;
    void value(Value v);
    // Resolves raw text, preferring `expected` where the text allows several kinds.
    const Value& ResolveValue(std::optional<ValueType> expected) const;
    std::optional<ValueType> type() const;
    bool isSerializable() const { return !mValue.isNone() || !mChildren.empty(); }

    // The value converted to T (Value::ConvertTo rules), or the default.
    template <typename T>
    T Get(T defaultValue = T{}) const {
        auto v = value().ConvertTo<T>();
        return v ? std::move(*v) : std::move(defaultValue);
    }
    // The value converted to the kind of `type` (Value::ConvertTo); none when it does not
    // convert.
    Value Get(const ValueType& type) const { return value().ConvertTo(type.code); }
    // A registered object read from the tree held as value (or from this node's children when
    // the value is not a tree), for types with data-tree functions or fields; null otherwise.
    template <typename T>
    std::shared_ptr<T> GetObject() const {
        if (auto o = value().GetObject<T>()) return o;
        return std::static_pointer_cast<T>(ReadObjectOfType(typeid(T)));
    }

    // ---- Children ----
    const std::vector<Ptr>& children() const { return mChildren; }
    DataNode* AddChild();
    DataNode* AddChild(std::string childName);
    DataNode* AddChild(std::string childName, Value v);
    // Appends an existing node as the last child; null does nothing and returns null.
    DataNode* AddChild(Ptr child);
    // The existing child of that name untouched, or a new child holding `v`.
    DataNode* AddMissingChild(std::string_view childName, Value v);
    // The first child of that name (created when missing) with its value replaced.
    DataNode* SetChild(std::string_view childName, Value v);
    // Replaces the first child named like `node` by it, or removes that child when `node` has
    // neither value nor children; appends `node` when there is no such child. Returns `node`.
    DataNode* ReplaceChild(Ptr node);
    DataNode* GetChild(std::string_view childName) const;
    DataNode* GetChild(std::string_view childName, bool create);
    template <typename T>
    T GetChild(std::string_view childName, T defaultValue = T{}) const {
        const DataNode* c = GetChild(childName);
        return c ? c->Get<T>(std::move(defaultValue)) : std::move(defaultValue);
    }
    bool RemoveChild(std::string_view childName);
    // Depth-first search for the first node of that name below this node (or below the node
    // at `path`).
    DataNode* FindChild(std::string_view childName, std::string_view path = {}) const;
    void Clear();
    // Drops the lookup cache.
    void MarkChildrenAsChanged() const { mCache.reset(); }

    // A deep copy: name, shared value, resolved flag and clones of all children.
    Ptr Clone() const;
    // Copies `other` into this tree; true when a present value was replaced. A tree nesting
    // deeper than kMaxDepth is not merged.
    bool Merge(const DataNode* other, bool replaceExisting);
    // How deeply this tree nests: one level per node from here down, plus one per value held
    // inside a value (a tree held as a value adds one and its own nesting). Counting stops
    // past `limit`: a deeper tree answers limit + 1.
    int Nesting(int limit = kMaxDepth) const;
    // The nesting a value adds to the node holding it (0 for plain values), counted likewise.
    static int Nesting(const Value& v, int limit = kMaxDepth);

    // ---- Paths ('/' or '\' separated) ----
    DataNode* GetHierarchy(std::string_view path) const;
    template <typename T>
    T GetHierarchy(std::string_view path, T defaultValue = T{}) const {
        const DataNode* n = GetHierarchy(path);
        return n ? n->Get<T>(std::move(defaultValue)) : std::move(defaultValue);
    }
    // Sets the value at `path` (a DataNode value copies its value and clones its children);
    // an absent value removes the node. Returns the node holding the value, or for a removal
    // the parent (or the deepest node found), or null. A path and value that together would
    // nest deeper than kMaxDepth below this node change nothing and answer null.
    DataNode* SetHierarchy(std::string_view path, const Value& v);
    // True when `v` set at `path` nests within kMaxDepth below the node it is set on.
    static bool FitsDepth(std::string_view path, const Value& v);
    DataNode* RemoveHierarchy(std::string_view path);

    // ---- Forms ----
    // Text form, `tab` levels deep.
    void Write(std::ostream& out, int tab = 0) const;
    // Binary form (code 14 + node form), or the compressed form.
    void Write(BinaryWriter& writer, bool compressed) const;
    std::vector<uint8_t> ToArray(SaveType type = SaveType::Binary) const;
    // The text form; empty for a node that is not serializable.
    std::string ToString() const;

    static Ptr Read(std::istream& in);
    static Ptr ReadText(std::string_view text);
    static Ptr Read(std::span<const uint8_t> bytes);
    // The compressed form is refused when it unpacks to more than `maxUnpacked` bytes.
    static Ptr Read(std::span<const uint8_t> bytes, SaveType type,
                    uint64_t maxUnpacked = kMaxUncompressedSize);
    static Ptr Read(std::span<const uint8_t> bytes, bool binary) {
        return Read(bytes, binary ? SaveType::Binary : SaveType::Text);
    }
    static SaveType GetSaveType(std::span<const uint8_t> bytes);

    // Writes the chosen form to a file through the layer's file writer; the flags go to it.
    bool Write(const DataPaths& paths, const std::string& path, SaveType type,
               bool inDocuments = false, bool allowConfig = false) const;
    bool Write(const DataPaths& paths, const std::string& path, bool binary) const {
        return Write(paths, path, binary ? SaveType::Binary : SaveType::Text);
    }
    // Reads a file in any form; null when it cannot be read or decoded.
    static Ptr Read(const DataPaths& paths, const std::string& path, bool allowConfig);

    // Deep structural equality of names, values and children.
    bool operator==(const DataNode& other) const;

private:
    friend class DataNodeText;

    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Cache = std::unordered_map<std::string, DataNode*, NameHash, std::equal_to<>>;

    std::shared_ptr<void> ReadObjectOfType(std::type_index type) const;
    int IndexOf(std::string_view childName) const;
    bool MergeBounded(const DataNode* other, bool replaceExisting);
    static bool FitsDepth(size_t levels, const Value& v);
    void RemoveAt(size_t index);
    // Gives this node `v`: a tree's value and clones of its children, or the value itself.
    void Assign(const Value& v);
    // Raw text read from the text form; value() resolves it.
    void SetRaw(std::string text);

    mutable Value mValue;
    mutable bool mResolved = true;
    // Mutable because resolving raw text consumes the children that carried the value.
    mutable std::vector<Ptr> mChildren;
    mutable std::unique_ptr<Cache> mCache;
};

}  // namespace VlmNET
