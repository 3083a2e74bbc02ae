/*
 * Checks the encryption class, the Base64 and hash helpers and the tick conversions against fixed
 * values, round trips and malformed input. LogCapture collects what a VelmoraEncryption logs
 * through its sink, so tests of failures can check the message as well as the empty result. AES
 * output is compared with a fixed text once SetAES has pinned key and IV, whereas RSA output is
 * random and has to be decrypted with TestKey.
 */
#include "platform/velmora_encryption.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/test_support.h"
#include "platform/protocol/velmora_time.h"

namespace Velmora {
namespace {

using ::testing::HasSubstr;
using testkit::LogCapture;
using testkit::TestKey;

// Bytes counting up from zero, for a repeatable key or IV: Sequence(4) is 00 01 02 03. The cast
// would start again at zero after 255.
Bytes Sequence(std::size_t count) {
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(i);
    return out;
}

TEST(Crypto, Base64RoundTripsAndRejectsMalformedText) {
    EXPECT_EQ(Base64Encode(std::string_view("")), "");
    // Two bytes are 16 bits, which need three Base64 digits, and one "=" fills the group of four.
    EXPECT_EQ(Base64Encode(std::string_view("ab")), "YWI=");
    EXPECT_EQ(AsText(*Base64Decode("YWI=").value), "ab");
    // Whitespace around the text is accepted.
    EXPECT_EQ(AsText(*Base64Decode(" YWJj\n").value), "abc");
    // In order: a length that is no multiple of four, padding before the end, a character outside
    // the alphabet, padding without data, and more text after the padding.
    for (const char* bad : {"YWI", "Y=WI", "YW!=", "====", "YWI=YWI="}) {
        EXPECT_FALSE(Base64Decode(bad)) << bad;
    }
}

TEST(Crypto, HashesAreLowerCaseHex) {
    EXPECT_EQ(VelmoraEncryption::EncryptMD5("hello"), "5d41402abc4b2a76b9719d911017c592");
    // The bytes c4 9f are one letter in UTF-8, so this shows that the hash runs over the encoded
    // bytes.
    EXPECT_EQ(VelmoraEncryption::EncryptMD5("a\xc4\x9f"), "92f26242ddfe7e710175e9301702b43d");
    EXPECT_EQ(VelmoraEncryption::EncryptSHA1("hello"), "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d");
    EXPECT_EQ(VelmoraEncryption::EncryptMD5(""), "");
    EXPECT_EQ(VelmoraEncryption::EncryptSHA1(""), "");
}

TEST(VelmoraEncryption, AesOfAKnownFormUnderAKnownKeyAndIv) {
    LogCapture log;
    VelmoraEncryption crypto(log.Sink());
    ASSERT_TRUE(crypto.SetAES(Sequence(32), Sequence(16)));
    const std::string form =
        R"({"app_id":"a","app_secret":"s","sig_time":"637135526450000000","action":"ping"})";
    // The form is 79 bytes long, so PKCS#7 adds one byte to fill five blocks of 16, and those 80
    // bytes make 108 Base64 characters.
    const std::string expected =
        "S1VN2/Bi2LPON0gYlRBtUqhd9Ewmh2cf4JiZrc3EGKgQvF2GUoLFoscDbHyKsPoDnA0iQWnWtioB3eO4im09TPM"
        "EPzRxLtksOxPAVL/nnLs=";
    EXPECT_EQ(crypto.EncryptAES(form), expected);
    EXPECT_EQ(crypto.EncryptAES(form), expected) << "the IV is fixed for the session";
    EXPECT_EQ(crypto.DecryptAES(expected), form);
    EXPECT_EQ(crypto.Key(), Base64Encode(Sequence(32)));
    EXPECT_EQ(crypto.IV(), Base64Encode(Sequence(16)));
}

TEST(VelmoraEncryption, DecryptAesFailuresAreLoggedAndEmpty) {
    LogCapture log;
    VelmoraEncryption crypto(log.Sink());
    // Sixteen bytes of text make a second block of pure padding; flipping the last byte of the
    // first block turns that padding's 0x10 into 0x11, which no key can make valid.
    Bytes raw = *Base64Decode(crypto.EncryptAES(std::string(16, 'x'))).value;
    // CBC combines each ciphertext block with the next block's decrypted bytes by XOR, so this
    // flips the same bit in the last plaintext byte.
    raw[15] ^= 0x01;
    const std::string tampered = Base64Encode(raw);
    // The inputs fail at different depths: the first is not Base64, "AAAA" decodes to three bytes
    // and so is no whole block, and the last has the right size but wrong padding.
    for (const std::string& bad : {std::string("not base64"), std::string("AAAA"), tampered}) {
        // Cleared in each round, so that the single line expected below belongs to this input.
        log.lines.clear();
        EXPECT_EQ(crypto.DecryptAES(bad), "") << bad;
        ASSERT_EQ(log.lines.size(), 1u) << bad;
        EXPECT_THAT(log.lines[0], HasSubstr("DecryptAES error: "));
    }
    EXPECT_FALSE(crypto.SetAES(Sequence(31), Sequence(16)));
}

TEST(VelmoraEncryption, FreshSessionsUseDifferentKeys) {
    VelmoraEncryption a, b;
    // Two random 32-byte keys are equal with negligible probability, so this comparison is stable.
    EXPECT_NE(a.Key(), b.Key());
    EXPECT_NE(a.IV(), b.IV());
    EXPECT_EQ(Base64Decode(a.Key()).value->size(), 32u);
    EXPECT_EQ(Base64Decode(a.IV()).value->size(), 16u);
}

TEST(VelmoraEncryption, RsaUnderAnXmlKeyOrModulusAndExponent) {
    const TestKey& key = TestKey::Shared();
    std::string xml = key.Xml();
    VelmoraEncryption fromXml;
    fromXml.LoadRSA(Base64Encode(std::string_view("tok")), Base64Encode(xml));
    EXPECT_EQ(fromXml.Token(), "tok");
    EXPECT_EQ(fromXml.modulus(), key.Modulus());
    EXPECT_EQ(fromXml.exponent(), key.Exponent());
    std::string cipher = fromXml.EncryptRSA("secret text");
    EXPECT_EQ(key.Decrypt(cipher), "secret text");
    EXPECT_NE(fromXml.EncryptRSA("secret text"), cipher) << "OAEP is randomised";

    VelmoraEncryption fromNumbers;
    fromNumbers.LoadRSA(Base64Encode(std::string_view("tok")), key.Modulus(), key.Exponent());
    // The empty XML is what makes EncryptRSA use the modulus and exponent just given.
    EXPECT_EQ(fromNumbers.publicKeyXml(), "");
    EXPECT_EQ(key.Decrypt(fromNumbers.EncryptRSA("app-id")), "app-id");
}

TEST(VelmoraEncryption, XmlWithoutExponentStillEncrypts) {
    const TestKey& key = TestKey::Shared();
    std::string xml = "<RSAKeyValue><Modulus>" + key.Modulus() + "</Modulus></RSAKeyValue>";
    VelmoraEncryption crypto;
    crypto.LoadRSA(Base64Encode(std::string_view("tok")), Base64Encode(xml));
    // The default exponent is applied only inside EncryptRSA and is not stored. The round trip
    // below works only because TestKey uses that same exponent.
    EXPECT_EQ(crypto.exponent(), "");
    EXPECT_EQ(key.Decrypt(crypto.EncryptRSA("works")), "works");
}

TEST(VelmoraEncryption, LoadRsaFailures) {
    struct Case {
        const char* name;
        std::string token;
        std::string key;
        std::string expectedToken;
        std::string warning;  // empty: none
    };
    // Token and key outcomes are separate: a bad key still leaves "tok" loaded. The bad token
    // comes with an empty key, so only the token's warning is logged.
    const std::vector<Case> cases = {
        {"empty key keeps the token", Base64Encode(std::string_view("tok")), "", "tok", ""},
        {"bad token", "%%%", "", "", "Could not decrypt Session Token: "},
        {"bad key base64", Base64Encode(std::string_view("tok")), "%%%", "tok",
         "Could not decrypt Public Key: "},
        {"key is no XML", Base64Encode(std::string_view("tok")),
         Base64Encode(std::string_view("<a><b></a>")), "tok",
         "Could not get Modulus and Exponent from the Public Key: "},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // A new object for each case, so no token or key carries over from the one before.
        VelmoraEncryption crypto(log.Sink());
        crypto.LoadRSA(c.token, c.key);
        EXPECT_EQ(crypto.Token(), c.expectedToken) << c.name;
        EXPECT_EQ(crypto.modulus(), "") << c.name;
        EXPECT_EQ(crypto.exponent(), "") << c.name;
        if (c.warning.empty()) {
            EXPECT_TRUE(log.lines.empty()) << c.name;
        } else {
            ASSERT_EQ(log.lines.size(), 1u) << c.name;
            EXPECT_THAT(log.lines[0], HasSubstr(c.warning)) << c.name;
        }
    }
}

TEST(VelmoraEncryption, EncryptRsaRefusesWithoutTokenOrKey) {
    LogCapture log;
    VelmoraEncryption crypto(log.Sink());
    crypto.LoadRSA(Base64Encode(std::string_view("tok")), "");
    EXPECT_EQ(crypto.EncryptRSA("x"), "");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Session Token or RSA data have not been set");

    log.lines.clear();
    // Both numbers are valid Base64, so the failure comes from RsaOaepEncrypt: a modulus of nine
    // bytes has no room for the 42 bytes that OAEP with SHA-1 adds.
    crypto.LoadRSA(Base64Encode(std::string_view("tok")), "bm90LWEta2V5", "AQAB");  // "not-a-key"
    EXPECT_EQ(crypto.EncryptRSA("x"), "");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_THAT(log.lines[0], HasSubstr("Error encrypting RSA: "));
}

TEST(VelmoraEncryption, DecryptResponse) {
    LogCapture log;
    VelmoraEncryption crypto(log.Sink());
    const std::string inner = R"({"success":true,"message":"ok"})";
    const std::string cipher = crypto.EncryptAES(inner);
    auto wrap = [&](const std::string& d, const std::string& t) {
        return nlohmann::json{{"d", d}, {"t", t}}.dump();
    };
    VelmoraServerInfo encrypted;
    encrypted.responseEncrypted = true;
    VelmoraServerInfo plain;

    bool decrypted = false;
    // Works on a copy, because success moves the time and the later cases start from the untouched
    // original.
    VelmoraServerInfo info = encrypted;
    EXPECT_EQ(crypto.DecryptResponse(wrap(cipher, "2020-01-02 03:04:05"), &info, &decrypted),
              inner);
    EXPECT_TRUE(decrypted);
    EXPECT_EQ(info.time, 637135310450000000);

    struct Case {
        const char* name;
        std::string text;
        VelmoraServerInfo* info;
    };
    VelmoraServerInfo unchangedInfo = encrypted;
    // Each text must come back unchanged. The last case has a valid "t" but an undecryptable "d",
    // which shows that the time is not moved before decryption succeeds.
    const std::vector<Case> passThrough = {
        {"no server info", wrap(cipher, "2020-01-02 03:04:05"), nullptr},
        {"answers not encrypted", wrap(cipher, "2020-01-02 03:04:05"), &plain},
        {"not JSON", "<html>", &unchangedInfo},
        {"JSON but no object", "[1,2]", &unchangedInfo},
        {"no d", R"({"success":false,"message":"Invalid request"})", &unchangedInfo},
        {"T between date and time", wrap(cipher, "2020-01-02T03:04:05"), &unchangedInfo},
        {"d is no ciphertext", wrap("AAAA", "2020-01-02 03:04:05"), &unchangedInfo},
    };
    for (const Case& c : passThrough) {
        EXPECT_EQ(crypto.DecryptResponse(c.text, c.info, &decrypted), c.text) << c.name;
        // The flag is still true from the successful call above, so the first case also shows that
        // DecryptResponse resets it.
        EXPECT_FALSE(decrypted) << c.name;
    }
    // Five of the cases share this object, and none of them may have moved its time.
    EXPECT_EQ(unchangedInfo.time, 0);
}

TEST(VelmoraTime, TickCounts) {
    // Ticks start at midnight on 1 January of year 1 and run at ten million a second.
    EXPECT_EQ(TicksFromParts({1, 1, 1, 0, 0, 0}), 0);
    EXPECT_EQ(TicksFromParts({1970, 1, 1, 0, 0, 0}), kUnixEpochTicks);
    EXPECT_EQ(*ParseDateTime("2020-01-02 03:04:05"), 637135310450000000);
    EXPECT_EQ(FormatDateTime(637135310450000000), "2020-01-02 03:04:05");
    EXPECT_EQ(FormatDateMinutes(637135310450000000), "2020-01-02 03:04");
    // 2000 is divisible by 400 and therefore a leap year; 2021 is not one, so its 29 February is
    // among the rejected texts below.
    EXPECT_EQ(*ParseDateTime("2000-02-29 23:59:59"), TicksFromParts({2000, 2, 29, 23, 59, 59}));
    EXPECT_EQ(TicksFromSystemTime(std::chrono::system_clock::time_point{}), kUnixEpochTicks);
    for (const char* bad :
         {"2020-01-02T03:04:05", "2020-1-02 03:04:05", "2021-02-29 00:00:00", "2020-01-02 24:00:00",
          "0000-01-01 00:00:00", "2020-01-02 03:04:05Z", ""}) {
        EXPECT_FALSE(ParseDateTime(bad)) << bad;
    }
}

}  // namespace
}  // namespace Velmora
