/*
 * Checks the LZMA codec directly and through DataNode's compressed form, which puts the four bytes
 * "CD01" before the stream. A sample tree is packed and read back, a stream from the xz tool is
 * decoded, and altered copies of a good stream are fed in to see that output stays within the
 * bound. The last case covers empty data.
 */
#include "net/wire/lzma.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "net/wire/data_node.h"

namespace VlmNET {
namespace {

namespace fs = std::filesystem;

// Fifty children with nearly the same names and fields make repetitive data, which the test that
// expects the packed form to be smaller relies on.
DataNode SampleTree() {
    DataNode root("world");
    for (int i = 0; i < 50; ++i) {
        DataNode* p = root.AddChild("player" + std::to_string(i));
        p->SetChild("name", "Player " + std::to_string(i));
        p->SetChild("position", Vector3{static_cast<float>(i), 1, 2});
    }
    return root;
}

// Decodes the little-endian length at offsets 5 to 12. The stream must start at its property byte,
// so callers strip the signature first; at() throws if it is too short.
uint64_t HeaderLength(const std::vector<uint8_t>& stream) {
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n |= static_cast<uint64_t>(stream.at(5 + i)) << (8 * i);
    return n;
}

TEST(LzmaTest, CompressedTreeHasSignatureHeaderAndReadsBack) {
    const DataNode tree = SampleTree();
    const std::vector<uint8_t> binary = tree.ToArray(DataNode::SaveType::Binary);
    const std::vector<uint8_t> packed = tree.ToArray(DataNode::SaveType::Compressed);
    // 4 signature bytes and a 13-byte header make 17, so a longer result must hold compressed data
    // too. The assertion also guards the iterator arithmetic below.
    ASSERT_GT(packed.size(), 17u);
    EXPECT_EQ(std::vector<uint8_t>(packed.begin(), packed.begin() + 4),
              (std::vector<uint8_t>{'C', 'D', '0', '1'}));
    EXPECT_LT(packed.size(), binary.size());
    const std::vector<uint8_t> stream(packed.begin() + 4, packed.end());
    EXPECT_EQ(HeaderLength(stream), binary.size());
    // The bound equals the exact size, showing that the limit is inclusive.
    EXPECT_EQ(Lzma::Decompress(stream, binary.size()), binary);

    const auto back = DataNode::Read(packed);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, tree);
}

// A stream made by the xz command-line tool (unknown length, end marker) reads as well.
TEST(LzmaTest, ReadsAStreamOfTheXzTool) {
    const char* base = std::getenv("VLM_TEST_TMP");
    // The process id keeps test processes running at the same time out of each other's files.
    const fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) /
                         ("lzma-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const DataNode tree = SampleTree();
    const std::vector<uint8_t> binary = tree.ToArray(DataNode::SaveType::Binary);
    {
        std::ofstream out(dir / "tree.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(binary.data()), static_cast<std::streamsize>(binary.size()));
    }
    // The single quotes keep a path with spaces in one piece for the shell.
    const std::string command = "xz --format=lzma -c '" + (dir / "tree.bin").string() + "' > '" +
                                (dir / "tree.lzma").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "xz-utils missing?";
    std::ifstream in(dir / "tree.lzma", std::ios::binary);
    std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The stream is in memory by now, so the files go before the checks below can fail.
    fs::remove_all(dir);

    // With no length in the header, the bound passed here is what limits the output.
    EXPECT_EQ(Lzma::Decompress(stream, DataNode::kMaxUncompressedSize), binary);
    std::vector<uint8_t> file = {'C', 'D', '0', '1'};
    file.insert(file.end(), stream.begin(), stream.end());
    const auto back = DataNode::Read(file);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, tree);
}

TEST(LzmaTest, HostileAndDamagedStreamsAreRefused) {
    const std::vector<uint8_t> good = *Lzma::Compress(SampleTree().ToArray());
    // Patches a copy, so each case starts from the same good stream.
    auto withLength = [&](uint64_t n) {
        std::vector<uint8_t> s = good;
        for (int i = 0; i < 8; ++i) s[5 + i] = static_cast<uint8_t>(n >> (8 * i));
        return s;
    };
    auto withDictionary = [&](uint32_t d) {
        std::vector<uint8_t> s = good;
        for (int i = 0; i < 4; ++i) s[1 + i] = static_cast<uint8_t>(d >> (8 * i));
        return s;
    };
    const std::vector<uint8_t> truncated(good.begin(), good.end() - 10);
    std::vector<uint8_t> corrupt = good;
    // Flips four bits in the middle byte, well behind the header for a stream of this size.
    corrupt[corrupt.size() / 2] ^= 0x55;
    std::vector<uint8_t> badProperties = good;
    // The largest value the property formula yields is (4 * 5 + 4) * 9 + 8 = 224, so 225 is the
    // first invalid one.
    badProperties[0] = 225;

    const std::vector<uint8_t> cases[] = {
        withLength(uint64_t{1} << 60),       // claims an exabyte
        withLength(good.size()),             // claims less than it holds
        withLength(UINT64_MAX - 1),          // huge, but not the "unknown" mark
        withDictionary(0xFFFFFFFFu),         // a 4 GiB dictionary
        truncated, corrupt, badProperties,
        {0x5D, 0, 0, 1},                     // shorter than a header
    };
    for (const auto& stream : cases) {
        const auto out = Lzma::Decompress(stream, 1 << 20);
        // The format has no checksum, so a changed byte may still decode, to different data. The
        // loop therefore accepts a result but insists on the size bound.
        EXPECT_TRUE(!out || out->size() <= (1u << 20));
        std::vector<uint8_t> file = {'C', 'D', '0', '1'};
        file.insert(file.end(), stream.begin(), stream.end());
        (void)DataNode::Read(file);  // must not crash or exhaust memory
    }
    // 2^60 exceeds the bound of 2^20, so the header check alone refuses it.
    EXPECT_EQ(Lzma::Decompress(withLength(uint64_t{1} << 60), 1 << 20), std::nullopt);
    EXPECT_EQ(Lzma::Decompress(truncated, 1 << 20), std::nullopt);
    // The declared dictionary would need far more than the decoder's 96 MiB, so liblzma reports an
    // error instead of decoding.
    EXPECT_EQ(Lzma::Decompress(withDictionary(0xFFFFFFFFu), 1 << 20), std::nullopt);

    // Data beyond the caller's bound is refused.
    const std::vector<uint8_t> zeros(1 << 16, 0);
    const std::vector<uint8_t> packed = *Lzma::Compress(zeros);
    EXPECT_EQ(Lzma::Decompress(packed, zeros.size()), zeros);
    // The header declares 65536 bytes, one more than the 65535 allowed.
    EXPECT_EQ(Lzma::Decompress(packed, zeros.size() - 1), std::nullopt);
}

// An empty result must stay distinct from a failure: the expected value is an optional holding an
// empty vector. With length and bound both 0, Decompress goes straight to its check for the end of
// the stream.
TEST(LzmaTest, EmptyInputRoundTrips) {
    const auto packed = Lzma::Compress({});
    ASSERT_TRUE(packed);
    EXPECT_EQ(Lzma::Decompress(*packed, 0), std::vector<uint8_t>{});
}

}  // namespace
}  // namespace VlmNET
