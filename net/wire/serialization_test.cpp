/*
 * Pins the wire format byte by byte and checks that what is written reads back. Most tests run a
 * value through Written or Tagged, compare the bytes with a literal table, then feed bytes to
 * ReadBack or to a reader of their own. The fixture registers its sample types in TypeRegistry
 * before its first test, because named payloads resolve through that shared registry. Malformed
 * input is judged by the reader's failed state and by the exact log text that LogCapture collects.
 * The last tests cover the argument arrays, whose storage is pooled and lent out, and the
 * conversions of Value.
 */
#include "net/wire/serialization.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/wire/binary_extensions.h"
#include "net/wire/data_node.h"
#include "net/wire/log_capture_test.h"
#include "net/wire/type_registry.h"

namespace VlmNET {
namespace {

using ByteVec = std::vector<uint8_t>;

// Gives the callback a writer on a fresh stream and returns whatever it wrote. The writer carries
// no extension hooks unless the callback sets them itself before writing.
template <typename F>
ByteVec Written(F&& write) {
    ByteStream stream;
    BinaryWriter w(stream);
    write(w);
    return stream.ToVector();
}

// Runs without extension hooks, so a value of an application code comes back as an empty vector
// here; two tests below rely on that.
ByteVec Tagged(const Value& v) {
    return Written([&](BinaryWriter& w) { Serialization::WriteObject(w, v); });
}

// Reads a single value and ignores bytes left over after it, so a test that cares where the reader
// stopped has to use its own reader and check the position or read on.
Value ReadBack(const ByteVec& bytes, bool* failed = nullptr) {
    ByteStream stream(bytes);
    BinaryReader r(stream);
    Value v = Serialization::ReadObject(r);
    if (failed) *failed = r.failed();
    return v;
}

// ---- Registered types of every kind ----

struct Pose : IBinarySerializable {
    Pose() = default;
    Pose(int32_t f, std::string l) : frame(f), label(std::move(l)) {}
    int32_t frame = 0;
    std::string label;
    // The payload has no field names or length, so Deserialize must read in this same order. A
    // default Pose takes five bytes: four for the frame and one zero for the length of the empty
    // label.
    void Serialize(BinaryWriter& w) const override {
        w.WriteInt32(frame);
        w.WriteString(label);
    }
    void Deserialize(BinaryReader& r) override {
        frame = r.ReadInt32();
        label = r.ReadString();
    }
    bool operator==(const Pose&) const = default;
};

struct Loadout : IDataNodeSerializable {
    Loadout() = default;
    explicit Loadout(int32_t w) : weapon(w) {}
    int32_t weapon = 0;
    void Serialize(DataNode& node) const override { node.SetChild("weapon", weapon); }
    // The fallback of -1 differs from the member's default of 0, so a tree that lacks the child
    // gives a different object than one that was never filled.
    void Deserialize(const DataNode& node) override { weapon = node.GetChild<int32_t>("weapon", -1); }
    bool operator==(const Loadout&) const = default;
};

// Registered field by field, so its payload names its members. The order of the Field calls in
// SetUpTestSuite is the order on the wire, and CustomTypesCarryTheirNames pins it as kills, then
// ratio.
struct Score {
    int32_t kills = 0;
    float ratio = 0;
    bool operator==(const Score&) const = default;
};

struct Tint {
    Color32 color;
    bool operator==(const Tint&) const = default;
};

struct Marker {
    std::string label;
    bool operator==(const Marker&) const = default;
};

class SerializationTest : public ::testing::Test {
protected:
    // The way a type is registered decides its code: Pose gets 253 and Loadout 251 through their
    // interfaces, Tint 252 and Marker 250 through callbacks, and Score 254 through its fields. The
    // byte tables below depend on both these codes and these names.
    static void SetUpTestSuite() {
        TypeRegistry::Register<Pose>("Pose");
        TypeRegistry::Register<Loadout>("Loadout");
        TypeRegistry::Fields<Score>("Score").Field("kills", &Score::kills).Field("ratio", &Score::ratio).Add();
        TypeRegistry::RegisterBinary<Tint>(
            "Tint", [](const Tint& t, BinaryWriter& w) { Serialization::Write(w, t.color); },
            [](Tint& t, BinaryReader& r) { t.color = Serialization::ReadColor32(r); });
        TypeRegistry::RegisterDataNode<Marker>(
            "Marker", [](const Marker& m, DataNode& n) { n.SetChild("label", m.label); },
            [](Marker& m, const DataNode& n) { m.label = n.GetChild<std::string>("label", ""); });
    }
};

// The table sits on the edge between the two forms. 254 is the largest value that fits one byte,
// because 0xFF announces the long form; 255 therefore takes five bytes, as does any negative.
// 70000 is 0x00011170, stored low byte first as 70 11 01 00 after the marker.
TEST_F(SerializationTest, CompactIntegerBytes) {
    const struct {
        int32_t value;
        ByteVec bytes;
    } cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00, 0x00, 0x00}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {70000, {0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        const ByteVec bytes = Written([&](BinaryWriter& w) { Serialization::WriteInt(w, c.value); });
        EXPECT_EQ(bytes, c.bytes) << c.value;
        ByteStream s(bytes);
        BinaryReader r(s);
        EXPECT_EQ(Serialization::ReadInt(r), c.value);
    }
}

// Payloads are little-endian: -2 as a short is 0xFFFE, giving FE FF, and 1.0f is 0x3F800000,
// giving 00 00 80 3F. Arrays put a compact count before their elements. The gradient shows two
// counted lists, the second one empty, and the curve of mode 3 writes its mode byte and two floats
// but nothing for its null curves.
TEST_F(SerializationTest, TaggedValueBytes) {
    const struct {
        Value value;
        ByteVec bytes;
    } cases[] = {
        {Value(7), {0x04, 0x07, 0x00, 0x00, 0x00}},
        {Value("ab"), {0x07, 0x02, 0x61, 0x62}},
        {Value(), {0x00}},
        {Value(std::vector<int32_t>{1, 2}), {0x68, 0x02, 0x01, 0, 0, 0, 0x02, 0, 0, 0}},
        {Value(Bytes{9, 8}), {0x66, 0x02, 0x09, 0x08}},
        {Value(Color32{1, 2, 3, 4}), {0x0C, 1, 2, 3, 4}},
        {Value(int16_t{-2}), {0x10, 0xFE, 0xFF}},
        {Value(ObjectReference{1, 2}), {0x11, 1, 0, 0, 0, 2, 0, 0, 0}},
        {Value(ClothSkinningCoefficient{1, 0}), {0x1B, 0, 0, 0x80, 0x3F, 0, 0, 0, 0}},
        {Value(Gradient{{{Color32{1, 2, 3, 4}, 0}}, {}}), {0x1C, 1, 1, 2, 3, 4, 0, 0, 0, 0, 0}},
        {Value(MinMaxCurve{3, 0, 1, 0, 1, nullptr, nullptr}), {0x1D, 3, 0, 0, 0x80, 0x3F, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(Tagged(c.value), c.bytes) << c.value.ToString();
}

TEST_F(SerializationTest, MatrixIsWrittenColumnAfterColumn) {
    Matrix4x4 m;
    // Every element gets its own index as value, so any reordering on the way to the wire shows up
    // as a wrong number at a known place.
    for (size_t i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i);
    const ByteVec bytes = Tagged(m);
    // An assertion rather than an expectation, since the code below indexes the bytes and reads
    // sixteen floats after the one-byte tag.
    ASSERT_EQ(bytes.size(), 1u + 64u);
    EXPECT_EQ(bytes[0], 21);
    ByteStream s(bytes);
    BinaryReader r(s);
    r.ReadByte();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r.ReadFloat(), static_cast<float>(i));
}

TEST_F(SerializationTest, EveryKindRoundTrips) {
    auto tree = std::make_shared<DataNode>("root", 3);
    tree->AddChild("child", "text")->AddChild("grand", Vector3{1, 2, 3});
    MinMaxCurve curves;
    curves.mode = 2;
    curves.minCurve = std::make_shared<const Value>(1.5f);
    curves.maxCurve = std::make_shared<const Value>("curve");
    curves.multiplier = 2;
    MinMaxCurve single;
    single.mode = 1;
    single.maxCurve = std::make_shared<const Value>(4);
    single.multiplier = 0.5f;
    // Element code 0 means no common type, so the elements keep their own tags and the list may
    // mix an int, a string and none.
    ValueArray mixed{99, 0, nullptr, {Value(1), Value("two"), Value()}};
    ValueArray frameworkList{98, 6, nullptr, {Value(1.5f), Value(2.5f)}};
    ValueArray trees{100, 14, nullptr, {Value(tree), Value(tree)}};
    // The element type is itself an array code, 104, so the inner arrays have different lengths
    // and each needs its own count.
    ValueArray nested{100, 104, nullptr, {Value(std::vector<int32_t>{1}), Value(std::vector<int32_t>{2, 3})}};
    Matrix4x4 matrix;
    matrix.m[3] = 7;

    // The values are compared with ==, so none may contain a NaN, which would never equal its
    // copy. A new kind added to the encoding belongs in this table; it then gets the truncation
    // check below as well.
    const Value values[] = {
        true, uint8_t{200}, uint16_t{65000}, int32_t{-5}, uint32_t{4000000000u}, 1.25f,
        "héllo", "", Vector2{1, 2}, Vector3{1, 2, 3}, Vector4{1, 2, 3, 4}, Quaternion{0, 0, 0, 1},
        Color32{1, 2, 3, 4}, Color{0.5f, 1, 0, 1}, tree, 3.5e100, int16_t{-300},
        ObjectReference{-1, 99}, int64_t{-1} << 40, ~uint64_t{0}, GuardedInt(12345), matrix,
        BoneWeight{{1, 2, 3, 4}, {0.1f, 0.2f, 0.3f, 0.4f}}, Bounds{{1, 2, 3}, {4, 5, 6}},
        Counter{0, 10, 0.5, 3, 123456789}, Vector2D{1e-300, 2}, Vector3D{1, 2, 3},
        ClothSkinningCoefficient{1, 2},
        Gradient{{{Color32{1, 2, 3, 4}, 0.5f}}, {{0.25f, 1}, {1, 0}}}, curves, single,
        MinMaxCurve{0, 7.5f, 0, 0, 1, nullptr, nullptr}, Bytes{1, 2, 3},
        std::vector<std::string>{"a", "b"}, std::vector<Vector3>{{1, 2, 3}},
        std::vector<Gradient>{Gradient{}}, std::vector<MinMaxCurve>{single}, mixed,
        frameworkList, trees, nested,
        Value::Object(std::make_shared<Pose>(Pose(4, "jump"))),
        Value::Object(std::make_shared<Loadout>(Loadout(3))),
        Value::Object(std::make_shared<Score>(Score{5, 0.5f})),
        Value::Object(std::make_shared<Tint>(Tint{{9, 8, 7, 6}})),
        Value::Object(std::make_shared<Marker>(Marker{"flag"})),
    };
    for (const Value& v : values) {
        bool failed = true;
        const ByteVec bytes = Tagged(v);
        const Value back = ReadBack(bytes, &failed);
        EXPECT_FALSE(failed) << v.ToString();
        // The code is compared apart from the value because it is what names the type on the wire,
        // and for registered objects the branch below compares encodings instead of values.
        EXPECT_EQ(back.code(), v.code()) << v.ToString();
        if (const ObjectValue* o = v.TryGet<ObjectValue>()) {
            ASSERT_TRUE(back.Is<ObjectValue>()) << v.ToString();
            // Objects are new instances: compare their encodings.
            EXPECT_EQ(Tagged(back), bytes) << o->type->name;
        } else {
            EXPECT_EQ(back, v) << v.ToString();
        }
        // Cut short anywhere, the reader fails instead of reading past the data.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            // Tries each proper prefix, from no bytes at all up to one byte short of the full
            // encoding, so the end of the data falls inside tags, counts, names and payloads in
            // turn.
            ByteStream s({bytes.data(), cut});
            BinaryReader r(s);
            (void)Serialization::ReadObject(r);
            EXPECT_LE(r.position(), static_cast<int32_t>(cut));
        }
    }
}

// After the list code come the element type, a flag, a compact count and the elements. Flag 1
// means every element has exactly the element type and is written without a tag; a single misfit,
// such as "x" in a list of ints, turns the flag to 0 and tags them all. So {99, 4, 1, 2} is
// followed by bare ints, and {99, 4, 0, 2} by 4 and an int, then 7 and a string.
TEST_F(SerializationTest, ListFormFlagsExactElementTypes) {
    ValueArray exact{99, 4, nullptr, {Value(1), Value(2)}};
    EXPECT_EQ(Tagged(exact), (ByteVec{99, 4, 1, 2, 1, 0, 0, 0, 2, 0, 0, 0}));
    ValueArray loose{99, 4, nullptr, {Value(1), Value("x")}};
    EXPECT_EQ(Tagged(loose), (ByteVec{99, 4, 0, 2, 4, 1, 0, 0, 0, 7, 1, 'x'}));
    // Without an element type the reader could resolve, the elements keep their tags.
    ValueArray unknown{99, 38, nullptr, {Value(1)}};
    EXPECT_EQ(Tagged(unknown), (ByteVec{99, 0, 0, 1, 4, 1, 0, 0, 0}));
    // Code 250 needs a registered type to name, and here the entry is null. The writer falls back
    // to element code 0, so the list remains readable even though it is empty.
    ValueArray unresolved{99, 250, nullptr, {}};
    EXPECT_EQ(Tagged(unresolved), (ByteVec{99, 0, 0, 0}));
    ValueArray custom{98, 253, TypeRegistry::Find("Pose"), {Value::Object(std::make_shared<Pose>())}};
    const ByteVec poses = {98, 253, 4, 'P', 'o', 's', 'e', 1, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(Tagged(custom), poses);
    // Named with the other code of the binary form, the list still holds the type's own code.
    ByteVec otherCode = poses;
    // Index 1 holds the element type code, right after the list code. 252 and 253 share the binary
    // payload, so the name alone settles the type, and the registry's own code, 253, wins over the
    // one read.
    otherCode[1] = 252;
    const Value read = ReadBack(otherCode);
    ASSERT_TRUE(read.Is<ValueArray>());
    EXPECT_EQ(read.Get<ValueArray>().elementCode, 253);
    EXPECT_EQ(Tagged(read), poses);
}

TEST_F(SerializationTest, CustomTypesCarryTheirNames) {
    const ByteVec bytes = Tagged(Value::Object(std::make_shared<Score>(Score{2, 0})));
    // Code 254, the type's name, a count of 2, then per field its name and a tagged value: 4 for
    // the int and 6 for the float. Tagged fields are what allow a reader to skip this form when
    // the type is unknown.
    const ByteVec expected = {254, 5, 'S', 'c', 'o', 'r', 'e', 2, 5, 'k', 'i', 'l', 'l', 's', 4,
                              2, 0, 0, 0, 5, 'r', 'a', 't', 'i', 'o', 6, 0, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(Tagged(Value::Object(std::make_shared<Loadout>())).at(0), 251);
    EXPECT_EQ(Tagged(Value::Object(std::make_shared<Tint>())).at(0), 252);
    EXPECT_EQ(Tagged(Value::Object(std::make_shared<Marker>())).at(0), 250);
}

TEST_F(SerializationTest, ReadObjectFillsAnExistingObject) {
    auto existing = std::make_shared<Pose>();
    const Value holder = Value::Object(existing);
    ByteVec bytes = Tagged(Value::Object(std::make_shared<Pose>(Pose(9, "x"))));
    ByteStream s(bytes);
    BinaryReader r(s);
    const Value back = Serialization::ReadObject(r, holder);
    // This compares pointers, not contents: the result must be the very object passed in, filled
    // in place, so that other holders of it see the new data.
    EXPECT_EQ(back.GetObject<Pose>(), existing);
    EXPECT_EQ(existing->frame, 9);
}

// The logged position is where the reader stands after the type, not where the value began. A
// plain code gives 1, a list code plus element code gives 2, and {99, 255, 1, 'X'} gives 4 because
// the name is consumed too.
TEST_F(SerializationTest, UnknownCodesLogAndYieldNothing) {
    const struct {
        ByteVec bytes;
        int code;
        int position;
    } cases[] = {
        {{114, 1, 2, 3}, 114, 1},
        {{40, 1, 2, 3}, 40, 1},
        {{200, 1, 2, 3}, 200, 1},
        {{30, 1, 2, 3}, 30, 1},
        // Lists whose element type is an unknown code, tagged elements or not.
        {{99, 38, 0, 0}, 38, 2},
        {{98, 200, 0, 1, 4, 1, 0, 0, 0}, 200, 2},
        {{100, 114, 1, 0}, 114, 2},
        {{99, 255, 1, 'X', 0, 0}, 255, 4},
    };
    for (const auto& c : cases) {
        LogCapture log;
        bool failed = false;
        EXPECT_TRUE(ReadBack(c.bytes, &failed).isNone()) << c.code;
        EXPECT_TRUE(failed) << c.code;
        const std::string expected =
            fmt::format("ERROR: Unknown prefix: {} at position {}", c.code, c.position);
        // Comparing the whole log demands exactly one line, so a failure inside a list must not be
        // reported again by the list around it.
        EXPECT_EQ(log.lines, std::vector<std::string>{expected});
    }
    LogCapture log;
    EXPECT_TRUE(ReadBack({255, 1, 'X', 1}).isNone());
    EXPECT_TRUE(log.Contains("Unknown prefix: 255"));
}

TEST_F(SerializationTest, UnresolvedNamesAreNeverInstantiated) {
    LogCapture log;
    bool failed = false;
    // The binary form gives no length for its payload, so with the type unknown there is no way to
    // find its end, and the reader has to be marked failed.
    EXPECT_TRUE(ReadBack({253, 4, 'N', 'o', 'p', 'e', 1, 2}, &failed).isNone());
    EXPECT_TRUE(failed);
    EXPECT_TRUE(log.Contains("ERROR: Unable to resolve type 'Nope'"));

    // The self-describing forms are skipped, so what follows still reads: the field form, and
    // a list of that type whose elements carry their tags.
    const ByteVec skipped[] = {
        {254, 3, 'N', 'o', 'p', 1, 1, 'a', 4, 5, 0, 0, 0},
        {99, 254, 3, 'N', 'o', 'p', 0, 1, 4, 5, 0, 0, 0},
    };
    // Taken by copy because the loop appends a second value. That value reads back correctly only
    // if skipping the first one stopped exactly at its last byte.
    for (ByteVec bytes : skipped) {
        const ByteVec next = Tagged(Value("after"));
        bytes.insert(bytes.end(), next.begin(), next.end());
        ByteStream s(bytes);
        BinaryReader r(s);
        EXPECT_TRUE(Serialization::ReadObject(r).isNone());
        EXPECT_EQ(Serialization::ReadObject(r), Value("after"));
    }
    // Untagged elements of that type cannot be skipped.
    failed = false;
    EXPECT_TRUE(ReadBack({99, 254, 3, 'N', 'o', 'p', 1, 1, 0}, &failed).isNone());
    EXPECT_TRUE(failed);

    // A built-in name is no custom type either.
    log.lines.clear();
    // The name "int" is valid for NameToType, but code 253 calls for a registered type, so a
    // built-in name must be refused here and not converted.
    EXPECT_TRUE(ReadBack({253, 3, 'i', 'n', 't', 0}).isNone());
    EXPECT_TRUE(log.Contains("Unable to resolve type 'int'"));
}

TEST_F(SerializationTest, ErrorTextsOfCustomTypes) {
    struct Half {};
    // Registered with a writer but a null reader: the value can be encoded, and the missing half
    // is reported on reading.
    TypeRegistry::RegisterDataNode<Half>("Half", [](const Half&, DataNode&) {}, nullptr);
    LogCapture log;
    const ByteVec bytes = Tagged(Value::Object(std::make_shared<Half>()));
    EXPECT_TRUE(ReadBack(bytes).isNone());
    EXPECT_TRUE(log.Contains("ERROR: Unable to find DataNode deserialization for Half"));

    log.lines.clear();
    // One field with an empty name and the int 1 as its value. The error is logged, yet the object
    // is still returned, unlike the failures above, which yield none.
    const ByteVec emptyField = {254, 5, 'S', 'c', 'o', 'r', 'e', 1, 0, 4, 1, 0, 0, 0};
    EXPECT_TRUE(ReadBack(emptyField).Is<ObjectValue>());
    EXPECT_TRUE(log.Contains("ERROR: Null field specified when serializing Score"));

    log.lines.clear();
    // No hook is attached, so nothing is written, not even the code; a lone code would leave the
    // reader of the stream without a payload to interpret.
    EXPECT_TRUE(Tagged(ExtensionValue{40, nullptr}).empty());
    EXPECT_EQ(log.lines, std::vector<std::string>{"ERROR: Prefix 40 is not supported"});
}

TEST_F(SerializationTest, ExtensionHooksHandleApplicationCodes) {
    SerializationExtensions extensions;
    extensions.onWriteObject = [](BinaryWriter& w, const Value& v, int32_t code, bool known) {
        // Returning false, like the empty value in the read hook, tells the encoding that the code
        // was not handled. The code byte must be left out when the type is already known, or the
        // reader would take it for payload.
        if (code != 40) return false;
        if (!known) w.WriteByte(40);
        w.WriteByte(*static_cast<const uint8_t*>(v.Get<ExtensionValue>().data.get()));
        return true;
    };
    extensions.onReadObject = [](BinaryReader& r, int32_t code) -> Value {
        if (code != 40) return {};
        return ExtensionValue{40, std::make_shared<const uint8_t>(r.ReadByte())};
    };
    const Value seven = ExtensionValue{40, std::make_shared<const uint8_t>(7)};
    const ByteVec bytes = Written([&](BinaryWriter& w) {
        // The stream holds a pointer to the hooks, so they must outlive it and be set before the
        // first value. The reader below needs its own assignment.
        w.extensions = &extensions;
        Serialization::WriteObject(w, seven);
    });
    EXPECT_EQ(bytes, (ByteVec{40, 7}));
    ByteStream stream(bytes);
    BinaryReader r(stream);
    r.extensions = &extensions;
    const Value back = Serialization::ReadObject(r);
    ASSERT_TRUE(back.Is<ExtensionValue>());
    EXPECT_EQ(*static_cast<const uint8_t*>(back.Get<ExtensionValue>().data.get()), 7);
    // A stream without them knows no code 40.
    EXPECT_TRUE(Tagged(seven).empty());
}

// Each pair is checked in both directions, and the equality of ValueType includes the registry
// pointers, so "Pose[]" must resolve to the same entry that Find returns.
TEST_F(SerializationTest, TypeNamesBothWays) {
    const struct {
        ValueType type;
        const char* name;
    } cases[] = {
        {{7}, "string"}, {{2}, "byte"}, {{16}, "short"}, {{4}, "int"}, {{6}, "float"},
        {{15}, "double"}, {{18}, "long"}, {{3}, "ushort"}, {{5}, "uint"}, {{19}, "ulong"},
        {{8}, "Vector2"}, {{9}, "Vector3"}, {{10}, "Vector4"}, {{25}, "Vector2D"},
        {{26}, "Vector3D"}, {{29}, "MMC"}, {{14}, "DataNode"}, {{104}, "int[]"},
        {{102}, "byte[]"}, {{98, nullptr, 6}, "TList<float>"}, {{99, nullptr, 7}, "IList<string>"},
        {{100, nullptr, 14}, "DataNode[]"}, {{100, nullptr, 104}, "int[][]"},
        {{98, nullptr, 109}, "TList<Vector3[]>"},
        {{253, TypeRegistry::Find("Pose")}, "Pose"},
        {{100, nullptr, 253, TypeRegistry::Find("Pose")}, "Pose[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Serialization::TypeToName(c.type), c.name);
        EXPECT_EQ(Serialization::NameToType(c.name), c.type) << c.name;
    }
    LogCapture log;
    EXPECT_EQ(Serialization::NameToType("TList<int"), std::nullopt);
    EXPECT_EQ(Serialization::NameToType("Nothing"), std::nullopt);
    EXPECT_EQ(Serialization::NameToType("Map<int>"), std::nullopt);
    // An unclosed bracket makes a name malformed, while "Map<int>" is well formed with an unknown
    // generic and so counts as unresolved.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"ERROR: Malformed type: TList<int",
                                                   "ERROR: Unable to resolve type 'Nothing'",
                                                   "ERROR: Unable to resolve type 'Map<int>'"}));
}

TEST_F(SerializationTest, NodeForm) {
    // The untagged form starts with the node's name, so a single zero byte, the empty name, stands
    // for no tree at all.
    EXPECT_EQ(Written([](BinaryWriter& w) { Serialization::Write(w, nullptr); }), ByteVec{0});
    ByteStream empty(ByteVec{0});
    BinaryReader r(empty);
    EXPECT_EQ(Serialization::ReadDataNode(r), nullptr);
    EXPECT_EQ(r.position(), 1);

    // A root without name and value would look like an absent tree. It is therefore written as
    // "Version" with kVersion as its value, and it reads back as that named node, not as a
    // nameless one.
    const DataNode nameless;
    const ByteVec bytes = Written([&](BinaryWriter& w) { Serialization::Write(w, &nameless); });
    ByteStream s(bytes);
    BinaryReader br(s);
    const auto back = Serialization::ReadDataNode(br);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, "Version");
    EXPECT_EQ(back->value(), Value(Serialization::kVersion));

    // In a list of trees a nameless tree keeps the node form; an absent one is no tree, so the
    // list tags its elements and the absent one is none.
    auto a = std::make_shared<DataNode>("a");
    // What a nameless root becomes after one trip. kVersion is 0x10F61224, which is the 24 12 F6
    // 10 in the bytes below.
    auto version = std::make_shared<DataNode>("Version", Serialization::kVersion);
    const struct {
        Value list;
        ByteVec bytes;
        Value readBack;
    } lists[] = {
        {ValueArray{100, 14, nullptr, {Value(std::make_shared<DataNode>())}},
         {100, 14, 1, 1, 7, 'V', 'e', 'r', 's', 'i', 'o', 'n', 4, 0x24, 0x12, 0xF6, 0x10, 0},
         ValueArray{100, 14, nullptr, {Value(version)}}},
        {ValueArray{99, 14, nullptr, {Value(a), Value(std::shared_ptr<DataNode>())}},
         {99, 14, 0, 2, 14, 1, 'a', 0, 0, 0},
         ValueArray{99, 14, nullptr, {Value(a), Value()}}},
        {Value(std::shared_ptr<DataNode>()), {0}, Value()},
    };
    for (const auto& c : lists) {
        EXPECT_EQ(Tagged(c.list), c.bytes) << c.list.ToString();
        bool failed = true;
        const Value back = ReadBack(c.bytes, &failed);
        EXPECT_FALSE(failed);
        EXPECT_EQ(back, c.readBack) << c.list.ToString();
        // Writing the value read back must give the same bytes again, so the renaming of a
        // nameless tree happens once and is then stable.
        EXPECT_EQ(Tagged(back), c.bytes) << c.list.ToString();
    }

    // A child that reads back absent (an empty name) is dropped.
    const ByteVec withEmptyChild = {1, 'a', 0, 2, 0, 1, 'b', 0, 0};
    ByteStream s2(withEmptyChild);
    BinaryReader r2(s2);
    const auto parent = Serialization::ReadDataNode(r2);
    ASSERT_NE(parent, nullptr);
    // The count on the wire says two children, but the first is a single zero byte. It must still
    // be consumed as a child, otherwise "b" would be read from the wrong place.
    ASSERT_EQ(parent->children().size(), 1u);
    EXPECT_EQ(parent->children()[0]->name, "b");
}

TEST_F(SerializationTest, HostileCountsAndNestingFailCleanly) {
    const ByteVec cases[] = {
        {104, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},            // array of 2^31-1 ints
        {104, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},            // negative count
        {99, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},       // list of none, exact
        {7, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a'},         // string longer than the data
        {14, 1, 'a', 0, 0xFF, 0x00, 0x00, 0x00, 0x10},  // node claiming 2^28 children
    };
    // Counts are refused before memory is set aside for them. The list of none matters in
    // particular: its untagged elements would take no bytes, so running out of data could never
    // stop the loop.
    for (const ByteVec& bytes : cases) {
        bool failed = false;
        EXPECT_TRUE(ReadBack(bytes, &failed).isNone());
        EXPECT_TRUE(failed);
    }
    // Trees nested far deeper than any real one.
    ByteVec deep = {14};
    // Four bytes make one level: the name "a", no value and one child. 100000 levels go far past
    // kMaxDepth, 128, so the reader must give up by depth; plain recursion down such data could
    // exhaust the stack.
    for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {1, 'a', 0, 1});
    LogCapture log;
    bool failed = false;
    EXPECT_TRUE(ReadBack(deep, &failed).isNone());
    EXPECT_TRUE(failed);
}

TEST_F(SerializationTest, WriteBytesKeepsTheLowByteOfEachCharacter) {
    // The é is one character, U+00E9, but two bytes in UTF-8 source text. The single 0xE9 shows
    // that the text is decoded into characters before the low byte is taken.
    EXPECT_EQ(Written([](BinaryWriter& w) { Serialization::WriteBytes(w, "GET é"); }),
              (ByteVec{'G', 'E', 'T', ' ', 0xE9}));
}

TEST(BinaryExtensionsTest, ArgumentArrays) {
    const std::vector<Value> args = {Value(1), Value("a"), Value()};
    const ByteVec bytes = Written([&](BinaryWriter& w) { BinaryExtensions::WriteArray(w, args); });
    EXPECT_EQ(bytes, (ByteVec{3, 4, 1, 0, 0, 0, 7, 1, 'a', 0}));

    ByteStream s(bytes);
    BinaryReader r(s);
    // The array belongs to the pool, not to the caller, and a later read of the same length fills
    // the same storage. Values needed for longer must be copied out first.
    std::vector<Value>* read = BinaryExtensions::ReadArray(r);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, args);

    // Scratch arrays are reused per length.
    ByteStream again(bytes);
    BinaryReader r2(again);
    EXPECT_EQ(BinaryExtensions::ReadArray(r2), read);

    ByteStream zero(ByteVec{0, 0});
    BinaryReader rz(zero);
    // An empty argument list gives null instead of an empty array. The two zero bytes serve two
    // reads from the same reader, and with a leading value the second one yields an array of
    // length 1.
    EXPECT_EQ(BinaryExtensions::ReadArray(rz), nullptr);
    std::vector<Value>* withFirst = BinaryExtensions::ReadArray(rz, Value(9));
    ASSERT_NE(withFirst, nullptr);
    EXPECT_EQ(*withFirst, std::vector<Value>{Value(9)});

    ByteStream s3(bytes);
    BinaryReader r3(s3);
    std::vector<Value>* prefixed = BinaryExtensions::ReadArray(r3, Value("first"));
    ASSERT_NE(prefixed, nullptr);
    EXPECT_EQ(*prefixed, (std::vector<Value>{Value("first"), Value(1), Value("a"), Value()}));
    EXPECT_EQ(BinaryExtensions::CombineArrays(Value("first"), args), *prefixed);

    ByteStream bad(ByteVec{5, 4, 1});
    BinaryReader rb(bad);
    // Five values are claimed with two bytes left. The result is null just as for an empty list,
    // so the pointer alone does not tell the two cases apart.
    EXPECT_EQ(BinaryExtensions::ReadArray(rb), nullptr);
}

TEST(BinaryExtensionsTest, ScratchArraysAreLentOneAtATime) {
    // Declared outside the block so that the address can be compared after the inner scope has
    // given its arrays back.
    std::vector<Value>* pooled = nullptr;
    {
        BinaryExtensions::ScratchArray outer(3);
        pooled = &outer.values();
        ASSERT_EQ(pooled->size(), 3u);
        (*pooled)[0] = Value("kept");
        // A send from inside a call gets its own array and leaves the outer one alone.
        BinaryExtensions::ScratchArray inner(3);
        EXPECT_NE(&inner.values(), pooled);
        inner.values()[0] = Value(1);
        EXPECT_EQ((*pooled)[0], Value("kept"));
        // Nor does reading an argument array of the same length touch it.
        ByteStream bytes(ByteVec{3, 0, 0, 0});
        BinaryReader r(bytes);
        EXPECT_NE(BinaryExtensions::ReadArray(r), pooled);
        EXPECT_EQ((*pooled)[0], Value("kept"));
    }
    // Both arrays of the block have been released by now, so the length 3 storage first lent to
    // outer is free to be lent again, emptied of "kept".
    BinaryExtensions::ScratchArray again(3);
    EXPECT_EQ(&again.values(), pooled);
    EXPECT_EQ(again.values(), std::vector<Value>(3));  // cleared when returned
    // One past the largest pooled length still has to give an array of the requested size.
    BinaryExtensions::ScratchArray large(BinaryExtensions::kCachedLengths + 1);
    EXPECT_EQ(large.values().size(), BinaryExtensions::kCachedLengths + 1);
}

TEST(ValueTest, Conversions) {
    EXPECT_EQ(Value(3).ConvertTo<float>(), 3.0f);
    EXPECT_EQ(Value(2.5).ConvertTo<int32_t>(), 2);  // half to even
    // Out-of-range numbers yield nothing instead of wrapping: 300 would otherwise turn into 44,
    // and -1 into the largest unsigned value.
    EXPECT_EQ(Value(300).ConvertTo<uint8_t>(), std::nullopt);
    EXPECT_EQ(Value(-1).ConvertTo<uint32_t>(), std::nullopt);
    EXPECT_EQ(Value("42").ConvertTo<int64_t>(), 42);
    EXPECT_EQ(Value("1.5").ConvertTo<double>(), 1.5);
    EXPECT_EQ(Value("x").ConvertTo<int32_t>(), std::nullopt);
    EXPECT_EQ(Value("true").ConvertTo<bool>(), true);
    EXPECT_EQ(Value(7).ConvertTo<std::string>(), "7");
    EXPECT_EQ(Value(Vector4{1, 2, 3, 4}).ConvertTo<Quaternion>(), (Quaternion{1, 2, 3, 4}));
    EXPECT_EQ(Value(std::vector<int32_t>{1, 2}).ConvertTo<std::vector<float>>(),
              (std::vector<float>{1, 2}));
    EXPECT_EQ(Value().ConvertTo<int32_t>(), std::nullopt);
    // The overload that takes a code at run time returns a Value, so a failed conversion shows up
    // as none and not as an empty optional.
    EXPECT_EQ(Value(3).ConvertTo(6), Value(3.0f));
    EXPECT_EQ(Value("x").ConvertTo(4), Value());

    // A date and time is carried as its tick count since 0001-01-01.
    const Value epoch(std::chrono::system_clock::time_point{});
    // The clock's epoch is 1970-01-01, which is 719162 days or 62135596800 seconds after
    // 0001-01-01; at ten million ticks a second that gives this number. On the wire it is a plain
    // long, so a reader has to know that a date is meant.
    EXPECT_EQ(epoch, Value(int64_t{621355968000000000}));
    EXPECT_EQ(epoch.code(), 18);
}

}  // namespace
}  // namespace VlmNET
