/*
 * Checks against real files that cutting after the last line feed leaves only whole lines and that
 * the next write starts right at the cut.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/output_file.h"
#include "support/run_program.h"

using namespace kestrivo;

namespace {

using test_support::slurp;
using test_support::TempDir;

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

// A line file opened for appending keeps every complete line and drops a last line cut short, however
// long.
TEST(OutputFileLines, AppendingCutsATornLastLine) {
    // The last case leaves a tail of 20000 bytes without a line feed, so the search for the cut
    // has to go far back from the end.
    const std::string long_line(10000, 'x');
    const struct {
        std::string before, after;
    } cases[] = {
        {"", ""},
        {"a\nb\n", "a\nb\n"},
        {"a\nb\npart", "a\nb\n"},
        {"only part", ""},
        {"a\n" + long_line, "a\n"},
        {long_line + "\n" + long_line, long_line + "\n"},
        {"a\n" + long_line + long_line, "a\n"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("r.txt");
        put(path, c.before);
        OutputFile file;
        std::string error;
        // No case keeps 99 bytes, so a call that left kept unset would fail the size check, even
        // where the right answer is 0.
        size_t kept = 99;
        ASSERT_TRUE(file.open(path, true, error)) << error;
        ASSERT_TRUE(file.cut_after_last_line_feed(kept, error)) << error;
        EXPECT_EQ(kept, c.after.size());
        ASSERT_TRUE(file.write("next\n", error)) << error;
        ASSERT_TRUE(file.close(&error)) << error;
        EXPECT_EQ(slurp(path), c.after + "next\n") << c.before.substr(0, 20);
    }
}

TEST(OutputFileLines, CompleteLinesLength) {
    EXPECT_EQ(complete_lines_length(""), 0u);
    EXPECT_EQ(complete_lines_length("abc"), 0u);
    // The length counts the line feed itself: "a\nbc" gives 2, the offset where the unfinished
    // "bc" starts.
    EXPECT_EQ(complete_lines_length("a\nbc"), 2u);
    EXPECT_EQ(complete_lines_length("a\nb\n"), 4u);
}
