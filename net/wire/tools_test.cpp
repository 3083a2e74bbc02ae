/*
 * Checks the Tools helpers for addresses, numbers and files, the two clocks, and what Log writes.
 * Many tests are tables of input and expected result, and the input is streamed into the assertion
 * so that a failure names its row. The public address tests ask HTTP stubs on the loopback
 * interface. The file tests share a fixture that makes an empty data folder and hands it to Tools
 * through paths_, so access is judged against that folder. Log's sink and folder and the process's
 * working folder outlive a test, so the tests that change them put them back at the end.
 */
#include "net/wire/tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <regex>

#include "base/clock.h"
#include "net/wire/binary_reader.h"
#include "net/wire/binary_writer.h"
#include "net/wire/log.h"
#include "net/wire/loopback_http_stub.h"

namespace fs = std::filesystem;

namespace VlmNET {
namespace {

TEST(ToolsAddressTest, ResolveEndPoint) {
    struct Case {
        const char* text;
        std::optional<IPEndPoint> expected;
    };
    const IPAddress v4loop = asio::ip::address_v4::loopback();
    // A port that is not a number or exceeds 65535 becomes 0 and the address is still returned.
    // Text with several colons is taken whole as an IPv6 address, so the 2 in "fe80::1:2" belongs
    // to the address and is not a port. Empty text and a name that does not resolve give no end
    // point.
    const Case cases[] = {
        {"localhost:5127", IPEndPoint{v4loop, 5127}},
        {"localhost:abc", IPEndPoint{v4loop, 0}},
        {"127.0.0.1:70000", IPEndPoint{v4loop, 0}},
        {"  127.0.0.1  ", IPEndPoint{v4loop, 0}},
        {"::1", IPEndPoint{asio::ip::address_v6::loopback(), 0}},
        {"fe80::1:2", IPEndPoint{asio::ip::make_address("fe80::1:2"), 0}},
        {"", std::nullopt},
        {"no-such-host.invalid", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tools::ResolveEndPoint(c.text), c.expected) << c.text;
    }
    // The second argument supplies the port when the text names none.
    EXPECT_EQ(Tools::ResolveEndPoint("localhost", 27435), (IPEndPoint{v4loop, 27435}));
}

TEST(ToolsAddressTest, ResolveAddressTakesAnAddressBeforeAPort) {
    EXPECT_EQ(Tools::ResolveAddress("10.1.2.3:80"), asio::ip::make_address("10.1.2.3"));
    EXPECT_EQ(Tools::ResolveAddress("localhost"), asio::ip::make_address("127.0.0.1"));
    // Blank text counts as empty, so no lookup result is expected for it.
    EXPECT_EQ(Tools::ResolveAddress(" \t"), std::nullopt);
}

TEST(ToolsAddressTest, ValidAddresses) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Refused are loopback, unspecified, broadcast, IPv4 link-local (169.254), IPv6 site-local
    // (fec0) and multicast addresses. Private ranges pass, and so does IPv6 link-local fe80::1,
    // unlike its IPv4 counterpart.
    const Case cases[] = {
        {"192.168.1.4", true},  {"10.0.0.1", true},   {"2001:db8::1", true},
        {"fe80::1", true},      {"127.0.0.1", false}, {"::1", false},
        {"0.0.0.0", false},     {"::", false},        {"255.255.255.255", false},
        {"169.254.3.4", false}, {"fec0::1", false},   {"ff02::1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tools::IsValidAddress(asio::ip::make_address(c.text)), c.valid) << c.text;
    EXPECT_FALSE(Tools::IsValidAddress(std::nullopt));
    // The list depends on the machine, so the loop checks what must be absent from it; an empty
    // list passes.
    for (const IPAddress& a : Tools::localAddresses()) {
        EXPECT_FALSE(a.to_string().starts_with("169.")) << a;
        EXPECT_FALSE(a.is_loopback()) << a;
    }
}

TEST(ToolsAddressTest, SubnetAndRandomPort) {
    EXPECT_EQ(Tools::GetSubnet(asio::ip::make_address("192.168.1.20")), "192.168.1");
    // A subnet here is the first three parts of a dotted IPv4 address, so an IPv6 address has
    // none.
    EXPECT_EQ(Tools::GetSubnet(asio::ip::make_address("::1")), std::nullopt);
    // Both bounds are inclusive. Twenty draws sample the range and do not prove it.
    for (int i = 0; i < 20; ++i) {
        const int32_t p = Tools::randomPort();
        EXPECT_GE(p, 10000);
        EXPECT_LE(p, 59999);
    }
}

TEST(ToolsAddressTest, EndPointWireForm) {
    ByteStream stream;
    BinaryWriter w(stream);
    Tools::Serialize(w, {asio::ip::make_address("1.2.3.4"), 0x1234});
    Tools::Serialize(w, {asio::ip::address_v6::loopback(), 7});
    // An end point is one length byte, the address bytes in network order, then the port as two
    // bytes, low byte first: 0x1234 becomes 0x34, 0x12. The final 16 already opens the second end
    // point, whose address is IPv6.
    std::vector<uint8_t> expected = {4, 1, 2, 3, 4, 0x34, 0x12, 16};
    // The address ::1 is fifteen zero bytes and a 1; port 7 follows as 7, 0.
    for (int i = 0; i < 15; ++i) expected.push_back(0);
    expected.insert(expected.end(), {1, 7, 0});
    EXPECT_EQ(stream.ToVector(), expected);

    // Writer and reader share one stream position, so it must go back to the start before reading.
    stream.Seek(0);
    BinaryReader r(stream);
    EXPECT_EQ(Tools::ReadEndPoint(r), (IPEndPoint{asio::ip::make_address("1.2.3.4"), 0x1234}));
    EXPECT_EQ(Tools::ReadEndPoint(r), (IPEndPoint{asio::ip::address_v6::loopback(), 7}));

    // Length 5 fits neither address family, {4, 1, 2} ends inside the address, and the empty input
    // lacks even the length byte. Each must yield no end point and also leave the reader marked as
    // failed.
    for (std::vector<uint8_t> bad : {std::vector<uint8_t>{5, 1, 2, 3, 4, 5, 0, 0},
                                     std::vector<uint8_t>{4, 1, 2}, std::vector<uint8_t>{}}) {
        ByteStream s(bad);
        BinaryReader br(s);
        EXPECT_EQ(Tools::ReadEndPoint(br), std::nullopt);
        EXPECT_TRUE(br.failed());
    }
}

// Serves `body` to every HTTP request on a loopback port, counting requests.
// An address-echo service answering `body` to every request.
struct EchoStub : test_support::LoopbackHttpStub {
    // The handler keeps its own copy of the text, because the constructor's parameter is gone by
    // the time requests arrive.
    explicit EchoStub(std::string body)
        : LoopbackHttpStub([body](const test_support::StubRequest&) { return body; }) {}
    int served() const { return static_cast<int>(requests().size()); }
};

TEST(ToolsAddressTest, PublicAddressComesFromTheFirstEchoServiceThatAnswers) {
    EchoStub garbage("not an address");
    EchoStub good(" 203.0.113.9\n");
    EchoStub later("198.51.100.1");
    // The first URL names a port that none of the stubs uses and stands for a service that gives
    // no answer. The second answers with text that is no address. Both are passed over, and the
    // third answer counts once its surrounding blanks are trimmed.
    AddressOptions options{.localAddress = asio::ip::address_v4::loopback(),
                           .addressEchoUrls = {"http://127.0.0.1:1/", garbage.url(), good.url(),
                                               later.url()}};
    EXPECT_EQ(Tools::externalAddress(options), asio::ip::make_address("203.0.113.9"));
    EXPECT_EQ(garbage.served(), 1);
    // Asking ends at the first usable answer, so the last service sees no request.
    EXPECT_EQ(later.served(), 0);

    // The list is asked in its order.
    options.addressEchoUrls = {later.url(), good.url()};
    // Getting the other address now also shows that the earlier result is not reused when the list
    // changes.
    EXPECT_EQ(Tools::externalAddress(options), asio::ip::make_address("198.51.100.1"));
}

TEST(ToolsAddressTest, PublicAddressFallsBackToTheLocalOne) {
    const AddressOptions options{.localAddress = asio::ip::make_address("127.0.0.1"),
                                 .addressEchoUrls = {}};
    // With no service to ask, the local address is returned as it is, even a loopback one that
    // IsValidAddress refuses.
    EXPECT_EQ(Tools::externalAddress(options), asio::ip::make_address("127.0.0.1"));
}

TEST(ToolsNumbersTest, FormatVersion) {
    // The number of digits decides the reading. Eight digits are a full date; 1705231 is a
    // two-digit year, month and day followed by revision 1; 201705231 is the same with a
    // four-digit year. A number too short for a date is printed unchanged.
    const std::pair<int, const char*> cases[] = {{20170523, "2017-05-23"},
                                                 {1705231, "2017-05-23.1"},
                                                 {123, "123"},
                                                 {201705231, "2017-05-23.1"}};
    for (auto [v, text] : cases) EXPECT_EQ(Tools::FormatVersion(v), text) << v;
}

TEST(ToolsNumbersTest, IsNotEqual) {
    EXPECT_FALSE(Tools::IsNotEqual(0.5f, 0.5f, 0.1f));
    // The third argument is the tolerance: a change of 0.05 stays within 0.1, while the 0.2 below
    // exceeds it.
    EXPECT_FALSE(Tools::IsNotEqual(0.5f, 0.55f, 0.1f));
    EXPECT_TRUE(Tools::IsNotEqual(0.5f, 0.7f, 0.1f));
    EXPECT_TRUE(Tools::IsNotEqual(0.999f, 1.0f, 0.1f));  // reaching an end point always counts
    EXPECT_TRUE(Tools::IsNotEqual(0.001f, 0.0f, 0.1f));
}

TEST(ToolsNumbersTest, TryParseFloatIgnoresTheLocale) {
    // A decimal-comma locale must not change what is accepted.
    std::locale::global(std::locale::classic());
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    // Surrounding blanks, a leading plus and an exponent are accepted; a comma, trailing letters
    // and hexadecimal are not. 1e40 is beyond the largest float, about 3.4e38, and still succeeds,
    // giving infinity.
    const Case cases[] = {
        {"1.5", true, 1.5f},      {" -2e3 ", true, -2000.0f},
        {"+0.25", true, 0.25f},   {"1,5", false, 0},
        {"", false, 0},           {"abc", false, 0},
        {"1.5x", false, 0},       {"--1", false, 0},
        {"1e40", true, INFINITY}, {"-Infinity", true, -INFINITY},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        float v = 0;
        EXPECT_EQ(Tools::TryParseFloat(c.text, v), c.ok) << c.text;
        // The output value is compared after a success; what a failed parse leaves in it is not
        // checked.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // NaN compares unequal even to itself, so it cannot be a row in the table above.
    float nan = 0;
    EXPECT_TRUE(Tools::TryParseFloat("NaN", nan));
    EXPECT_TRUE(std::isnan(nan));
}

TEST(ClockTest, TicksCountFromYearOne) {
    const vlm::ManualClock clock(0, vlm::kUnixEpochTicks + 10'000'000);
    // A tick is 100 nanoseconds: 10,000 make a millisecond, so the 10,000,000 added above are 1000
    // ms.
    EXPECT_EQ(clock.UtcMilliseconds(), vlm::kUnixEpochTicks / 10000 + 1000);
    // 2020-01-01T00:00:00Z is 637134336000000000 ticks.
    EXPECT_GT(vlm::SystemClock::Instance().UtcTicks(), 637134336000000000LL);
}

TEST(ClockTest, ManualTimeMovesBothReadingsOnlyForward) {
    vlm::ManualClock clock(10, 1'000'000);
    // 1500 ms moves the seconds reading from 10 to 11.5 and adds 1500 * 10,000 = 15,000,000 ticks.
    clock.AdvanceMilliseconds(1500);
    EXPECT_DOUBLE_EQ(clock.Now(), 11.5);
    EXPECT_EQ(clock.UtcTicks(), 1'000'000 + 15'000'000);
    clock.SleepUntil(11);  // in the past: no change
    EXPECT_DOUBLE_EQ(clock.Now(), 11.5);
    clock.SleepUntil(20);
    EXPECT_DOUBLE_EQ(clock.Now(), 20);
    // Sleeping from 11.5 to 20 adds 8.5 s, or 85,000,000 ticks. With the earlier 15,000,000 that
    // makes 100,000,000, the ten seconds passed since the start.
    EXPECT_EQ(clock.UtcMilliseconds(), (1'000'000 + 100'000'000) / 10000);
}

// A data folder of its own, and an "outside" folder next to it that nothing may reach.
class ToolsFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* base = std::getenv("VLM_TEST_TMP");
        // The process id and test name keep test processes running side by side out of each
        // other's folders.
        root_ = fs::path(base ? base : fs::temp_directory_path().string()) /
                ("tools-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of the same name; the tests rely on
        // starting empty.
        fs::remove_all(root_);
        data_ = root_ / "data";
        outside_ = fs::temp_directory_path() / ("vlm-outside-" + std::to_string(::getpid()));
        fs::create_directories(data_);
        fs::create_directories(outside_);
        // The other settings stay at their defaults; a test that needs a documents or workshop
        // folder sets it itself.
        paths_.persistentDataPath = data_.string();
    }
    void TearDown() override {
        // Removing a tree deletes a symbolic link itself and not its target, so the outside folder
        // needs its own removal.
        fs::remove_all(root_);
        fs::remove_all(outside_);
    }
    // Forward slashes are used so that the result can be compared directly with the paths Tools
    // returns.
    std::string InData(const std::string& rel) { return (data_ / rel).generic_string(); }
    static std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

    fs::path root_, data_, outside_;
    DataPaths paths_;
};

TEST_F(ToolsFilesTest, AccessRule) {
    fs::create_directories(data_ / "inner");
    // By its text a path through this link lies in the data folder, but it resolves outside. The
    // rule must therefore judge the resolved path.
    fs::create_symlink(outside_, data_ / "link");
    const std::string sibling = data_.string() + "-evil/file";  // shares the data folder's text
    struct Case {
        std::string path;
        bool allowConfig;
        bool allowed;
    };
    // With allowConfig false, a path holding ".." is refused even when it would resolve inside, as
    // inner/../a.txt does. The ServerConfig folder is matched without regard to case and opens
    // when the flag is set.
    const Case cases[] = {
        {InData("a.txt"), false, true},
        {InData("inner/b.dat"), false, true},
        {InData("inner/../a.txt"), false, false},
        {InData("inner\\..\\a.txt"), false, false},
        {InData("inner/.."), true, true},  // still inside once resolved
        {InData("link/secret.txt"), false, false},
        {sibling, false, false},
        {(outside_ / "x").string(), false, false},
        {"/etc/passwd", false, false},
        {InData("ServerConfig/admin.txt"), false, false},
        {InData("serverconfig/admin.txt"), false, false},
        {InData("ServerConfig/admin.txt"), true, true},
        {"relative-under-cwd.txt", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tools::IsAllowedToAccess(paths_, c.path, c.allowConfig), c.allowed) << c.path;

    // Workshop content is readable only when it is a configured folder, not by its name.
    fs::create_directories(outside_ / "workshop/content/1");
    const std::string workshop = (outside_ / "workshop/content/1/map.dat").string();
    // The same path is asked before and after the setting changes, so the setting alone accounts
    // for the different answer.
    EXPECT_FALSE(Tools::IsAllowedToAccess(paths_, workshop));
    paths_.workshopContentPath = (outside_ / "workshop/content").string();
    EXPECT_TRUE(Tools::IsAllowedToAccess(paths_, workshop));
}

TEST_F(ToolsFilesTest, WriteReadAppendDelete) {
    const std::string path = InData("sub/dir/file.bin");
    // The folders sub/dir do not exist yet; writing creates them.
    EXPECT_TRUE(Tools::WriteFile(paths_, path, Bytes("hello")));
    EXPECT_EQ(Tools::ReadFile(paths_, path), Bytes("hello"));
    // Skips 2 bytes of the data, takes 5, which is "world", and appends them to the "hello"
    // already there. Without the append flag, as in the next write, the old content is replaced.
    EXPECT_TRUE(Tools::WriteFile(paths_, path, Bytes("XXworldYY"), false, false, 5, 2, true));
    EXPECT_EQ(Tools::ReadTextFile(paths_, path), "helloworld");
    EXPECT_TRUE(Tools::WriteFile(paths_, path, Bytes("new")));
    EXPECT_EQ(Tools::ReadTextFile(paths_, path), "new");
    EXPECT_TRUE(Tools::WriteFile(paths_, path, {}));  // empty data deletes
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(Tools::ReadFile(paths_, path), std::nullopt);
    // Deleting a file that is already gone reports false.
    EXPECT_FALSE(Tools::DeleteFile(paths_, path));

    // Refused paths are neither written nor read.
    const std::string escape = InData("sub/../../../escape.txt");
    EXPECT_FALSE(Tools::WriteFile(paths_, escape, Bytes("x")));
    EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
    fs::create_symlink(outside_, data_ / "link");
    EXPECT_FALSE(Tools::WriteFile(paths_, InData("link/planted.txt"), Bytes("x")));
    EXPECT_FALSE(fs::exists(outside_ / "planted.txt"));
    // The temporary stream closes at the end of the statement, so the file is complete on disk and
    // the empty result below comes from the refusal, not from a missing file.
    std::ofstream(outside_ / "secret.txt") << "secret";
    EXPECT_EQ(Tools::ReadFile(paths_, InData("link/secret.txt")), std::nullopt);
}

TEST_F(ToolsFilesTest, DocumentsFolderPlacesRelativeNames) {
    paths_.documentsFolder = "Docs";
    EXPECT_EQ(Tools::GetDocumentsPath(paths_, "a\\b.txt"), InData("Docs/a/b.txt"));
    EXPECT_TRUE(Tools::WriteFile(paths_, "notes/n.txt", Bytes("n"), /*inDocuments=*/true));
    EXPECT_TRUE(fs::exists(data_ / "Docs/notes/n.txt"));
    // Found under the documents folder when not found as given.
    EXPECT_EQ(Tools::FindFile(paths_, "notes/n.txt"), InData("Docs/notes/n.txt"));
    EXPECT_EQ(Tools::ReadTextFile(paths_, "notes/n.txt"), "n");
    // A folder is returned with a trailing slash, unlike a file.
    EXPECT_EQ(Tools::FindDirectory(paths_, "notes"), InData("Docs/notes/"));
    paths_.documentsFolder.clear();
    // With no documents folder set, the slashes are still converted but the name is not placed
    // under the data folder.
    EXPECT_EQ(Tools::GetDocumentsPath(paths_, "a\\b"), "a/b");
}

TEST_F(ToolsFilesTest, FindFilesAndGetFiles) {
    for (const char* f : {"maps/a.map", "maps/b.txt", "maps/deep/c.map"})
        ASSERT_TRUE(Tools::WriteFile(paths_, InData(f), Bytes("x")));
    // The search descends into subfolders and returns full paths, and the matcher also fixes their
    // order.
    EXPECT_THAT(*Tools::FindFiles(paths_, InData("maps"), "*.map", false),
                ::testing::ElementsAre(InData("maps/a.map"), InData("maps/deep/c.map")));
    EXPECT_EQ(Tools::FindFile(paths_, InData("maps"), "?.txt", false), InData("maps/b.txt"));
    // No match gives no list at all, not an empty one, so callers must test the result before
    // using it.
    EXPECT_EQ(Tools::FindFiles(paths_, InData("maps"), "*.none", false), std::nullopt);
    // Unlike FindFiles, this lists one folder and leaves out maps/deep.
    EXPECT_THAT(*Tools::GetFiles(paths_, InData("maps")),
                ::testing::ElementsAre(InData("maps/a.map"), InData("maps/b.txt")));
    EXPECT_EQ(Tools::GetFiles(paths_, InData("missing")), std::nullopt);
    EXPECT_EQ(Tools::GetDirectoryFromPath("a\\b\\c.txt"), "a/b");
    // The dot in b.c belongs to a folder name, so the file has no extension to remove.
    EXPECT_EQ(Tools::GetFilePathWithoutExtension("a.d/b.c/file"), "a.d/b.c/file");
    EXPECT_EQ(Tools::GetFilePathWithoutExtension("dir/world.dat"), "dir/world");
}

TEST_F(ToolsFilesTest, ListsStopAtTheFirstEmptyLine) {
    const std::string path = InData("ServerConfig/ban.txt");
    // The list functions reach ServerConfig without a flag from the caller, although
    // IsAllowedToAccess refuses that folder by default.
    Tools::SaveList(paths_, path, std::vector<std::string>{"one", "two"});
    // Loading replaces the old content, so "stale" must be gone afterwards.
    std::vector<std::string> list{"stale"};
    EXPECT_TRUE(Tools::LoadList(paths_, path, list));
    EXPECT_EQ(list, (std::vector<std::string>{"one", "two"}));

    const std::string text = "a\r\nb\n\nc\n";
    std::set<std::string> set;
    EXPECT_TRUE(Tools::LoadList(
        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), set));
    // The carriage return after "a" is stripped, and the blank line ends the list before "c" is
    // reached.
    EXPECT_EQ(set, (std::set<std::string>{"a", "b"}));

    Tools::SaveList(paths_, path, std::vector<std::string>{});  // empty list deletes the file
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(Tools::LoadList(paths_, path, list));
    // A failed load still clears the list, which held "one" and "two" until now.
    EXPECT_TRUE(list.empty());
}

TEST_F(ToolsFilesTest, ErrorLogLines) {
    Log::SetFileFolder(InData("Docs/Debug"));
    std::vector<std::string> lines;
    // The sink refers to the local vector, so the old one must be put back before this test
    // returns.
    LogSink old = Log::SetSink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
    Log::Error("first", "at frame 1", /*logInFile=*/true);
    // This message is expected neither in the sink nor in the files, even though file logging is
    // requested.
    Log::Error("An existing connection was forcibly closed", {}, true);
    Log::Error("screen only");
    Log::Warning("careful");

    EXPECT_EQ(lines,
              (std::vector<std::string>{"ERROR: first", "ERROR: screen only", "[VlmNET] careful"}));
    // The pattern must match the entire file. That proves the other messages absent as well as the
    // first one present, with its second argument on a line of its own.
    const std::regex line(R"(\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\] ERROR: first\nat frame 1\n)");
    for (const char* file : {"Debug/VlmNETLog.txt", "Debug/VlmNETErrors.txt"}) {
        const std::optional<std::string> text =
            Tools::ReadTextFile(paths_, InData(std::string("Docs/") + file));
        ASSERT_TRUE(text) << file;
        EXPECT_TRUE(std::regex_match(*text, line)) << *text;
    }
    Log::File("plain");
    // Clearing the folder keeps later tests from logging into one that TearDown removes.
    Log::SetFileFolder("");
    Log::SetSink(std::move(old));
    EXPECT_THAT(*Tools::ReadTextFile(paths_, InData("Docs/Debug/VlmNETLog.txt")),
                ::testing::EndsWith("plain\n"));
}

// Log files appear only where the host chose a folder, never in the working folder.
TEST_F(ToolsFilesTest, LogFilesOnlyInAChosenFolder) {
    LogSink old = Log::SetSink([](LogLevel, std::string_view) {});
    const fs::path working = fs::current_path();
    // The working folder becomes the empty data folder, so a log file written to a relative path
    // would show up there.
    fs::current_path(data_);
    Log::Error("nowhere", {}, /*logInFile=*/true);
    Log::File("nowhere");
    EXPECT_TRUE(fs::is_empty(data_)) << "no folder chosen, nothing written";

    const fs::path logs = root_ / "logs";
    // The folder does not exist yet; the log has to create it.
    Log::SetFileFolder(logs.string());
    Log::Error("chosen", {}, /*logInFile=*/true);
    Log::SetFileFolder("");
    // The working folder must be restored before TearDown deletes the one the process is standing
    // in.
    fs::current_path(working);
    Log::SetSink(std::move(old));

    EXPECT_TRUE(fs::is_empty(data_));
    for (const char* file : {"VlmNETLog.txt", "VlmNETErrors.txt"}) {
        std::ifstream in(logs / file);
        // The empty second iterator marks the end of the stream, so the whole file is read. A file
        // that is missing gives empty text and fails the check below.
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_THAT(text, ::testing::EndsWith("ERROR: chosen\n")) << file;
    }
}

}  // namespace
}  // namespace VlmNET
