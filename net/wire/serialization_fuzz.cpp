// Arbitrary bytes as tagged values: nothing may crash, read past the data or take unbounded
// memory; whatever reads back must write and read again to an equal value and the same bytes.
#include <cstddef>
#include <cstdint>

#include "net/wire/data_node.h"
#include "net/wire/log.h"
#include "net/wire/serialization.h"
#include "net/wire/type_registry.h"

namespace {

// A registered type of each form (fields, binary, data tree), so that named payloads resolve.
struct Fields {
    int32_t n = 0;
    std::string s;
};
struct Raw {
    VlmNET::Vector3 v;
};
struct Tree {
    int32_t n = 0;
};

// The fuzzed streams' application code, 40, whose payload is a byte.
VlmNET::SerializationExtensions& Extensions() {
    static VlmNET::SerializationExtensions extensions;
    return extensions;
}

void RegisterTypes() {
    using namespace VlmNET;
    TypeRegistry::Fields<Fields>("A").Field("n", &Fields::n).Field("s", &Fields::s).Add();
    TypeRegistry::RegisterBinary<Raw>(
        "B", [](const Raw& r, BinaryWriter& w) { Serialization::Write(w, r.v); },
        [](Raw& r, BinaryReader& rd) { r.v = Serialization::ReadVector3(rd); });
    TypeRegistry::RegisterDataNode<Tree>(
        "C", [](const Tree& t, DataNode& n) { n.SetChild("n", t.n); },
        [](Tree& t, const DataNode& n) { t.n = n.GetChild<int32_t>("n", 0); });
    // And one application code, 40, whose payload is a byte.
    Extensions().getTypeByPrefix = [](int32_t code) -> std::optional<ValueType> {
        if (code == 40) return ValueType{40};
        return std::nullopt;
    };
    Extensions().onWriteObject = [](BinaryWriter& w, const Value& v, int32_t code, bool known) {
        const ExtensionValue* e = v.TryGet<ExtensionValue>();
        if (code != 40 || !e) return false;
        if (!known) w.WriteByte(40);
        w.WriteByte(*static_cast<const uint8_t*>(e->data.get()));
        return true;
    };
    Extensions().onReadObject = [](BinaryReader& r, int32_t code) -> Value {
        if (code != 40) return {};
        return ExtensionValue{40, std::make_shared<const uint8_t>(r.ReadByte())};
    };
}

// One value from `bytes`; `failed` when the read failed or left bytes over.
VlmNET::Value ReadOne(std::span<const uint8_t> bytes, bool& failed) {
    VlmNET::ByteStream stream(bytes);
    VlmNET::BinaryReader r(stream);
    r.extensions = &Extensions();
    VlmNET::Value v = VlmNET::Serialization::ReadObject(r);
    failed = r.failed() || r.remaining() != 0;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VlmNET;
    static const bool quiet =
        (Log::SetSink([](LogLevel, std::string_view) {}), RegisterTypes(), true);
    (void)quiet;
    ByteStream stream({data, size});
    BinaryReader r(stream);
    r.extensions = &Extensions();
    while (!r.failed() && r.remaining() > 0) {
        const int32_t start = r.position();
        const Value v = Serialization::ReadObject(r);
        if (r.position() > stream.length()) __builtin_trap();
        if (r.failed()) break;
        ByteStream once, twice;
        BinaryWriter w1(once), w2(twice);
        w1.extensions = w2.extensions = &Extensions();
        Serialization::WriteObject(w1, v);
        bool failed = false;
        const Value back = ReadOne(once.bytes(), failed);
        if (failed) __builtin_trap();
        // Values that equal a second reading of their bytes (no NaN inside) read back equal.
        const Value same =
            ReadOne({data + start, static_cast<size_t>(r.position() - start)}, failed);
        if (same == v && !(back == v)) __builtin_trap();
        Serialization::WriteObject(w2, back);
        if (once.ToVector() != twice.ToVector()) __builtin_trap();
    }
    return 0;
}
