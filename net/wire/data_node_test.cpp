/*
 * These tests pin how a DataNode tree behaves: reaching and changing nodes by path or by child
 * name, copying and merging, the limit on depth, and the text, binary and compressed forms. Most
 * build a small tree in code, act on it, and compare pointers, values or the exact text. Round
 * trips write a tree, read it back and compare again, so writer and reader are held to the same
 * rules. Tests that expect errors create a LogCapture first, because the messages are checked or
 * caught while it lives. The file tests share a fixture that makes a temporary folder and removes
 * it afterwards.
 */
#include "net/wire/data_node.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "net/wire/log_capture_test.h"
#include "net/wire/tools.h"
#include "net/wire/type_registry.h"

namespace VlmNET {
namespace {

namespace fs = std::filesystem;

// Names come back in child order with duplicates kept, so a comparison checks the order and the
// number of children as well as their names.
std::vector<std::string> ChildNames(const DataNode& n) {
    std::vector<std::string> names;
    for (const auto& c : n.children()) names.push_back(c->name);
    return names;
}

TEST(DataNodeTest, SetHierarchyCreatesAndFindsByEitherSeparator) {
    DataNode root("root");
    DataNode* c = root.SetHierarchy("a/b/c", 5);
    // Stops the test here on null, since the lines below go through this pointer.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, "c");
    EXPECT_EQ(c->value(), Value(5));
    // Compares pointers rather than values: both separators must lead to the very same node, not
    // to an equal copy.
    EXPECT_EQ(root.GetHierarchy("a\\b\\c"), c);
    EXPECT_EQ(root.GetHierarchy<int32_t>("a/b/c"), 5);
    // When the path is not found, the typed form hands back the given default, here "none", while
    // the untyped form two lines on gives null.
    EXPECT_EQ(root.GetHierarchy<std::string>("a/missing", "none"), "none");
    EXPECT_EQ(root.GetHierarchy("a/x/c"), nullptr);
    EXPECT_EQ(root.SetHierarchy("a/b/c", 6), c);  // the existing node
}

TEST(DataNodeTest, SetHierarchyWithoutValueRemoves) {
    DataNode root;
    root.SetHierarchy("a/b", 1);
    root.SetHierarchy("a/c", 2);
    DataNode* a = root.GetChild("a");
    // An empty Value asks for removal, and the result is then the parent of the removed node, here
    // a.
    EXPECT_EQ(root.SetHierarchy("a/b", Value()), a);
    EXPECT_EQ(ChildNames(*a), std::vector<std::string>{"c"});

    DataNode empty;
    // Removing along a path that does not exist must not build it on the way. The deepest node
    // found is the root itself, and it stays without children.
    EXPECT_EQ(empty.SetHierarchy("a/b", Value()), &empty);
    EXPECT_TRUE(empty.children().empty());

    // For a direct child of the root the result is null, unlike the deeper removal above, which
    // gives the parent.
    EXPECT_EQ(root.SetHierarchy("a", Value()), nullptr);
    EXPECT_TRUE(root.children().empty());
}

TEST(DataNodeTest, SetHierarchyWithATreeCopiesItsValueAndChildren) {
    DataNode root;
    DataNode source("source", 7);
    source.AddChild("k", "v");
    DataNode* x = root.SetHierarchy("x", source);
    // The path decides the name: the node is called x although the tree given as its value is
    // called source.
    EXPECT_EQ(x->name, "x");
    EXPECT_EQ(x->value(), Value(7));
    ASSERT_EQ(x->children().size(), 1u);
    EXPECT_EQ(x->GetChild<std::string>("k"), "v");
    // Changes the source after the copy; had the two trees shared the child k, x would now read
    // "changed".
    source.GetChild("k")->value("changed");
    EXPECT_EQ(x->GetChild<std::string>("k"), "v");  // clones, not the same nodes
}

TEST(DataNodeTest, RemoveHierarchy) {
    DataNode root("r", 1);
    root.SetHierarchy("a/b/c", 1);
    root.SetHierarchy("top", 1);
    // The result is the parent of what was removed, so it must be the node that a/b still leads
    // to.
    EXPECT_EQ(root.RemoveHierarchy("a/b/c"), root.GetHierarchy("a/b"));
    EXPECT_EQ(root.GetHierarchy("a/b/c"), nullptr);
    EXPECT_EQ(root.RemoveHierarchy("a/zz/c"), root.GetChild("a"));  // deepest found
    // A removal directly below the root gives null, so null here does not mean that nothing was
    // removed; the next line shows that it was.
    EXPECT_EQ(root.RemoveHierarchy("top"), nullptr);
    EXPECT_EQ(root.GetChild("top"), nullptr);
    // An empty path means the node itself. It cannot be taken out of itself, so its value of 1 is
    // cleared and the node is returned.
    EXPECT_EQ(root.RemoveHierarchy(""), &root);
    EXPECT_TRUE(root.value().isNone());
}

TEST(DataNodeTest, ChildOperations) {
    DataNode n;
    n.AddChild("a", 1);
    n.AddChild("a", 2);  // always appended
    EXPECT_EQ(n.children().size(), 2u);
    EXPECT_EQ(n.GetChild<int32_t>("a"), 1);  // the first match
    // The value 9 counts only when the child has to be made: a exists and keeps 1, while b is
    // missing and gets 9.
    EXPECT_EQ(n.AddMissingChild("a", 9)->value(), Value(1));
    EXPECT_EQ(n.AddMissingChild("b", 9)->value(), Value(9));
    // SetChild overwrites the first a instead of appending, so the count below is three: a, a and
    // b.
    EXPECT_EQ(n.SetChild("a", 5)->value(), Value(5));
    EXPECT_EQ(n.children().size(), 3u);

    // ReplaceChild: in place, removal by an empty node, append when missing.
    n.ReplaceChild(std::make_shared<DataNode>("a", 8));
    EXPECT_EQ(ChildNames(n), (std::vector<std::string>{"a", "a", "b"}));
    EXPECT_EQ(n.GetChild<int32_t>("a"), 8);
    // This b has neither value nor children, which is what makes the call a removal rather than a
    // replacement.
    n.ReplaceChild(std::make_shared<DataNode>("b"));
    EXPECT_EQ(ChildNames(n), (std::vector<std::string>{"a", "a"}));
    n.ReplaceChild(std::make_shared<DataNode>("c", 1));
    EXPECT_EQ(ChildNames(n), (std::vector<std::string>{"a", "a", "c"}));
    // A null replacement is accepted and changes nothing that the checks below could notice.
    EXPECT_EQ(n.ReplaceChild(nullptr), nullptr);

    // Takes out the first a, which holds 8 by now. The second one, still 2 from the start of the
    // test, then becomes the first match.
    EXPECT_TRUE(n.RemoveChild("a"));
    EXPECT_EQ(n.GetChild<int32_t>("a"), 2);
    EXPECT_FALSE(n.RemoveChild("zz"));
    // The second argument says whether a missing child is created; false must leave the tree as it
    // is.
    EXPECT_EQ(n.GetChild("new", false), nullptr);
    EXPECT_NE(n.GetChild("new", true), nullptr);
}

TEST(DataNodeTest, FindChildSearchesEachChildFullyFirst) {
    DataNode root;
    root.SetHierarchy("a/deep/target", 1);
    root.SetHierarchy("target", 2);
    // The direct child target holds 2, but a was added before it and is searched to its full depth
    // first, so the deeper node with 1 wins.
    EXPECT_EQ(root.FindChild("target")->value(), Value(1));
    // The second argument is the path of the node where the search begins; if that path leads
    // nowhere the result is null, even though target exists elsewhere.
    EXPECT_EQ(root.FindChild("target", "a/deep")->value(), Value(1));
    EXPECT_EQ(root.FindChild("target", "missing"), nullptr);
}

TEST(DataNodeTest, LookupCacheFollowsChanges) {
    DataNode n;
    for (int i = 0; i < 10; ++i) n.AddChild("c" + std::to_string(i), i);
    // This lookup comes before the changes on purpose of the check: an index filled here would be
    // stale after the additions, removals and renames below.
    EXPECT_EQ(n.GetChild<int32_t>("c7"), 7);
    n.AddChild("late", 99);
    EXPECT_EQ(n.GetChild<int32_t>("late"), 99);
    n.RemoveChild("c7");
    EXPECT_EQ(n.GetChild("c7"), nullptr);
    DataNode* c3 = n.GetChild("c3");
    // The name is a plain field, written here without telling the parent, yet lookups by the old
    // and the new name must both be right afterwards.
    c3->name = "renamed";
    EXPECT_EQ(n.GetChild("c3"), nullptr);
    EXPECT_EQ(n.GetChild("renamed"), c3);
    // Replacing puts another node in the same position, so the number of children is no hint that
    // a remembered c4 is out of date.
    n.ReplaceChild(std::make_shared<DataNode>("c4", 40));
    EXPECT_EQ(n.GetChild<int32_t>("c4"), 40);
}

TEST(DataNodeTest, MergeAndClone) {
    DataNode mine("m", 1);
    mine.SetHierarchy("keep", 1);
    DataNode theirs("t", 2);
    theirs.SetHierarchy("keep", 5);
    theirs.SetHierarchy("added/x", 3);

    // Works on a copy, so that the overwriting merge further down still starts from the original
    // values.
    DataNode soft = mine;
    // With false, values already present stay and missing branches are added. The result is false
    // although added/x was taken over, so it does not mean that the tree is unchanged.
    EXPECT_FALSE(soft.Merge(&theirs, false));
    EXPECT_EQ(soft.value(), Value(1));
    EXPECT_EQ(soft.GetHierarchy<int32_t>("keep"), 1);
    EXPECT_EQ(soft.GetHierarchy<int32_t>("added/x"), 3);

    // With true, the other tree wins where both have a value: the root goes from 1 to 2 and keep
    // from 1 to 5.
    EXPECT_TRUE(mine.Merge(&theirs, true));
    EXPECT_EQ(mine.value(), Value(2));
    EXPECT_EQ(mine.GetHierarchy<int32_t>("keep"), 5);
    EXPECT_FALSE(mine.Merge(nullptr, true));

    auto shared = std::make_shared<DataNode>("inner");
    DataNode original("o", shared);
    original.AddChild("c", 1);
    DataNode::Ptr clone = original.Clone();
    EXPECT_EQ(*clone, original);
    // Children are cloned, so this change must not reach the original; the tree held as a value is
    // compared by pointer below, because both nodes hold the same one.
    clone->GetChild("c")->value(2);
    EXPECT_EQ(original.GetChild<int32_t>("c"), 1);
    EXPECT_EQ(clone->value().node(), shared);  // values are shared
}

// Trees deeper than any reader takes: built through paths and merges they are refused, and
// built by code they still free, copy and write without recursing once per level.
TEST(DataNodeTest, DepthIsBoundedHoweverATreeIsBuilt) {
    // path(3) gives "a/a/a/". The separator at the end adds no further segment, so the argument
    // equals the number of levels below the root.
    auto path = [](int levels) {
        std::string p;
        for (int i = 0; i < levels; ++i) p += "a/";
        return p;
    };
    const int max = DataNode::kMaxDepth;
    // The cases sit just inside and just outside the bound, with one far beyond it that would
    // overrun the stack if each level cost a call.
    struct Case {
        int levels;
        bool fits;
    };
    // The root holds the first level, so a plain value fits max - 1 segments below it.
    for (const Case& c :
         {Case{1, true}, Case{max - 1, true}, Case{max, false}, Case{200000, false}}) {
        DataNode root("root");
        const bool set = root.SetHierarchy(path(c.levels), 1) != nullptr;
        EXPECT_EQ(set, c.fits) << c.levels;
        // FitsDepth must agree with what SetHierarchy really does, so a caller can ask first and
        // rely on the answer.
        EXPECT_EQ(DataNode::FitsDepth(path(c.levels), Value(1)), c.fits) << c.levels;
        EXPECT_LE(root.Nesting(), max) << c.levels;
        if (!c.fits) {
            EXPECT_TRUE(root.children().empty()) << "a refused path builds nothing";
        }
    }
    // A tree as the value counts with its own levels (and its own value trees).
    auto chain = [](int levels) {
        // chain(n) has n nodes counting the top one, hence the loop starts at 1, and the value
        // sits on the deepest node.
        auto top = std::make_shared<DataNode>("t");
        DataNode* at = top.get();
        for (int i = 1; i < levels; ++i) at = at->AddChild("t");
        at->value(1);
        return top;
    };
    DataNode root("root");
    // The root and x use up two levels, so a chain of max - 2 still fits at y. One segment further
    // down, the same chain is too deep.
    EXPECT_NE(root.SetHierarchy("x/y", Value(chain(max - 2))), nullptr);
    EXPECT_EQ(root.SetHierarchy("x/y/z", Value(chain(max - 2))), nullptr);
    auto holder = std::make_shared<DataNode>("h", Value(chain(max - 1)));
    // The holder has no children at all; its depth comes entirely from the tree in its value, and
    // the next line shows that wrapping a tree this way does not get it past the bound.
    EXPECT_EQ(holder->Nesting(), max + 1);
    EXPECT_EQ(root.SetHierarchy("v", Value(holder)), nullptr);

    // Built by code far beyond the bound: merging refuses it, the rest copes.
    const DataNode::Ptr deep = chain(300000);
    // Nesting stops counting one past the bound, so 300000 levels report the same max + 1 as a
    // tree that is barely too deep.
    EXPECT_EQ(deep->Nesting(), max + 1);
    DataNode target("target");
    // A refused merge must leave the target untouched rather than filled up to the bound.
    EXPECT_FALSE(target.Merge(deep.get(), true));
    EXPECT_TRUE(target.children().empty());
    const DataNode::Ptr copy = deep->Clone();
    EXPECT_EQ(copy->children().size(), 1u);
    // Needed before writing, since the text writer logs an error when it cuts off a tree this
    // deep.
    LogCapture log;
    EXPECT_FALSE(deep->ToString().empty());
    EXPECT_FALSE(deep->ToArray().empty());
    EXPECT_EQ(DataNode::Read(deep->ToArray()), nullptr) << "the reader refuses what is too deep";
}

TEST(DataNodeTest, TypedGetConverts) {
    DataNode n("n", 3);
    EXPECT_EQ(n.Get<float>(), 3.0f);
    EXPECT_EQ(n.Get<std::string>(), "3");
    // An int has no conversion to a vector, so the fallback passed in comes back instead of a zero
    // vector.
    EXPECT_EQ(n.Get<Vector3>(Vector3{1, 1, 1}), (Vector3{1, 1, 1}));
    DataNode text("t", "12");
    EXPECT_EQ(text.Get<int32_t>(), 12);
    DataNode none("x");
    // A node without a value also yields the fallback; -1 tells it apart from an ordinary zero.
    EXPECT_EQ(none.Get<int32_t>(-1), -1);
}

// ---- Text form ----

TEST(DataNodeTextTest, WritesTheDocumentedLines) {
    DataNode root("root");
    root.AddChild("child", 3)->AddChild("grand", "abc");
    // The root has no value and therefore no equals sign. Each level adds one TAB, and the last
    // line ends without a line break.
    EXPECT_EQ(root.ToString(), "root\n\tchild = 3\n\t\tgrand = \"abc\"");
    const auto back = DataNode::ReadText(root.ToString());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetHierarchy("child")->value(), Value(3));
    EXPECT_EQ(back->GetHierarchy("child/grand")->value(), Value("abc"));

    EXPECT_EQ(DataNode().ToString(), "");
    DataNode nameless;
    nameless.AddChild("a", 1);
    nameless.AddChild("", 2);
    nameless.AddChild("skipped");
    // A nameless root is written as Version, with the format version when it has no value. A
    // nameless child becomes DataNode, and a child with neither value nor children is left out.
    EXPECT_EQ(nameless.ToString(), "Version = 284561956\n\ta = 1\n\tDataNode = 2");
}

TEST(DataNodeTextTest, ValueTexts) {
    // Floats close to a whole number lose the remainder, and -0.00001f becomes "0" without a minus
    // sign. A Color32 drops its alpha only when that is 255, hence six digits for one case and
    // eight for the other.
    const struct {
        Value value;
        const char* text;
    } cases[] = {
        {true, "true"},
        {2.00001f, "2"},
        {2.5f, "2.5"},
        {-0.00001f, "0"},
        {0.25, "0.25"},
        {int64_t{-5000000000}, "-5000000000"},
        {"two\nlines", "\"two\\nlines\""},
        {Bytes{0x0A, 0xFF}, "[0AFF]"},
        {Vector3{1, 2.5f, -3}, "(1, 2.5, -3)"},
        {Quaternion{0, 0, 0, 1}, "(0, 0, 0, 1)"},
        {Color32{255, 0, 16, 255}, "0xFF0010"},
        {Color32{1, 2, 3, 4}, "0x01020304"},
        {Vector2D{1.5, 2}, "Vector2D(1.5, 2)"},
        {ObjectReference{3, 4}, "VlmObject(3, 4)"},
    };
    for (const auto& c : cases) {
        DataNode n("v", c.value);
        EXPECT_EQ(n.ToString(), std::string("v = ") + c.text) << c.text;
    }
}

TEST(DataNodeTextTest, RawTextResolvesByTheRules) {
    // Length takes part in choosing the kind. "1.5" has at most 9 characters and becomes a float,
    // while "1.234567891" has 11 and becomes a double. Twelve digits are too long for the 32-bit
    // attempt and give a 64-bit value, signed only with a minus.
    const struct {
        const char* raw;
        Value value;
    } cases[] = {
        {"\"\"", ""},
        {"\"a = b\"", "a = b"},
        {"false", false},
        {"(1, 2)", Vector2{1, 2}},
        {"(1, 2, 3, 4)", Vector4{1, 2, 3, 4}},
        {"Vector3D(1, 2, 3)", Vector3D{1, 2, 3}},
        {"[00ff]", Bytes{0, 255}},
        {"0x102030", Color32{16, 32, 48, 255}},
        {"-12", -12},
        {"1.5", 1.5f},
        {"1.234567891", 1.234567891},
        {"123456789012", uint64_t{123456789012}},
        {"-123456789012", int64_t{-123456789012}},
        {"plain words", "plain words"},
    };
    for (const auto& c : cases) {
        const auto n = DataNode::ReadText(std::string("n = ") + c.raw);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->value(), c.value) << c.raw;
    }
    // The expected type picks among kinds the text allows.
    const auto q = DataNode::ReadText("q = (0, 0, 0, 1)");
    // Without the expected code 11 the same four numbers would become a Vector4, as in the cases
    // above.
    EXPECT_EQ(q->ResolveValue(ValueType{11}), Value(Quaternion{0, 0, 0, 1}));
    const auto f = DataNode::ReadText("f = 2");
    // Here the text is first read as the int 2 and then converted to the expected float.
    EXPECT_EQ(f->ResolveValue(ValueType{6}), Value(2.0f));
}

TEST(DataNodeTextTest, ReadingLines) {
    const auto n = DataNode::ReadText(
        "// a comment\n"
        "root\n"
        "\ta = b = c\n"
        "\t  // indented comment\n"
        "\tmulti = \"x\\ny\"\n"
        "\tparent\n"
        "\t\tchild = 1\n"
        "\tafter = 2\r\n"
        "\t\t\ttoo deep = 3\n"
        "\tignored = 4\n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->name, "root");
    // "too deep" has three TABs but no open node with two, so it ends the tree. That is why
    // "ignored" is missing too, although its own indent would fit.
    EXPECT_EQ(ChildNames(*n), (std::vector<std::string>{"a", "multi", "parent", "after"}));
    // The first equals sign separates name and value; later ones belong to the value.
    EXPECT_EQ(n->GetChild("a")->value(), Value("b = c"));
    EXPECT_EQ(n->GetChild("multi")->value(), Value("x\ny"));
    EXPECT_EQ(n->GetHierarchy<int32_t>("parent/child"), 1);
    // The line ends in CR LF, and the CR must be trimmed or the 2 would not be read as a number.
    EXPECT_EQ(n->GetChild<int32_t>("after"), 2);
    EXPECT_EQ(DataNode::ReadText("// only comments\n\n"), nullptr);
}

TEST(DataNodeTextTest, ComplexValuesRoundTripExactly) {
    DataNode root("root");
    auto tree = std::make_shared<DataNode>("tree", 1);
    tree->AddChild("leaf", "x");
    // The node gets both a tree as its value and an ordinary child. In the text both blocks are
    // two TABs deep, and the first one is read back as the value.
    root.AddChild("tree", tree)->AddChild("sibling", 2);
    root.AddChild("ints", std::vector<int32_t>{1, 2, 3});
    root.AddChild("words", std::vector<std::string>{"a=b", "c"});
    root.AddChild("empty", std::vector<float>{});
    root.AddChild("trees", ValueArray{100, 14, nullptr, {Value(tree)}});
    // Code 99 with element code 0 holds mixed kinds, so each element's own text must tell its
    // kind. The empty element is written as a bare equals sign to keep its place.
    root.AddChild("mixed", ValueArray{99, 0, nullptr, {Value(1), Value("s"), Value()}});
    root.AddChild("counter", Counter{0, 1, 0.5, 0.25, 1000});
    root.AddChild("bounds", Bounds{{1, 2, 3}, {4, 5, 6}});
    root.AddChild("gradient", Gradient{{{Color32{1, 2, 3, 4}, 0.5f}}, {}});
    root.AddChild("matrix", Matrix4x4{});
    root.AddChild("bytes", Bytes{});

    const std::string text = root.ToString();
    const auto back = DataNode::ReadText(text);
    ASSERT_NE(back, nullptr);
    // Comparing the second text with the first also covers the entries that have no check of their
    // own below, such as bounds, matrix and mixed.
    EXPECT_EQ(back->ToString(), text);
    EXPECT_EQ(back->GetChild("tree")->value().node()->GetChild<std::string>("leaf"), "x");
    EXPECT_EQ(back->GetHierarchy<int32_t>("tree/sibling"), 2);
    EXPECT_EQ(back->GetChild("ints")->Get<std::vector<int32_t>>(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(back->GetChild("words")->Get<std::vector<std::string>>(),
              (std::vector<std::string>{"a=b", "c"}));
    EXPECT_EQ(back->GetChild("gradient")->value(), root.GetChild("gradient")->value());
    EXPECT_EQ(back->GetChild("counter")->value(), root.GetChild("counter")->value());
}

// Registered by its fields below, so its text form has one line per field.
struct Spawn {
    std::string item;
    Vector2 at;
    int32_t delay = 0;
};

// Registered with a binary writer and reader instead of fields, so its text form is a hex payload
// in brackets.
struct Seed {
    uint32_t value = 0;
};

TEST(DataNodeTextTest, RegisteredObjectsRoundTrip) {
    // Registration has to come before reading, because the reader finds a type by the name in the
    // text.
    TypeRegistry::Fields<Spawn>("Spawn")
        .Field("item", &Spawn::item)
        .Field("at", &Spawn::at)
        .Field("delay", &Spawn::delay)
        .Add();
    TypeRegistry::RegisterBinary<Seed>(
        "Seed", [](const Seed& s, BinaryWriter& w) { w.WriteUInt32(s.value); },
        [](Seed& s, BinaryReader& r) { s.value = r.ReadUInt32(); });
    DataNode root("root");
    root.AddChild("spawn", Value::Object(std::make_shared<Spawn>(Spawn{"medkit", {1, 2}, 5})));
    root.AddChild("seed", Value::Object(std::make_shared<Seed>(Seed{0x01020304})));
    const std::string text = root.ToString();
    // The seed 0x01020304 shows as 04030201 because the binary writer puts the lowest byte first.
    EXPECT_EQ(text,
              "root\n\tspawn = Spawn\n\t\titem = \"medkit\"\n\t\tat = (1, 2)\n\t\tdelay = 5\n"
              "\tseed = Seed([04030201])");
    const auto back = DataNode::ReadText(text);
    ASSERT_NE(back, nullptr);
    const auto spawn = back->GetChild("spawn")->value().GetObject<Spawn>();
    ASSERT_NE(spawn, nullptr);
    EXPECT_EQ(spawn->item, "medkit");
    EXPECT_EQ(spawn->at, (Vector2{1, 2}));
    EXPECT_EQ(spawn->delay, 5);
    // The field lines were used up when the object was made and must not stay behind as children,
    // or writing again would repeat them.
    EXPECT_TRUE(back->GetChild("spawn")->children().empty());
    const auto seed = back->GetChild("seed")->value().GetObject<Seed>();
    ASSERT_NE(seed, nullptr);
    EXPECT_EQ(seed->value, 0x01020304u);
    EXPECT_EQ(back->ToString(), text);

    // A tree can be read into an object of a type with fields.
    DataNode fields("f");
    fields.SetChild("item", "ammo");
    fields.SetChild("delay", 3);
    // There is no child for the field at, which does not stop the object from being made.
    const auto fromTree = fields.GetObject<Spawn>();
    ASSERT_NE(fromTree, nullptr);
    EXPECT_EQ(fromTree->item, "ammo");
    EXPECT_EQ(fromTree->delay, 3);
}

TEST(DataNodeTextTest, BadTypedTextIsDropped) {
    LogCapture log;
    const auto n = DataNode::ReadText("root\n\tlist = int[]\n\t\t = 1\n\t\tstray = 2\n\tbad = int\n\t\tx = 1");
    ASSERT_NE(n, nullptr);
    // Asking for the value resolves the line: the nameless " = 1" becomes an element, while stray
    // has a name and a value, so it is logged and kept as a child.
    EXPECT_EQ(n->GetChild("list")->Get<std::vector<int32_t>>(), std::vector<int32_t>{1});
    EXPECT_TRUE(log.Contains("ERROR: Unexpected node in an array: stray"));
    EXPECT_EQ(ChildNames(*n->GetChild("list")), std::vector<std::string>{"stray"});
    // int is a known type name but not one an object can be created from, so the node loses its
    // value and its child x.
    EXPECT_TRUE(n->GetChild("bad")->value().isNone());
    EXPECT_TRUE(n->GetChild("bad")->children().empty());
    EXPECT_TRUE(log.Contains("ERROR: Unable to create a int"));
}

TEST(DataNodeTextTest, TooDeepTextIsRefused) {
    std::string text;
    // Line i carries i TABs, so every line is the child of the one before and the text describes a
    // chain of 1000 nodes.
    for (int i = 0; i < 1000; ++i) text += std::string(static_cast<size_t>(i), '\t') + "n\n";
    LogCapture log;
    EXPECT_EQ(DataNode::ReadText(text), nullptr);
}

// ---- Binary form, detection, files ----

TEST(DataNodeFormsTest, BinaryRoundTripAndDetection) {
    DataNode root("root", 1);
    root.SetHierarchy("a/b", Vector3{1, 2, 3});
    const std::vector<uint8_t> binary = root.ToArray(DataNode::SaveType::Binary);
    // The binary form opens with the type code of a tree, 14.
    EXPECT_EQ(binary.at(0), 14);
    EXPECT_EQ(DataNode::GetSaveType(binary), DataNode::SaveType::Binary);
    const auto back = DataNode::Read(binary);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, root);

    // Detection goes by content. The mark CD01 means compressed and plain characters mean text,
    // while in these cases a leading TAB or a byte of 0x80 makes the answer binary.
    const struct {
        std::vector<uint8_t> bytes;
        DataNode::SaveType type;
    } cases[] = {
        {{'C', 'D', '0', '1', 0}, DataNode::SaveType::Compressed},
        {{'\t', 'a', 'b', 'c'}, DataNode::SaveType::Binary},
        {{'a', ' ', '=', '1'}, DataNode::SaveType::Text},
        {{'a', 'b', 'c', 0x80}, DataNode::SaveType::Binary},
    };
    for (const auto& c : cases) EXPECT_EQ(DataNode::GetSaveType(c.bytes), c.type);
    // Starts like a tree with a one-letter name but ends there; input that breaks off gives null
    // and not a partial tree.
    EXPECT_EQ(DataNode::Read(std::vector<uint8_t>{14, 1, 'a'}), nullptr);
    EXPECT_EQ(DataNode::Read(std::vector<uint8_t>{4, 1, 0, 0, 0}), nullptr);  // not a tree
}

// Inputs the fuzzer found: each reads, and its binary form reads back to the same bytes.
TEST(DataNodeFormsTest, FuzzFoundInputsStayStable) {
    // Each input either is refused, or reads into a tree whose binary form reads back to an
    // equal tree and the same bytes.
    const struct {
        std::vector<uint8_t> input;
        bool reads;
    } cases[] = {
        // A list of an unknown element type (38): refused like any unknown code.
        {{0x0E, 0x04, 0x00, 0x02, 0x00, 0x00, 0x74, 0x04, 0x00, 0x00, 0x00, 0x40, 0x00, 0x26,
          0x01, 0x26, 0x01, 0x01, 0x0C, 0x63, 0x26, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00,
          0x00, 0x01, 0x01, 0x0E, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x3F, 0x00},
         false},
        // A list of trees whose second element is absent (an empty name).
        {{0x0E, 0x01, 'r', 0x63, 0x0E, 0x01, 0x02, 0x01, 'a', 0x00, 0x00, 0x00, 0x00}, true},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const auto tree = DataNode::Read(c.input, DataNode::SaveType::Binary);
        ASSERT_EQ(tree != nullptr, c.reads);
        // A refused input has nothing to write, so the checks below apply just to trees that were
        // read.
        if (!tree) continue;
        const auto binary = tree->ToArray(DataNode::SaveType::Binary);
        const auto again = DataNode::Read(binary, DataNode::SaveType::Binary);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(*again, *tree);
        EXPECT_EQ(again->ToArray(DataNode::SaveType::Binary), binary);
    }
}

// Gives each test a folder of its own process, named by process id, so that test programs running
// side by side do not touch each other's files.
class DataNodeFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment variable picks the base folder, with the system's temporary folder as
        // the fallback.
        const char* base = std::getenv("VLM_TEST_TMP");
        dir_ = fs::path(base ? base : fs::temp_directory_path().string()) /
               ("datanode-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        paths_.persistentDataPath = dir_.string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Builds the path with forward slashes on each platform.
    std::string Path(const std::string& rel) { return (dir_ / rel).generic_string(); }
    fs::path dir_;
    DataPaths paths_;
};

TEST_F(DataNodeFilesTest, EveryFormThroughTheFileTools) {
    DataNode root("saved");
    root.SetHierarchy("player/name", "Ada");
    root.SetHierarchy("player/score", 12);
    for (auto type : {DataNode::SaveType::Text, DataNode::SaveType::Binary,
                      DataNode::SaveType::Compressed}) {
        // The folder sub has not been created, so Write must make it. The number of the form keeps
        // the three files apart.
        const std::string path = Path("sub/tree" + std::to_string(static_cast<int>(type)) + ".dat");
        ASSERT_TRUE(root.Write(paths_, path, type));
        // No form is named here, so the reader has to detect it from the file's bytes.
        const auto back = DataNode::Read(paths_, path, false);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->ToString(), root.ToString());
    }
    EXPECT_EQ(DataNode::Read(paths_, Path("missing.dat"), false), nullptr);
    // A path with a .. step gives no tree, even though this one leads back into the folder it came
    // from.
    EXPECT_EQ(DataNode::Read(paths_, Path("sub/../sub/tree0.dat"), false), nullptr);
}

}  // namespace
}  // namespace VlmNET
