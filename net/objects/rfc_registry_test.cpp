/*
 * Tests the path from declared methods to executed calls, using a small Fighter type whose fields
 * record what reached it. The fixture registers Fighter and captures the log for each test, and
 * TableOf builds a table over the given fighters. The tests then look functions up, execute them
 * with matching or unsuitable arguments, and check the fighter's state, the log and which target
 * was bound. One further test covers the packing of object and function ids.
 */
#include "net/objects/rfc_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "net/objects/target.h"
#include "net/wire/log.h"

namespace VlmNET {
namespace {

struct Fighter {
    std::string slot = "left";
    float health = 0;
    int calls = 0;
    size_t arrayLength = 0;

    void SetHealth(float h) {
        ++calls;
        health = h;
    }
    std::string Echo(const std::string& s) { return slot + ":" + s; }
    void TakeAll(std::vector<Value> args) { arrayLength = args.size(); }
    // Counts before it throws, so a test can tell how often it was entered.
    void Boom(int32_t) {
        ++calls;
        throw std::runtime_error("boom");
    }

    static void DescribeRfcs(TypeBuilder<Fighter>& b) {
        b.Rfc(3, "SetHealth", &Fighter::SetHealth)
            .Rfc("Echo", "slot", [](const Fighter& f) { return f.slot; }, &Fighter::Echo)
            .Rfc("TakeAll", &Fighter::TakeAll)
            .Rfc(300, "Big", &Fighter::SetHealth)
            .Rfc("Boom", &Fighter::Boom);
    }
};

class RfcTest : public ::testing::Test {
protected:
    void SetUp() override {
        RfcRegistry::Register<Fighter>();
        // The sink captures this fixture, so TearDown must put the old one back before the fixture
        // is destroyed.
        old_ = Log::SetSink([this](LogLevel, std::string_view line) { log_ += std::string(line) + "|"; });
    }
    void TearDown() override {
        Log::SetSink(old_);
        RfcRegistry::Clear();
    }
    // Keeps the order of the list, which decides whose function wins a shared key.
    FunctionTable TableOf(std::vector<Fighter*> fighters) {
        std::vector<FunctionHost> hosts;
        for (Fighter* f : fighters) hosts.push_back({f, typeid(Fighter), "Fighter", {}});
        return BuildFunctionTable(hosts);
    }

    LogSink old_;
    std::string log_;
};

TEST(ObjectIdTest, CombinedIds) {
    // 5 << 8 is 1280, plus function id 3 gives 1283.
    EXPECT_EQ(GetUID(5, 3), 1283u);
    EXPECT_EQ(DecodeUID(GetUID(kMaxObjectID, 255)), std::make_pair(kMaxObjectID, uint8_t{255}));
    // 0x1000000 shifted left by 8 leaves the 32-bit range, so only the function id 1 remains.
    EXPECT_EQ(DecodeUID(GetUID(kMaxObjectID + 1, 1)).first, 0u);  // beyond 24 bits does not survive
}

TEST_F(RfcTest, FunctionsAreFoundByIdAndNameAndLargeIdsByNameOnly) {
    Fighter f;
    FunctionTable table = TableOf({&f});
    ASSERT_NE(table.Find(3), nullptr);
    ASSERT_NE(table.Find("SetHealth"), nullptr);
    // 300 cut to one byte is 44; the id must not turn up under that number.
    EXPECT_EQ(table.Find(300 & 0xFF), nullptr);
    ASSERT_NE(table.Find("Big"), nullptr);
    EXPECT_NE(log_.find("RFC IDs need to be between 1 and 255 (1 byte)."), std::string::npos);
    const std::vector<Value> args{Value(7.5f)};
    ASSERT_TRUE(table.Find("Big")->Execute(args));
    EXPECT_EQ(f.health, 7.5f);
}

TEST_F(RfcTest, MismatchedArgumentIsConvertedOnRetryAndThenUpFront) {
    Fighter f;
    FunctionTable table = TableOf({&f});
    CachedFunc& setHealth = *table.Find(3);
    // Building the table has already logged the error about id 300, which would spoil the
    // empty-log check below.
    log_.clear();
    const std::vector<Value> intArg{Value(int32_t{40})};
    ASSERT_TRUE(setHealth.Execute(intArg));
    EXPECT_EQ(f.health, 40.0f);
    EXPECT_TRUE(setHealth.autoCast());
    ASSERT_TRUE(setHealth.Execute(intArg));
    // Two calls for two executions: the attempt that failed on the int argument never entered the
    // method.
    EXPECT_EQ(f.calls, 2);
    EXPECT_EQ(log_, "");
}

TEST_F(RfcTest, UnusableArgumentsAreReportedWithBothTypeLists) {
    Fighter f;
    FunctionTable table = TableOf({&f});
    struct Case {
        std::vector<Value> args;
        const char* received;
    };
    const Case cases[] = {
        {{Value(std::string("lots"))}, "string"},
        {{Value()}, "<null>"},  // none where a value is expected
        {{Value(1.0f), Value(2.0f)}, "float, float"},
    };
    // Covers a string that is no number, a null and one argument too many; none of them may reach
    // SetHealth.
    for (const Case& c : cases) {
        log_.clear();
        EXPECT_FALSE(table.Find(3)->Execute(c.args));
        EXPECT_NE(log_.find("[VlmNET] Failed to call function Fighter.SetHealth: "), std::string::npos) << log_;
        EXPECT_NE(log_.find("  Expected args: float\n  Received args: " + std::string(c.received) + "\n"),
                  std::string::npos)
            << log_;
    }
    EXPECT_EQ(f.calls, 0);
}

TEST_F(RfcTest, ThrowingFunctionIsReportedAndNotCalledAgain) {
    Fighter f;
    FunctionTable table = TableOf({&f});
    const std::vector<Value> args{Value(int32_t{1})};
    EXPECT_FALSE(table.Find("Boom")->Execute(args));
    // A mismatch leads to a second attempt with conversion, but an exception from the function
    // itself must not, or its effects would happen twice.
    EXPECT_EQ(f.calls, 1);
    EXPECT_NE(log_.find("Failed to call function Fighter.Boom: boom\n"), std::string::npos) << log_;
}

TEST_F(RfcTest, SingleObjectArrayParameterReceivesEveryArgument) {
    Fighter f;
    FunctionTable table = TableOf({&f});
    // Three arguments of different types for one parameter: they arrive as a single vector of
    // length 3.
    const std::vector<Value> args{Value(1), Value(std::string("x")), Value(2.0f)};
    ASSERT_TRUE(table.Find("TakeAll")->Execute(args));
    EXPECT_EQ(f.arrayLength, 3u);
}

TEST_F(RfcTest, UniquePropertyTellsComponentsOfOneTypeApartAndLaterOnesReplace) {
    Fighter left, right, second;
    right.slot = "right";
    second.slot = "left";
    // left and second share the slot "left", so second, being later, takes over "Echo/left". Id 3
    // carries no slot, so there second replaces both others.
    FunctionTable table = TableOf({&left, &right, &second});
    const std::vector<Value> args{Value(std::string("hi"))};
    ASSERT_NE(table.Find("Echo/right"), nullptr);
    EXPECT_EQ(table.Find("Echo/right")->Execute(args)->Get<std::string>(), "right:hi");
    EXPECT_EQ(table.Find("Echo/left")->target(), &second);
    EXPECT_EQ(table.Find(3)->target(), &second);
}

}  // namespace
}  // namespace VlmNET
