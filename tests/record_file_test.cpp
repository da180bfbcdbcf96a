/*
 * Drives a record file through open, write and close on disk, then reads the bytes back. Appending
 * must keep whole lines and cut a torn one, writing afresh must drop the old content, and a failed
 * open must hand back the system's own message. The length function behind whole lines is checked
 * on plain strings.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/record_file.h"
#include "support/run_program.h"

namespace {

using test_support::slurp;
using test_support::TempDir;

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

// Opening for appending keeps every complete line and drops a last line cut short, however long.
TEST(RecordFile, AppendingCutsATornLastLine) {
    const std::string long_line(10000, 'x');
    const struct {
        std::string before, after;
        // Tells whether the file is empty after the cut, not before it: "only part" had bytes but
        // no whole line, so it counts as empty.
        bool empty;
    } cases[] = {
        {"", "", true},
        {"a\nb\n", "a\nb\n", false},
        {"a\nb\npart", "a\nb\n", false},
        {"only part", "", true},
        {"a\n" + long_line, "a\n", false},
        {long_line + "\n" + long_line, long_line + "\n", false},
        {"a\n\"quoted\nfield", "a\n\"quoted\n", false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("r.txt");
        // Opening the stream truncates r.txt, so no case sees what the one before it wrote.
        put(path, c.before);
        RecordFile file;
        std::string error;
        ASSERT_TRUE(file.open(path, true, error)) << error;
        EXPECT_EQ(file.was_empty(), c.empty);
        ASSERT_TRUE(file.write("next\n", error)) << error;
        ASSERT_TRUE(file.close(error)) << error;
        EXPECT_EQ(slurp(path), c.after + "next\n") << c.before.substr(0, 20);
    }
}

TEST(RecordFile, WritingAfreshTruncatesAndFailuresCarryTheSystemsReason) {
    TempDir dir;
    const std::string path = dir.file("r.txt");
    put(path, "old\n");
    RecordFile file;
    std::string error;
    // The same object is opened again further down, which relies on the close in between.
    ASSERT_TRUE(file.open(path, false, error));
    EXPECT_TRUE(file.was_empty());
    ASSERT_TRUE(file.write("new\n", error));
    ASSERT_TRUE(file.close(error));
    EXPECT_EQ(slurp(path), "new\n");

    EXPECT_FALSE(file.open(dir.file("missing/r.txt"), false, error));
    EXPECT_EQ(error, "No such file or directory");
    // A folder exists but cannot be opened for writing, so the reason differs from that of a
    // missing path.
    EXPECT_FALSE(file.open(dir.path(), true, error));
    EXPECT_EQ(error, "Is a directory");
}

TEST(RecordFile, CompleteLinesLength) {
    EXPECT_EQ(complete_lines_length(""), 0u);
    EXPECT_EQ(complete_lines_length("abc"), 0u);
    EXPECT_EQ(complete_lines_length("a\nbc"), 2u);
    EXPECT_EQ(complete_lines_length("a\nb\n"), 4u);
}
