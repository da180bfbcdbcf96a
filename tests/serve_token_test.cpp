// The bearer token: read from its file, and compared whole.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "service/serve_token.h"
#include "support/run_program.h"

using namespace kestrivo;

namespace {

TEST(ServeToken, OnlyTheExactBearerHeaderMatches) {
    const struct {
        const char* header;
        bool matches;
    } cases[] = {
        {"Bearer abc123", true},  {"Bearer abc12", false},  {"Bearer abc1234", false}, {"bearer abc123", false},
        {"Bearer  abc123", false}, {"Bearer abc123 ", false}, {"abc123", false},        {"", false},
        {"Basic abc123", false},  {"Bearer abd123", false},
    };
    for (const auto& c : cases) EXPECT_EQ(bearer_matches(c.header, "abc123"), c.matches) << c.header;
}

TEST(ServeToken, TheFirstLineWithoutBlanksIsTheToken) {
    test_support::TempDir dir;
    const struct {
        const char* content;
        bool read;
        const char* token;
    } cases[] = {{"s3cret\n", true, "s3cret"}, {"  s3cret \r\nsecond line\n", true, "s3cret"},
                 {"s3cret", true, "s3cret"},   {"\n", false, ""}, {"", false, ""}};
    for (const auto& c : cases) {
        const std::string path = dir.path() + "/token";
        std::ofstream(path, std::ios::binary) << c.content;
        std::string token, error;
        EXPECT_EQ(read_token_file(path, token, error), c.read) << c.content;
        if (c.read) EXPECT_EQ(token, c.token);
        else EXPECT_FALSE(error.empty());
    }
    std::string token, error;
    EXPECT_FALSE(read_token_file(dir.path() + "/missing", token, error));
}

}  // namespace
