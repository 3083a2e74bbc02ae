/*
 * Turns export bytes into a tree with named arguments and writes such a tree back as bytes.
 * Decoding passes one reader down from the object loop to DecodeObject and on to DecodeCall; each
 * returns true only with the reader at the start of the next item, and a false ends the whole
 * decode while the tree keeps what it has. Encoding walks the tree in the same order and uses only
 * values for arguments, so parameter names matter to readers of the tree alone.
 */
#include "net/client/exported_objects.h"

#include "net/wire/binary_extensions.h"
#include "net/wire/data_node.h"

namespace VlmNET {
namespace {

// A function id byte, followed by the name when the id is 0, as a node value.
Value FunctionValue(uint8_t id, const std::string& name) {
    return id == 0 ? Value(name) : Value(id);
}

// Copies the argument array at the reader; none (and the reader failed) on bad data.
std::vector<Value> ReadArguments(BinaryReader& r) {
    const std::vector<Value>* args = BinaryExtensions::ReadArray(r);
    // A valid empty array gives the same result as bad data, so callers must check r.failed() to
    // tell them apart.
    if (!args || r.failed()) return {};
    return *args;
}

// Children named after the parameters from `firstParameter` on, one per argument.
void AddArguments(DataNode& parent, const std::vector<std::string>& parameters,
                  size_t firstParameter, const std::vector<Value>& args) {
    // The index is not checked here: callers first make sure that the parameters from
    // firstParameter on match the arguments in number. With "go", "position", "team" and a start
    // of 1, two arguments become "position" and "team".
    for (size_t i = 0; i < args.size(); ++i) {
        parent.AddChild(parameters[firstParameter + i], args[i]);
    }
}

// A length-prefixed section [start, start + size) of the remaining bytes, or none.
std::optional<int32_t> ReadSectionEnd(BinaryReader& r) {
    const int32_t size = r.ReadInt32();
    // Comparing with the remaining bytes first keeps the end inside the stream and the sum below
    // from overflowing. A size of 0 is valid.
    if (r.failed() || size < 0 || size > r.remaining()) {
        r.MarkFailed();
        return std::nullopt;
    }
    return r.position() + size;
}

// False means malformed bytes and stops the decode; a call that is merely unknown returns true and
// adds no node.
bool DecodeCall(BinaryReader& r, const ExportedObjectRef& object, DataNode& rfcs) {
    const uint32_t rfcID = r.ReadUInt32();
    // The low byte is the function id, so 0x9C4005 gives 5. The upper bits do not reach the tree.
    const uint8_t functionID = static_cast<uint8_t>(rfcID & 0xFF);
    const std::string name = functionID == 0 ? r.ReadString() : std::string();
    const std::optional<int32_t> end = ReadSectionEnd(r);
    if (!end) return false;
    const std::vector<Value> args = ReadArguments(r);
    if (r.failed() || r.position() > *end) return false;
    // Jumping to the declared end skips any bytes left over in the section. It happens before the
    // look-up, so a call that is left out still leaves the reader at the next one.
    r.stream().Seek(*end);

    const std::optional<FunctionSignature> f =
        object.findFunction ? object.findFunction(functionID, name) : std::nullopt;
    if (!f || f->parameters.size() != args.size()) return true;
    DataNode* rfc = rfcs.AddChild("RFC", FunctionValue(functionID, name));
    AddArguments(*rfc, f->parameters, 0, args);
    return true;
}

bool DecodeObject(BinaryReader& r, const ExportedObjectRef& object, const FunctionLookup& getRCC,
                  DataNode& root) {
    const std::optional<int32_t> bodyEnd = ReadSectionEnd(r);
    if (!bodyEnd) return false;
    const uint8_t functionID = r.ReadByte();
    const std::string name = functionID == 0 ? r.ReadString() : std::string();
    const std::string prefab = r.ReadString();
    const std::vector<Value> args = ReadArguments(r);
    if (r.failed() || r.position() > *bodyEnd) return false;
    r.stream().Seek(*bodyEnd);

    // The node is added once the whole body has been read, so a fault in the calls below keeps the
    // object and the calls decoded before it.
    DataNode* rcc = root.AddChild("RCC", FunctionValue(functionID, name));
    rcc->AddChild("prefab", prefab);
    const std::optional<FunctionSignature> creator =
        getRCC ? getRCC(functionID, name) : std::nullopt;
    if (creator && creator->parameters.size() == args.size() + 1) {
        AddArguments(*rcc->AddChild("Args"), creator->parameters, 1, args);
    }

    const int32_t calls = r.ReadInt32();
    if (r.failed() || calls < 0) return false;
    if (calls == 0) return true;
    DataNode* rfcs = rcc->AddChild("RFCs");
    // A count larger than the data holds ends at the first call that runs out of bytes.
    for (int32_t i = 0; i < calls; ++i) {
        if (!DecodeCall(r, object, *rfcs)) return false;
    }
    return true;
}

// The values of a node's children, in order.
std::vector<Value> ChildValues(const DataNode* node) {
    std::vector<Value> values;
    if (!node) return values;
    values.reserve(node->children().size());
    for (const auto& child : node->children()) values.push_back(child->value());
    return values;
}

const std::string* NonEmptyString(const DataNode& node) {
    const std::string* s = node.value().TryGet<std::string>();
    return s && !s->empty() ? s : nullptr;
}

// Writes an int32 size placeholder; the returned patcher fills in the bytes written since.
class SizeField {
  public:
    explicit SizeField(BinaryWriter& w) : w_(w), at_(w.position()) { w.WriteInt32(0); }
    void Patch() {
        const int32_t end = w_.position();
        w_.stream().Seek(at_);
        // The size leaves out its own four bytes: a placeholder at 4 with the end at 30 gives 22.
        // The writer then returns to the end, so that later writes do not overwrite the section.
        w_.WriteInt32(end - at_ - 4);
        w_.stream().Seek(end);
    }

  private:
    BinaryWriter& w_;
    int32_t at_;
};

}  // namespace

std::shared_ptr<DataNode> DecodeExportedObjects(std::span<const ExportedObjectRef> objects,
                                                std::span<const uint8_t> bytes,
                                                const FunctionLookup& getRCC) {
    auto root = std::make_shared<DataNode>();
    ByteStream stream(bytes);
    BinaryReader r(stream);
    const int32_t count = r.ReadInt32();
    for (int32_t i = 0; i < count && static_cast<size_t>(i) < objects.size(); ++i) {
        // After a fault the start of the next object is unknown, so the rest cannot be decoded.
        if (!DecodeObject(r, objects[static_cast<size_t>(i)], getRCC, *root)) break;
    }
    return root;
}

BufferRef EncodeExportedObjects(const DataNode& tree) {
    BufferRef buffer = BufferRef::Create();
    BinaryWriter& w = buffer->BeginWriting(false);
    w.WriteInt32(static_cast<int32_t>(tree.children().size()));
    for (const auto& object : tree.children()) {
        SizeField body(w);
        if (const std::string* name = NonEmptyString(*object)) {
            w.WriteByte(0);
            w.WriteString(*name);
        } else {
            w.WriteByte(object->Get<uint8_t>());
        }
        w.WriteString(object->GetChild<std::string>("prefab"));
        BinaryExtensions::WriteArray(w, ChildValues(object->GetChild("Args")));
        // Patched before the call count is written, because the size covers the creation body
        // only.
        body.Patch();

        const DataNode* rfcs = object->GetChild("RFCs");
        w.WriteInt32(rfcs ? static_cast<int32_t>(rfcs->children().size()) : 0);
        if (!rfcs) continue;
        for (const auto& call : rfcs->children()) {
            if (const std::string* name = NonEmptyString(*call)) {
                w.WriteUInt32(0);
                w.WriteString(*name);
            } else {
                // Only the function id is written, leaving the upper 24 bits of the rfcID zero.
                w.WriteUInt32(call->Get<uint8_t>());
            }
            SizeField args(w);
            BinaryExtensions::WriteArray(w, ChildValues(call.get()));
            args.Patch();
        }
    }
    buffer->BeginReading();
    return buffer;
}

}  // namespace VlmNET
