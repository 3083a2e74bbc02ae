/*
 * Checks the decoder and encoder against bytes built with the message layer's own EncodeExport, so
 * both are measured against a separate writer of the format. SampleExport supplies the same two
 * objects to each test; the tests vary the object list, the function tables and the length of the
 * bytes to show what is named, what is left out and what survives a fault.
 */
#include "net/client/exported_objects.h"

#include <gtest/gtest.h>

#include "net/wire/binary_extensions.h"
#include "net/wire/data_node.h"
#include "net/wire/messages.h"

namespace VlmNET {
namespace {

// The argument array alone, without the size that precedes it in an export; EncodeExport adds
// that.
std::vector<uint8_t> Arguments(std::vector<Value> values) {
    ByteStream s;
    BinaryWriter w(s);
    BinaryExtensions::WriteArray(w, values);
    return s.ToVector();
}

// Fields must be written in the order DecodeObject reads them, with the name present only when the
// id is 0. As with Arguments, the size in front is not included.
std::vector<uint8_t> Body(uint8_t functionID, const std::string& name, const std::string& prefab,
                          std::vector<Value> args) {
    ByteStream s;
    BinaryWriter w(s);
    w.WriteByte(functionID);
    if (functionID == 0) w.WriteString(name);
    w.WriteString(prefab);
    BinaryExtensions::WriteArray(w, args);
    return s.ToVector();
}

// Two objects as a server exports them: a spawned player with two remembered calls (one by id,
// one by name, one of which its object does not know), and a crate created by name.
std::vector<uint8_t> SampleExport() {
    Msg::ExportedObjects objects;
    Msg::ExportedObject player;
    player.body.bytes = Body(3, "", "Prefabs/Player", {Value(Vector3{1, 2, 3}), Value(int32_t{7})});
    player.calls.push_back({Msg::RfcId::Of(40000, 5), Msg::Blob{Arguments({Value(int32_t{90})})}});
    player.calls.push_back({Msg::RfcId::Named(40000, "SetName"), Msg::Blob{Arguments({Value("Bob")})}});
    player.calls.push_back({Msg::RfcId::Of(40000, 9), Msg::Blob{Arguments({})}});
    objects.push_back(player);
    Msg::ExportedObject crate;
    crate.body.bytes = Body(0, "SpawnCrate", "Prefabs/Crate", {});
    objects.push_back(crate);
    return Msg::EncodeExport(objects).bytes;
}

// Keys are function names or ids in decimal text, so id 3 is looked up as "3". The table is
// captured by value, which lets the returned function outlive the argument.
FunctionLookup Functions(std::map<std::string, std::vector<std::string>> table) {
    return [table](uint8_t id, const std::string& name) -> std::optional<FunctionSignature> {
        auto it = table.find(id == 0 ? name : std::to_string(id));
        if (it == table.end()) return std::nullopt;
        return FunctionSignature{it->second};
    };
}

// The creation function has three parameters for two arguments because "go" stands for the created
// entity and is never in the bytes. The crate follows the same rule with one parameter and no
// arguments.
TEST(ExportedObjectsTest, DecodesIntoANamedTreeAndEncodesBackToTheSameBytes) {
    const FunctionLookup rcc = Functions({{"3", {"go", "position", "team"}}, {"SpawnCrate", {"go"}}});
    const std::vector<ExportedObjectRef> objects = {
        {5, 40000 << 8, Functions({{"5", {"health"}}, {"SetName", {"name"}}})},
        {5, 40001 << 8, Functions({})},
    };
    const std::vector<uint8_t> bytes = SampleExport();
    const auto tree = DecodeExportedObjects(objects, bytes, rcc);
    ASSERT_EQ(tree->children().size(), 2u);

    const DataNode& player = *tree->children()[0];
    EXPECT_EQ(player.name, "RCC");
    EXPECT_EQ(player.value(), Value(uint8_t{3}));
    EXPECT_EQ(player.GetChild<std::string>("prefab"), "Prefabs/Player");
    EXPECT_EQ(player.GetHierarchy("Args/position")->value(), Value(Vector3{1, 2, 3}));
    EXPECT_EQ(player.GetHierarchy<int32_t>("Args/team"), 7);
    const DataNode* rfcs = player.GetChild("RFCs");
    ASSERT_NE(rfcs, nullptr);
    ASSERT_EQ(rfcs->children().size(), 2u);  // function 9 is unknown to the object
    EXPECT_EQ(rfcs->children()[0]->value(), Value(uint8_t{5}));
    EXPECT_EQ(rfcs->children()[0]->GetChild<int32_t>("health"), 90);
    EXPECT_EQ(rfcs->children()[1]->value(), Value("SetName"));
    EXPECT_EQ(rfcs->children()[1]->GetChild<std::string>("name"), "Bob");

    const DataNode& crate = *tree->children()[1];
    EXPECT_EQ(crate.value(), Value("SpawnCrate"));
    EXPECT_EQ(crate.GetChild("RFCs"), nullptr);

    // Without the unknown call, the tree's bytes are the export's bytes, the calls addressed
    // by function alone (the importing server gives the objects new ids).
    Msg::ExportedObjects expected = *Msg::DecodeExport(Msg::Blob{bytes});
    // The call to function 9 was added last, so dropping the last one matches what decoding left
    // out.
    expected[0].calls.pop_back();
    // Turns an rfcID made for object 40000 and function 5 into plain 5. A call by name becomes 0
    // and keeps its name.
    for (Msg::ExportedCall& call : expected[0].calls) call.rfc.rfcID &= 0xFF;
    const BufferRef encoded = EncodeExportedObjects(*tree);
    EXPECT_EQ(std::vector<uint8_t>(encoded->buffer(), encoded->buffer() + encoded->size()),
              Msg::EncodeExport(expected).bytes);
}

TEST(ExportedObjectsTest, ArgumentsNeedAMatchingSignature) {
    // A creation function must take the entity plus one parameter per argument.
    const FunctionLookup tooShort = Functions({{"3", {"go", "position"}}});
    // The object has no function table at all, so neither of its calls by id nor the one by name
    // can be resolved. The "RFCs" node is still there but empty, because it is made from the call
    // count before the calls are looked up.
    const std::vector<ExportedObjectRef> objects = {{5, 1, {}}};
    const auto tree = DecodeExportedObjects(objects, SampleExport(), tooShort);
    ASSERT_EQ(tree->children().size(), 1u);  // the list names one object only
    EXPECT_EQ(tree->children()[0]->GetChild("Args"), nullptr);
    ASSERT_NE(tree->children()[0]->GetChild("RFCs"), nullptr);
    EXPECT_TRUE(tree->children()[0]->GetChild("RFCs")->children().empty());
}

TEST(ExportedObjectsTest, MalformedBytesKeepWhatWasDecoded) {
    const std::vector<ExportedObjectRef> objects = {{5, 1, {}}, {5, 2, {}}};
    std::vector<uint8_t> bytes = SampleExport();
    // Tries each shorter length, from no bytes up to one byte missing, so the cut falls inside
    // every field in turn. Two objects can still appear: when only the crate's call count is cut,
    // its node has already been added.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        // The empty creation look-up also covers decoding without a function table, where objects
        // are kept without "Args".
        const auto tree = DecodeExportedObjects(objects, part, {});
        ASSERT_NE(tree, nullptr);
        EXPECT_LE(tree->children().size(), 2u);
    }
}

}  // namespace
}  // namespace VlmNET
