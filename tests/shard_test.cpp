// Shards: the hash against its published test vectors, the K/N rule, the split's invariants, and what a
// sharded batch prints and writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/shard_selection.h"
#include "support/run_program.h"
#include "support/wav_writer.h"

using namespace kestrivo;

namespace {

using test_support::run_program;
using test_support::slurp;
using test_support::TempDir;

// shard_of is built on this hash, so any change to its constants or byte order would move files to
// other shards, and shards made before and after the change would not fit together.
TEST(Shard, Fnv1aMatchesThePublishedVectors) {
    // The FNV authors' test vectors for 64-bit FNV-1a.
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ull);
    // Bytes above 127 count as unsigned.
    EXPECT_EQ(fnv1a_64("\xff"), (0xcbf29ce484222325ull ^ 0xffull) * 1099511628211ull);
    // The remainder is taken on the unsigned 64-bit hash and only then narrowed to int. Here it is
    // 6; narrowing first would cut off the high bits and could give another shard or a negative
    // one.
    EXPECT_EQ(shard_of("foobar", 7), static_cast<int>(0x85944171f73967e8ull % 7));
}

// K counts from 0, so 2/3 is the last of three shards, while 1/1 and 3/2 are refused. Both numbers
// are bare digits with no sign, space or fraction. Leading zeros do not mean octal: 010 is ten. A
// count of 1000000000 is refused although it would fit a 32-bit int.
TEST(Shard, SpecIsKSlashNWithKBelowN) {
    const struct {
        const char* text;
        bool ok;
        int index, count;
    } cases[] = {
        {"0/1", true, 0, 1},      {"2/3", true, 2, 3},
        {"007/010", true, 7, 10}, {"999999998/999999999", true, 999999998, 999999999},
        {"1/1", false, 0, 0},     {"0/0", false, 0, 0},
        {"3/2", false, 0, 0},     {"-1/2", false, 0, 0},
        {"+1/2", false, 0, 0},    {" 1/2", false, 0, 0},
        {"1/2 ", false, 0, 0},    {"1/2/3", false, 0, 0},
        {"1", false, 0, 0},       {"/", false, 0, 0},
        {"1/", false, 0, 0},      {"/2", false, 0, 0},
        {"1.0/2", false, 0, 0},   {"1/1000000000", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts from values that no accepted text can give, so a parser that forgets to write, or
        // writes the index before it refuses, is noticed.
        ShardChoice shard{-5, -5};
        EXPECT_EQ(parse_shard_option(c.text, shard), c.ok);
        if (c.ok) {
            EXPECT_EQ(shard.index, c.index);
            EXPECT_EQ(shard.count, c.count);
        } else {
            EXPECT_EQ(shard.index, -5) << "a refused value leaves the choice as it was";
        }
    }
}

// Runs select_shard on bare paths: each is wrapped in a JobFile with null and empty values for the
// rest, and the files taken are turned back into paths in the order they came out. `input` is the
// root that the paths lie under.
std::vector<std::string> select_paths(const std::vector<std::string>& paths, const std::string& input,
                                      ShardChoice shard) {
    std::vector<JobFile> files;
    for (const std::string& path : paths) files.push_back(JobFile{path, nullptr, std::string()});
    std::vector<std::string> taken;
    for (const JobFile& file : select_shard(files, input, shard)) taken.push_back(file.path);
    return taken;
}

TEST(Shard, EveryFileInExactlyOneShardAndAddedFilesMoveNone) {
    std::vector<std::string> files;
    for (int i = 0; i < 200; ++i) files.push_back("in/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".wav");
    std::sort(files.begin(), files.end());
    std::vector<std::string> grown = files;
    for (int i = 0; i < 50; ++i) grown.push_back("in/new/g" + std::to_string(i) + ".wav");
    std::sort(grown.begin(), grown.end());

    for (int count : {1, 2, 3, 8}) {
        std::multiset<std::string> seen;
        for (int k = 0; k < count; ++k) {
            const std::vector<std::string> part = select_paths(files, "in", ShardChoice{k, count});
            EXPECT_TRUE(std::is_sorted(part.begin(), part.end())) << "a shard keeps the batch order";
            if (count > 1) {
                EXPECT_LT(part.size(), files.size());
            }
            seen.insert(part.begin(), part.end());
            // Growing the corpus adds files to the shard; every file it had stays in it.
            const std::vector<std::string> grown_part = select_paths(grown, "in", ShardChoice{k, count});
            for (const std::string& f : part)
                EXPECT_TRUE(std::binary_search(grown_part.begin(), grown_part.end(), f)) << f;
        }
        EXPECT_EQ(seen, std::multiset<std::string>(files.begin(), files.end())) << count << " shards";
    }
    // The input written with a trailing slash (the walk then joins no second one) or two splits the same way.
    for (const std::string& f : files) {
        const size_t in_shard = select_paths({f}, "in", ShardChoice{0, 3}).size();
        EXPECT_EQ(select_paths({f}, "in/", ShardChoice{0, 3}).size(), in_shard) << f;
        EXPECT_EQ(select_paths({"in//" + f.substr(3)}, "in//", ShardChoice{0, 3}).size(), in_shard) << f;
    }
}

// The shards of a batch, each with its CSV file, merged by kestrivo-merge, give the whole batch's CSV
// file byte for byte; each shard's banner and summary say what it took.
TEST(ShardedBatch, ShardsSayWhatTheyTookAndMergeIntoTheWholeRun) {
    TempDir dir;
    const std::string in = dir.file("in");
    std::filesystem::create_directories(in + "/sub");
    // These are relative to the input directory, the form that shard_of hashes below. The comma
    // and the newline force quoting in the CSV, and the two-byte UTF-8 name brings in bytes above
    // 127.
    const std::vector<std::string> names = {"a.wav",     "b, c.wav",         "line\nfeed.wav", "sub/d.wav",
                                            "sub/e.wav", "sub/\xc3\xa9.wav", "z.wav"};
    for (size_t i = 0; i < names.size(); ++i) {
        // Each file has its own length and level, from 4000 samples at 0.1 to 8800 at 0.7, so rows
        // that were swapped or repeated in a merge would not compare equal.
        std::vector<float> samples(4000 + 800 * i, 0.1f * static_cast<float>(i + 1));
        ASSERT_TRUE(test_support::write_sound_file(in + "/" + names[i], samples, 16000, 1));
    }
    const std::vector<std::string> common = {"-r", "--preproc", "--no-vad"};
    // Every run shares the input and the common options and differs only in `extra`. The byte
    // comparison with the whole run depends on that.
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {in};
        args.insert(args.end(), common.begin(), common.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return run_program(args);
    };
    const ProgramRun whole = run({"--csv", dir.file("whole.csv"), "--jsonl", dir.file("whole.jsonl")});
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    EXPECT_EQ(whole.out.find("Shard"), std::string::npos) << "without --shard nothing says shard";

    std::vector<std::string> shard_csvs;
    int taken_total = 0;
    for (int k = 0; k < 3; ++k) {
        int expected = 0;
        // Each comparison adds 0 or 1. The name is hashed without the temporary directory, so the
        // split is the same wherever the test runs.
        for (const std::string& n : names) expected += shard_of(n, 3) == k;
        taken_total += expected;
        shard_csvs.push_back(dir.file("shard" + std::to_string(k) + ".csv"));
        const ProgramRun part = run({"--shard", std::to_string(k) + "/3", "--csv", shard_csvs.back(), "--jsonl",
                                     dir.file("shard" + std::to_string(k) + ".jsonl")});
        // A shard that takes no file is expected to exit with 1, yet it must still print its
        // banner and summary, and its CSV still goes to the merge.
        EXPECT_EQ(part.exit_code, expected > 0 ? 0 : 1) << part.err;
        const std::string banner =
            "Found 7 file(s)\nShard " + std::to_string(k) + "/3: " + std::to_string(expected) + " of 7 file(s)\n\n";
        EXPECT_NE(part.out.find(banner), std::string::npos) << part.out;
        const std::string summary = "  Skipped     : 0  (resume)\n  Shard       : " + std::to_string(k) + "/3  (" +
                                    std::to_string(expected) + " of 7 file(s) found)\n  CSV         : ";
        EXPECT_NE(part.out.find(summary), std::string::npos) << part.out;
    }
    // The literal 7 here, in the banner, in the summary and in the merge message is the size of
    // `names`; adding a name means changing them all.
    EXPECT_EQ(taken_total, 7);

    std::vector<std::string> merge_args = {"-o", dir.file("merged.csv")};
    // Given in any order, the shards merge to the same file.
    merge_args.insert(merge_args.end(), shard_csvs.rbegin(), shard_csvs.rend());
    const ProgramRun merge = run_program(merge_args, {}, KESTRIVO_MERGE_EXE);
    ASSERT_EQ(merge.exit_code, 0) << merge.err;
    EXPECT_EQ(merge.err, "[merge] 7 row(s) from 3 file(s) -> " + dir.file("merged.csv") + "\n");
    EXPECT_EQ(slurp(dir.file("merged.csv")), slurp(dir.file("whole.csv")));

    // The JSON Lines files merge the same way.
    const ProgramRun merge_jsonl = run_program(
        {"-o", dir.file("merged.jsonl"), dir.file("shard2.jsonl"), dir.file("shard0.jsonl"), dir.file("shard1.jsonl")},
        {}, KESTRIVO_MERGE_EXE);
    ASSERT_EQ(merge_jsonl.exit_code, 0) << merge_jsonl.err;
    // Line for line the whole run's, but for the shard each line says it came from.
    std::istringstream merged_lines(slurp(dir.file("merged.jsonl"))), whole_lines(slurp(dir.file("whole.jsonl")));
    std::string merged_line, whole_line;
    size_t lines = 0;
    // Reading by lines works even for the name with a newline in it, because JSON writes that
    // character as an escape inside the string.
    while (std::getline(whole_lines, whole_line)) {
        ASSERT_TRUE(std::getline(merged_lines, merged_line));
        // ordered_json keeps the keys in file order, so comparing the dumps also catches fields
        // written in a different order.
        const nlohmann::ordered_json merged = nlohmann::ordered_json::parse(merged_line);
        nlohmann::ordered_json whole_record = nlohmann::ordered_json::parse(whole_line);
        const std::string name = merged["filename"];
        EXPECT_TRUE(whole_record["shard"].is_null());
        // Skipping in.size() + 1 characters removes the input directory and its slash. Assigning
        // to a key that is already there keeps its position, so the edited record can equal the
        // merged one.
        whole_record["shard"] = {{"index", shard_of(name.substr(in.size() + 1), 3)}, {"count", 3}};
        EXPECT_EQ(merged.dump(), whole_record.dump()) << name;
        ++lines;
    }
    EXPECT_FALSE(std::getline(merged_lines, merged_line));
    // Without this count, two empty files would pass, as the loop would never run.
    EXPECT_EQ(lines, names.size());
}

}  // namespace
