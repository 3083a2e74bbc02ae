/*
 * Builds, searches, merges, copies and saves a tree of named values. Paths are split into parts
 * and walked one GetChild at a time; lookups in wide nodes go through a cache of raw child
 * pointers, so code that removes or replaces children must drop it. A value read from text stays
 * raw until value() or ResolveValue() resolves it. Nesting measures depth before a merge or a path
 * write, so a refused call changes nothing. For saving, ToArray produces a form and Read takes it
 * back, with GetSaveType telling the forms apart by their first bytes.
 */
#include "net/wire/data_node.h"

#include <algorithm>
#include <sstream>

#include "net/wire/data_node_text.h"
#include "net/wire/lzma.h"
#include "net/wire/tools.h"
#include "net/wire/type_registry.h"

namespace VlmNET {
namespace {

// The parts of a path; '\' counts as '/', empty parts are skipped.
std::vector<std::string_view> SplitPath(std::string_view path, std::string& storage) {
    // The returned parts are views into `storage`, so the caller must keep it alive and unchanged
    // while using them. For example, a\b//c gives a, b and c.
    storage.assign(path);
    std::replace(storage.begin(), storage.end(), '\\', '/');
    std::vector<std::string_view> parts;
    std::string_view rest = storage;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return parts;
}

}  // namespace

// The lookup cache is left out, since its pointers lead to the other tree's children.
DataNode::DataNode(const DataNode& other)
    : name(other.name), mValue(other.mValue), mResolved(other.mResolved) {
    // Level by level with a list of open nodes: recursion would follow the tree's depth.
    std::vector<std::pair<const DataNode*, DataNode*>> open{{&other, this}};
    while (!open.empty()) {
        const auto [from, to] = open.back();
        open.pop_back();
        to->mChildren.reserve(from->mChildren.size());
        for (const Ptr& c : from->mChildren) {
            auto copy = std::make_shared<DataNode>(c->name, c->mValue);
            // The constructor marks the value as resolved, so raw text needs its flag copied or it
            // would be taken for a finished string.
            copy->mResolved = c->mResolved;
            open.emplace_back(c.get(), copy.get());
            to->mChildren.push_back(std::move(copy));
        }
    }
}

// Moves a node's children to the work list before the node is freed, so its own destructor finds
// an empty list and does not descend.
DataNode::~DataNode() {
    std::vector<Ptr> pending = std::move(mChildren);
    while (!pending.empty()) {
        Ptr node = std::move(pending.back());
        pending.pop_back();
        // A child still shared elsewhere lives on with its subtree.
        if (node.use_count() != 1) continue;
        for (Ptr& c : node->mChildren) pending.push_back(std::move(c));
        node->mChildren.clear();
    }
}

DataNode& DataNode::operator=(const DataNode& other) {
    if (this != &other) {
        // The copy is complete before anything here is released, so `other` may be a node inside
        // this tree. The move also brings over the copy's empty cache, dropping pointers to the
        // old children.
        DataNode copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// ---- Value ----

const Value& DataNode::value() const {
    if (!mResolved) DataNodeText::Resolve(*this, std::nullopt);
    return mValue;
}

void DataNode::value(Value v) {
    mValue = std::move(v);
    mResolved = true;
}

const Value& DataNode::ResolveValue(std::optional<ValueType> expected) const {
    // `expected` counts only while the text is still raw; an already resolved value comes back as
    // it is.
    if (!mResolved) DataNodeText::Resolve(*this, expected);
    return mValue;
}

void DataNode::SetRaw(std::string text) {
    mValue = Value(std::move(text));
    mResolved = false;
}

std::optional<ValueType> DataNode::type() const {
    const Value& v = value();
    if (v.isNone()) return std::nullopt;
    return Serialization::TypeOf(v);
}

// Builds a registered object from child nodes. The type's own readNode function takes precedence
// over its field list; a type with neither answers null, as does an unregistered one.
std::shared_ptr<void> DataNode::ReadObjectOfType(std::type_index type) const {
    const TypeEntry* entry = TypeRegistry::Find(type);
    if (!entry) return nullptr;
    std::shared_ptr<DataNode> tree = value().node();
    const DataNode& source = tree ? *tree : *this;
    if (entry->readNode) {
        std::shared_ptr<void> object = entry->create();
        entry->readNode(object.get(), source);
        return object;
    }
    if (entry->fields.empty()) return nullptr;
    std::shared_ptr<void> object = entry->create();
    for (const Ptr& child : source.mChildren) {
        // Children without a matching field are skipped; when a name occurs twice, the later child
        // is set last.
        for (const FieldInfo& f : entry->fields) {
            if (f.name == child->name) {
                f.set(object.get(), child->value());
                break;
            }
        }
    }
    return object;
}

// ---- Children ----

DataNode* DataNode::AddChild() { return AddChild(std::make_shared<DataNode>()); }

DataNode* DataNode::AddChild(std::string childName) {
    return AddChild(std::make_shared<DataNode>(std::move(childName)));
}

DataNode* DataNode::AddChild(std::string childName, Value v) {
    return AddChild(std::make_shared<DataNode>(std::move(childName), std::move(v)));
}

DataNode* DataNode::AddChild(Ptr child) {
    if (!child) return nullptr;
    // Appending keeps every cached first match valid.
    mChildren.push_back(std::move(child));
    // The tree keeps ownership; the pointer stays good when the list grows, because only the
    // shared pointers move.
    return mChildren.back().get();
}

DataNode* DataNode::AddMissingChild(std::string_view childName, Value v) {
    // An existing child is returned even when it holds no value, and `v` is then dropped.
    if (DataNode* c = GetChild(childName)) return c;
    return AddChild(std::string(childName), std::move(v));
}

DataNode* DataNode::SetChild(std::string_view childName, Value v) {
    DataNode* c = GetChild(childName, true);
    c->value(std::move(v));
    return c;
}

DataNode* DataNode::ReplaceChild(Ptr node) {
    if (!node) return nullptr;
    DataNode* raw = node.get();
    const int index = IndexOf(node->name);
    if (index < 0) return AddChild(std::move(node));
    // An empty node stands for removal, but only where a child of that name exists; otherwise it
    // was appended above like any other.
    if (node->value().isNone() && node->mChildren.empty()) {
        RemoveAt(static_cast<size_t>(index));
    } else {
        mChildren[static_cast<size_t>(index)] = std::move(node);
        MarkChildrenAsChanged();
    }
    return raw;
}

int DataNode::IndexOf(std::string_view childName) const {
    for (size_t i = 0; i < mChildren.size(); ++i) {
        if (mChildren[i]->name == childName) return static_cast<int>(i);
    }
    return -1;
}

// `index` must be in range; the callers take it from IndexOf. The cache may point to the erased
// child, so it goes too.
void DataNode::RemoveAt(size_t index) {
    mChildren.erase(mChildren.begin() + static_cast<std::ptrdiff_t>(index));
    MarkChildrenAsChanged();
}

DataNode* DataNode::GetChild(std::string_view childName) const {
    if (mChildren.size() < LOOKUP_CHILD_REQUIREMENT) {
        const int index = IndexOf(childName);
        return index < 0 ? nullptr : mChildren[static_cast<size_t>(index)].get();
    }
    if (!mCache) mCache = std::make_unique<Cache>();
    if (auto it = mCache->find(childName); it != mCache->end()) {
        // A child renamed since it was cached no longer answers to the old name.
        if (it->second->name == childName) return it->second;
        mCache->erase(it);
    }
    const int index = IndexOf(childName);
    // Misses are not cached, so a child appended later under this name is found without dropping
    // the cache.
    if (index < 0) return nullptr;
    DataNode* found = mChildren[static_cast<size_t>(index)].get();
    mCache->emplace(std::string(childName), found);
    return found;
}

DataNode* DataNode::GetChild(std::string_view childName, bool create) {
    if (DataNode* c = GetChild(childName)) return c;
    return create ? AddChild(std::string(childName)) : nullptr;
}

bool DataNode::RemoveChild(std::string_view childName) {
    const int index = IndexOf(childName);
    if (index < 0) return false;
    RemoveAt(static_cast<size_t>(index));
    return true;
}

// Depth first in child order: with children a and x, where a also has a child x, a search for x
// returns the one below a. The start node itself is not compared.
DataNode* DataNode::FindChild(std::string_view childName, std::string_view path) const {
    const DataNode* start = path.empty() ? this : GetHierarchy(path);
    if (!start) return nullptr;
    for (const Ptr& c : start->mChildren) {
        if (c->name == childName) return c.get();
        if (DataNode* found = c->FindChild(childName)) return found;
    }
    return nullptr;
}

void DataNode::Clear() {
    mValue = Value();
    mResolved = true;
    mChildren.clear();
    MarkChildrenAsChanged();
}

DataNode::Ptr DataNode::Clone() const { return std::make_shared<DataNode>(*this); }

// Depth is measured once here, so MergeBounded can recurse through `other` without checking again.
bool DataNode::Merge(const DataNode* other, bool replaceExisting) {
    if (!other || other == this || other->Nesting() > kMaxDepth) return false;
    return MergeBounded(other, replaceExisting);
}

bool DataNode::MergeBounded(const DataNode* other, bool replaceExisting) {
    bool changed = false;
    const Value& theirs = other->value();
    if (!theirs.isNone() && (replaceExisting || value().isNone())) {
        // Filling an absent value is not reported: 5 over nothing gives false, 5 over 3 with
        // replaceExisting gives true.
        changed = !mValue.isNone();
        value(theirs);
    }
    // A snapshot: merging may add children to a tree that contains `other`.
    const std::vector<Ptr> children = other->mChildren;
    for (const Ptr& child : children) {
        // Children of `other` that share a name all merge into the first child of that name here.
        if (GetChild(child->name, true)->MergeBounded(child.get(), replaceExisting)) changed = true;
    }
    return changed;
}

// A lone node with a plain value answers 1; a child holding an array of numbers makes it 2 + 1 =
// 3. A value gets only the part of the limit left below its node's level.
int DataNode::Nesting(int limit) const {
    int deepest = 0;
    std::vector<std::pair<const DataNode*, int>> open{{this, 1}};
    while (!open.empty()) {
        const auto [node, level] = open.back();
        open.pop_back();
        if (level > limit) return limit + 1;
        // Raw text from the text form is a plain value until resolved.
        const int inValue = node->mResolved ? Nesting(node->mValue, limit - level) : 0;
        deepest = std::max(deepest, level + inValue);
        if (deepest > limit) return limit + 1;
        for (const Ptr& c : node->mChildren) open.emplace_back(c.get(), level + 1);
    }
    return deepest;
}

// A plain value adds 0, an array of numbers 1, an array of such arrays 2. A held tree adds 1 plus
// its own levels, so a single-node tree with a plain value adds 2.
int DataNode::Nesting(const Value& v, int limit) {
    // Values nest only as deeply as the reader allowed; `limit` bounds the recursion anyway.
    const auto* array = v.TryGet<ValueArray>();
    const auto* object = v.TryGet<ObjectValue>();
    const std::shared_ptr<DataNode> tree = v.node();
    if (!tree && !array && !(object && object->type)) return 0;
    if (limit < 1) return limit + 1;
    int inner = 0;
    if (tree) {
        inner = tree->Nesting(limit - 1);
    } else if (array) {
        for (const Value& item : array->items) {
            inner = std::max(inner, Nesting(item, limit - 1));
            if (inner > limit - 1) break;
        }
    } else {
        for (const FieldInfo& f : object->type->fields) {
            inner = std::max(inner, Nesting(f.get(object->object.get()), limit - 1));
            if (inner > limit - 1) break;
        }
    }
    return std::min(limit + 1, 1 + inner);
}

// ---- Paths ----

DataNode* DataNode::GetHierarchy(std::string_view path) const {
    std::string storage;
    const auto parts = SplitPath(path, storage);
    // An empty path finds nothing, whereas SetHierarchy takes it to mean this node.
    if (parts.empty()) return nullptr;
    const DataNode* node = this;
    for (std::string_view part : parts) {
        node = node->GetChild(part);
        if (!node) return nullptr;
    }
    return const_cast<DataNode*>(node);
}

// A plain value leaves the children alone; a tree replaces both value and children, while this
// node keeps its own name.
void DataNode::Assign(const Value& v) {
    const std::shared_ptr<DataNode> tree = v.node();
    if (!tree) {
        value(v);
        return;
    }
    // Value and clones are taken before this node changes, because the tree may contain this node
    // or be held in its value.
    const Value theirs = tree->value();
    std::vector<Ptr> clones;
    clones.reserve(tree->mChildren.size());
    for (const Ptr& c : tree->mChildren) clones.push_back(c->Clone());
    value(theirs);
    mChildren = std::move(clones);
    MarkChildrenAsChanged();
}

bool DataNode::FitsDepth(size_t levels, const Value& v) {
    if (levels >= static_cast<size_t>(kMaxDepth)) return false;
    const int above = static_cast<int>(levels);
    const std::shared_ptr<DataNode> tree = v.node();
    // A tree's root becomes the node at the path and adds no extra level; any other value needs
    // that node plus its own nesting. A number at a/b gives 2 + 1 = 3 levels: this node, a and b.
    const int below = tree ? tree->Nesting(kMaxDepth - above) : 1 + Nesting(v, kMaxDepth - above);
    return above + below <= kMaxDepth;
}

bool DataNode::FitsDepth(std::string_view path, const Value& v) {
    std::string storage;
    return FitsDepth(SplitPath(path, storage).size(), v);
}

DataNode* DataNode::SetHierarchy(std::string_view path, const Value& v) {
    std::string storage;
    const auto parts = SplitPath(path, storage);
    // Checked before a node is created, so a refused call leaves no half-built path. Removal adds
    // nothing and skips the check.
    if (!v.isNone() && !FitsDepth(parts.size(), v)) return nullptr;
    if (parts.empty()) {
        Assign(v);
        return this;
    }
    if (!v.isNone()) {
        DataNode* node = this;
        for (std::string_view part : parts) node = node->GetChild(part, true);
        node->Assign(v);
        return node;
    }
    if (parts.size() == 1) {
        RemoveChild(parts[0]);
        return nullptr;
    }
    DataNode* parent = this;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        DataNode* next = parent->GetChild(parts[i]);
        // Nothing to remove: for a/b/c with only a present, the answer is a.
        if (!next) return parent;
        parent = next;
    }
    parent->RemoveChild(parts.back());
    return parent;
}

DataNode* DataNode::RemoveHierarchy(std::string_view path) {
    std::string storage;
    if (SplitPath(path, storage).empty()) {
        // Only the value goes; the children stay.
        value(Value());
        return this;
    }
    return SetHierarchy(path, Value());
}

// ---- Forms ----

void DataNode::Write(std::ostream& out, int tab) const { DataNodeText::Write(out, *this, tab); }

std::string DataNode::ToString() const {
    if (!isSerializable()) return {};
    std::ostringstream out;
    Write(out, 0);
    return out.str();
}

void DataNode::Write(BinaryWriter& writer, bool compressed) const {
    if (compressed) {
        ByteStream binary;
        BinaryWriter w(binary);
        Write(w, false);
        // The signature is written only with packed data. The fallback starts with byte 14
        // instead, so GetSaveType recognises it as binary.
        if (auto packed = Lzma::Compress(binary.bytes())) {
            writer.WriteBytes(mLZMA);
            writer.WriteBytes(*packed);
            return;
        }
        writer.WriteBytes(binary.bytes());  // the binary form when compression fails
        return;
    }
    writer.WriteByte(14);
    Serialization::Write(writer, this);
}

std::vector<uint8_t> DataNode::ToArray(SaveType type) const {
    if (type == SaveType::Text) {
        const std::string text = ToString();
        return {text.begin(), text.end()};
    }
    ByteStream stream;
    BinaryWriter writer(stream);
    Write(writer, type == SaveType::Compressed);
    return stream.ToVector();
}

DataNode::SaveType DataNode::GetSaveType(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4) return SaveType::Binary;
    // The signature is printable itself, so it has to be tested before the text check below.
    if (std::equal(mLZMA.begin(), mLZMA.end(), bytes.begin())) return SaveType::Compressed;
    for (size_t i = 0; i < 4; ++i) {
        // Printable ASCII in all four bytes means text; the binary form fails at once on its
        // leading 14.
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) return SaveType::Binary;
    }
    return SaveType::Text;
}

DataNode::Ptr DataNode::Read(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4) return nullptr;
    return Read(bytes, GetSaveType(bytes));
}

DataNode::Ptr DataNode::Read(std::span<const uint8_t> bytes, SaveType type, uint64_t maxUnpacked) {
    switch (type) {
        case SaveType::Text:
            return ReadText({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        case SaveType::Compressed: {
            if (bytes.size() < 4 || !std::equal(mLZMA.begin(), mLZMA.end(), bytes.begin()))
                return nullptr;
            // Skips the signature. The unpacked bytes are read strictly as binary, so packed data
            // inside packed data is not unpacked again.
            const auto unpacked = Lzma::Decompress(bytes.subspan(4), maxUnpacked);
            return unpacked ? Read(*unpacked, SaveType::Binary) : nullptr;
        }
        case SaveType::Binary: {
            ByteStream stream(bytes);
            BinaryReader reader(stream);
            const Value v = Serialization::ReadObject(reader);
            // A value of another kind that reads without error has no node and also answers null.
            return reader.failed() ? nullptr : v.node();
        }
    }
    return nullptr;
}

DataNode::Ptr DataNode::Read(std::istream& in) {
    std::ostringstream all;
    all << in.rdbuf();
    return ReadText(all.str());
}

DataNode::Ptr DataNode::ReadText(std::string_view text) { return DataNodeText::Read(text); }

bool DataNode::Write(const DataPaths& paths, const std::string& path, SaveType type,
                     bool inDocuments, bool allowConfig) const {
    const std::vector<uint8_t> bytes = ToArray(type);
    return Tools::WriteFile(paths, path, bytes, inDocuments, allowConfig);
}

DataNode::Ptr DataNode::Read(const DataPaths& paths, const std::string& path, bool allowConfig) {
    const auto bytes = Tools::ReadFile(paths, path, allowConfig);
    return bytes ? Read(*bytes) : nullptr;
}

// Child order matters: the same children in another sequence compare unequal. value() resolves raw
// text on both sides first, so typed values are compared rather than their spelling.
bool DataNode::operator==(const DataNode& other) const {
    if (name != other.name || !(value() == other.value()) ||
        mChildren.size() != other.mChildren.size())
        return false;
    for (size_t i = 0; i < mChildren.size(); ++i) {
        if (!(*mChildren[i] == *other.mChildren[i])) return false;
    }
    return true;
}

}  // namespace VlmNET
