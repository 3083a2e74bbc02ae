/*
 * Checks the server's RSA key file, the client encryption it must undo, and the sealed box used
 * for stored secrets. The key tests share one key file and one loaded key from the test support,
 * and the refusal cases work on scratch files so the shared key stays usable. The box test needs
 * no file, only fixed 32-byte keys.
 */
#include "backend/server_key.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "backend/backend_test_support.h"
#include "backend/sealed_box.h"

namespace backend {
namespace {

TEST(ServerKeyTest, MadeOnceOwnerOnlyAndLoadedBackTheSame) {
    const std::string& path = testing::SharedKeyPath();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits, so this compares the permission bits alone, and exactly:
    // owner read and write, nothing more.
    EXPECT_EQ(info.st_mode & 0777, 0600);

    const ServerKey& key = testing::SharedKey();
    ServerKey again = ServerKey::LoadOrCreate(path);
    EXPECT_EQ(again.modulusBase64(), key.modulusBase64());
    EXPECT_EQ(again.storageKey(), key.storageKey());
    EXPECT_EQ(Velmora::Base64Decode(key.modulusBase64()).value->size(), 256u) << "2048 bits";
    EXPECT_EQ(key.exponentBase64(), "AQAB");
}

TEST(ServerKeyTest, DecryptsWhatTheClientEncryptsAndNothingElse) {
    const ServerKey& key = testing::SharedKey();
    auto cipher = Velmora::RsaOaepEncrypt(*Velmora::Base64Decode(key.modulusBase64()).value,
                                          *Velmora::Base64Decode(key.exponentBase64()).value,
                                          Velmora::AsBytes("secret"));
    ASSERT_TRUE(cipher);
    std::string base64 = Velmora::Base64Encode(*cipher.value);
    EXPECT_EQ(Velmora::AsText(key.Decrypt(base64).value()), "secret");

    std::string flipped = base64;
    // Picks a letter that differs from the one present, so the text stays valid base64 and the
    // refusal has to come from the decryption.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    // Empty text, text that is not base64, an altered cipher, and a cut one: 40 characters decode
    // to 30 bytes, far from the 256 of a 2048-bit key.
    for (const std::string& bad : {std::string(), std::string("!!"), flipped, base64.substr(0, 40)}) {
        EXPECT_FALSE(key.Decrypt(bad)) << bad;
    }
}

TEST(ServerKeyTest, RefusesKeyFilesOthersCanReadOrThatHoldNoKey) {
    std::string open = testing::ScratchPath("open.pem");
    // A copy of a working key, so the wider mode is the one reason left to refuse it.
    std::filesystem::copy_file(testing::SharedKeyPath(), open);
    ::chmod(open.c_str(), 0644);
    EXPECT_THROW(ServerKey::LoadOrCreate(open), std::runtime_error);

    std::string junk = testing::ScratchPath("junk.pem");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load. The owner-only mode set next leaves the content as the reason to refuse.
    std::ofstream(junk) << "not a key";
    ::chmod(junk.c_str(), 0600);
    EXPECT_THROW(ServerKey::LoadOrCreate(junk), std::runtime_error);
}

TEST(SealedBoxTest, OpensOnlyUnalteredBoxesUnderTheSameKey) {
    Velmora::Bytes key(32, 7);
    Velmora::Bytes box = Seal(key, Velmora::AsBytes("session keys"));
    EXPECT_EQ(Velmora::AsText(Open(key, box).value()), "session keys");
    EXPECT_NE(Seal(key, Velmora::AsBytes("session keys")), box) << "fresh nonce each time";

    Velmora::Bytes otherKey(32, 8);
    Velmora::Bytes altered = box;
    // One flipped bit must be enough to refuse the whole box, not just garble the text.
    altered[14] ^= 1;
    EXPECT_FALSE(Open(otherKey, box));
    EXPECT_FALSE(Open(key, altered));
    EXPECT_FALSE(Open(key, Velmora::Bytes(box.begin(), box.begin() + 20)));
}

}  // namespace
}  // namespace backend
