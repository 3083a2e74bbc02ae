/*
 * Tests ParseBackendOptions with a map in place of the process environment, so variables set on
 * the machine can't change a result. The tests cover defaults, a command line that overrides the
 * environment, help without credentials, and a table of mistakes whose error must contain a given
 * piece of text.
 */
#include "backend/backend_options.h"

#include <gtest/gtest.h>

#include <map>

namespace backend {
namespace {

ParsedOptions Parse(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // Answers like getenv, with null for a missing name. The pointers lead into `env`, which lives
    // until this function returns; by then the parser has copied the text into its own strings.
    return ParseBackendOptions(args, [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

TEST(BackendOptionsTest, DefaultsAndEnvironment) {
    ParsedOptions parsed = Parse({}, {{"VELMORA_APP_ID", "app"}, {"VELMORA_APP_SECRET", "s3cret"}});
    // ASSERT leaves the test here on failure, before the empty optional would be dereferenced
    // below.
    ASSERT_TRUE(parsed.options) << parsed.error;
    const BackendOptions& o = *parsed.options;
    EXPECT_EQ(o.host, "127.0.0.1");
    EXPECT_EQ(o.port, 8080);
    EXPECT_EQ(o.dbPath, "backend.db");
    EXPECT_EQ(o.service.app.appId, "app");
    EXPECT_EQ(o.service.app.appSecret, "s3cret");
    EXPECT_TRUE(o.service.encryptResponses);
    EXPECT_EQ(o.service.keyForm, KeyForm::Both);
}

// Gives each option except --help once, with values that differ from one another, so a handler
// tied to the wrong field shows up.
TEST(BackendOptionsTest, CommandLineOverridesTheEnvironment) {
    ParsedOptions parsed =
        Parse({"--port", "0", "--db", "x.db", "--app-id", "cli", "--app-secret", "cs", "--key", "k.pem",
               "--plain-responses", "--key-form", "modulus", "--tls-cert", "c.pem", "--tls-key", "k2.pem",
               "--min-client-version", "0.5", "--max-body", "2048", "--host", "::1", "--request-timeout", "3",
               "--max-connections", "50", "--max-connections-per-address", "5"},
              {{"VELMORA_APP_ID", "env"}, {"VELMORA_APP_SECRET", "es"}});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const BackendOptions& o = *parsed.options;
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.dbPath, "x.db");
    EXPECT_EQ(o.keyPath, "k.pem");
    EXPECT_EQ(o.service.app.appId, "cli");
    EXPECT_EQ(o.service.app.appSecret, "cs");
    EXPECT_FALSE(o.service.encryptResponses);
    EXPECT_EQ(o.service.keyForm, KeyForm::ModulusExponent);
    EXPECT_EQ(o.tlsCert, "c.pem");
    EXPECT_EQ(o.tlsKey, "k2.pem");
    EXPECT_EQ(o.service.minClientVersion, "0.5");
    EXPECT_EQ(o.maxBodyBytes, 2048u);
    EXPECT_EQ(o.host, "::1");
    EXPECT_EQ(o.requestSeconds, 3);
    EXPECT_EQ(o.maxConnections, 50);
    EXPECT_EQ(o.maxConnectionsPerAddress, 5);
}

TEST(BackendOptionsTest, HelpNeedsNothingElse) {
    ParsedOptions parsed = Parse({"--help"});
    ASSERT_TRUE(parsed.options);
    EXPECT_TRUE(parsed.options->help);
}

TEST(BackendOptionsTest, MistakesAreNamed) {
    const std::vector<std::string> credentials = {"--app-id", "a", "--app-secret", "s"};
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    // The numbers fail in different ways: 70000 is above the range, 10 and 0 are below theirs, and
    // "80x" and "x" are not whole numbers.
    const Case cases[] = {
        {{}, "secret"},
        {{"--app-id", "a"}, "secret"},
        {{"--port", "70000"}, "--port"},
        {{"--port", "80x"}, "--port"},
        {{"--port"}, "needs a value"},
        {{"--key-form", "pem"}, "--key-form"},
        {{"--tls-cert", "c.pem"}, "--tls-key"},
        {{"--max-body", "10"}, "--max-body"},
        {{"--verbose"}, "unknown option --verbose"},
        {{"--request-timeout", "0"}, "--request-timeout"},
        {{"--max-connections-per-address", "x"}, "--max-connections-per-address"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // Credentials go in front except where their absence is the mistake under test. Without
        // them a lone --tls-cert would stop at the credentials check, which comes first, and the
        // error would not mention --tls-key.
        if (std::string(c.mentions) != "secret") args.insert(args.begin(), credentials.begin(), credentials.end());
        ParsedOptions parsed = Parse(args);
        EXPECT_FALSE(parsed.options) << ::testing::PrintToString(args);
        EXPECT_NE(parsed.error.find(c.mentions), std::string::npos) << parsed.error;
    }
}

}  // namespace
}  // namespace backend
