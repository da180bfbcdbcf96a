// Merging shard CSV files: rows written by the CSV writer for awkward paths, split across shards in any
// order, come back as one file in batch order; every refusal names its file and row.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "report/csv_writer.h"
#include "report/shard_merge.h"
#include "support/run_program.h"
#include "support/status_printing.h"

using namespace kestrivo;

namespace {

using test_support::slurp;
using test_support::TempDir;

FileResult result_for(size_t i) {
    FileResult r;
    const bool decoded = i % 4 != 3;
    r.status = decoded ? (i % 2 ? Status::ai : Status::real) : Status::unreadable;
    r.reason = decoded ? "" : "bad \"header\",\nsecond line";
    r.p_fake = 0.1 * static_cast<double>(i % 10);
    r.src_sr = 16000;
    r.src_channels = 1;
    r.src_seconds = r.out_seconds = 1.0 + static_cast<double>(i);
    r.windows = 1;
    return r;
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(ShardMerge, RowsFromAnyShardsComeBackInBatchOrder) {
    // Byte-wise order puts "a/b" before "a/b c" before "a/b\n", upper case before lower case, and bytes
    // above 127 last.
    const std::vector<std::string> paths = {
        "in/a/b",   "in/a/b c",           "in/a/b\nc",          "in/B.wav",
        "in/b.wav", "in/comma, name.wav", "in/quote \"q\".wav", "in/\xc3\xa9t\xc3\xa9.wav",
        "in/z.wav", "=in/formula.wav",    "-in/dash.wav",       "in/\tTab.wav"};
    std::vector<std::string> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    std::string whole = csv_header_line;
    for (const std::string& p : sorted) {
        const size_t i = static_cast<size_t>(std::find(paths.begin(), paths.end(), p) - paths.begin());
        whole += format_csv_row(p, result_for(i));
    }

    TempDir dir;
    // Three shards, rows in reverse order inside each, one shard empty but for its header.
    std::vector<std::string> shards(4, csv_header_line);
    for (size_t i = paths.size(); i-- > 0;) shards[i % 3] += format_csv_row(paths[i], result_for(i));
    std::vector<std::string> inputs;
    for (size_t k = 0; k < shards.size(); ++k) {
        inputs.push_back(dir.file("s" + std::to_string(k) + ".csv"));
        write_file(inputs.back(), shards[k]);
    }
    size_t rows = 0;
    std::string error;
    ASSERT_TRUE(merge_shard_csvs(inputs, dir.file("out.csv"), rows, error)) << error;
    EXPECT_EQ(rows, paths.size());
    EXPECT_EQ(slurp(dir.file("out.csv")), whole);

    // A merged file merges to itself.
    ASSERT_TRUE(merge_shard_csvs({dir.file("out.csv")}, dir.file("again.csv"), rows, error)) << error;
    EXPECT_EQ(slurp(dir.file("again.csv")), whole);
}

TEST(ShardMerge, RefusalsNameTheFileAndRow) {
    TempDir dir;
    const std::string header = csv_header_line;
    const std::string row_a = format_csv_row("in/a.wav", result_for(0));
    const std::string row_b = format_csv_row("in/b\nx.wav", result_for(3));
    const std::string good = dir.file("good.csv");
    write_file(good, header + row_a);
    const struct {
        std::string content;  // of bad.csv
        std::string error;
    } cases[] = {
        {"", "BAD does not start with the results header"},
        {"filename,score\n" + row_b, "BAD does not start with the results header"},
        {header.substr(0, header.size() - 1), "BAD does not start with the results header"},
        {header + row_b + row_b.substr(0, row_b.size() - 1),
         "BAD row 2 is cut short (the shard stopped while writing it; run that shard again with --resume, then "
         "merge)"},
        {header + "\"in/open.wav,0.5,AI\n",
         "BAD row 1 is cut short (the shard stopped while writing it; run that "
         "shard again with --resume, then merge)"},
        {header + "in/c.wav,0.5,AI\n", "BAD row 1 has 3 fields, not 11"},
        {header + row_b + "\n", "BAD row 2 has 1 fields, not 11"},
        {header + row_a, "'in/a.wav' has a row in GOOD and in BAD (do the shards overlap?)"},
    };
    const std::string bad = dir.file("bad.csv");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.content));
        write_file(bad, c.content);
        size_t rows = 99;
        std::string error;
        EXPECT_FALSE(merge_shard_csvs({good, bad}, dir.file("out.csv"), rows, error));
        std::string expected = c.error;
        for (const auto& [name, path] : {std::pair<std::string, std::string>{"GOOD", good}, {"BAD", bad}})
            for (size_t at; (at = expected.find(name)) != std::string::npos;) expected.replace(at, name.size(), path);
        EXPECT_EQ(error, expected);
        EXPECT_EQ(rows, 99u);
    }
    size_t rows = 0;
    std::string error;
    EXPECT_FALSE(merge_shard_csvs({good, dir.file("missing.csv")}, dir.file("out.csv"), rows, error));
    EXPECT_EQ(error, "cannot open " + dir.file("missing.csv"));
    EXPECT_FALSE(merge_shard_csvs({good, dir.path()}, dir.file("out.csv"), rows, error));
    EXPECT_EQ(error, "cannot open " + dir.path());
    EXPECT_FALSE(merge_shard_csvs({good}, dir.file("no/such/dir/out.csv"), rows, error));
    EXPECT_EQ(error.rfind("cannot open " + dir.file("no/such/dir/out.csv") + " for writing: ", 0), 0u) << error;
}

TEST(ShardMerge, CommandLineOfTheMergeProgram) {
    TempDir dir;
    write_file(dir.file("a.csv"), std::string(csv_header_line) + format_csv_row("in/a.wav", result_for(0)));
    const struct {
        std::vector<std::string> args;
        bool usage_on_stdout;
        std::string err_start;
        int exit_code;
    } cases[] = {
        {{"--help"}, true, "", 0},
        {{}, false, "Usage: kestrivo-merge", 1},
        {{"-o", dir.file("out.csv")}, false, "Usage: kestrivo-merge", 1},
        {{dir.file("a.csv")}, false, "Usage: kestrivo-merge", 1},
        {{"-x", dir.file("a.csv")}, false, "[merge] unknown option: -x\nUsage: kestrivo-merge", 1},
        {{"-o", dir.file("out.csv"), dir.file("missing.csv")},
         false,
         "[merge] cannot open " + dir.file("missing.csv"),
         1},
        {{"-o", dir.file("out.csv"), dir.file("a.csv")}, false, "[merge] 1 row(s) from 1 file(s) -> ", 0},
    };
    for (const auto& c : cases) {
        const ProgramRun r = test_support::run_program(c.args, {}, KESTRIVO_MERGE_EXE);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.out.rfind("Usage: kestrivo-merge -o <merged.csv> <shard.csv>...\n", 0) == 0, c.usage_on_stdout);
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    }
    EXPECT_EQ(test_support::run_program({"--version"}, {}, KESTRIVO_MERGE_EXE).out,
              std::string("kestrivo-merge ") + KESTRIVO_VERSION + "\n");
}

// A later line for a name replaces an earlier one in the same file; torn lines, lines that are not
// objects with a name, and names in two files are refused.
TEST(ShardMerge, JsonLinesKeepTheLastLineForANameAndRefuseTheRest) {
    TempDir dir;
    write_file(dir.file("a.jsonl"),
               "{\"filename\":\"d/b.wav\",\"v\":1}\n{\"filename\":\"d/a.wav\"}\n"
               "{\"filename\":\"d/b.wav\",\"v\":2}\n");
    write_file(dir.file("b.jsonl"), "{\"filename\":\"d/a b.wav\"}\n");
    size_t rows = 0;
    std::string error;
    ASSERT_TRUE(merge_shard_jsonls({dir.file("a.jsonl"), dir.file("b.jsonl")}, dir.file("m.jsonl"), rows, error))
        << error;
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(slurp(dir.file("m.jsonl")),
              "{\"filename\":\"d/a b.wav\"}\n{\"filename\":\"d/a.wav\"}\n{\"filename\":\"d/b.wav\",\"v\":2}\n");

    const struct {
        std::string text, error;
    } refusals[] = {
        {"{\"filename\":\"x.wav\"}\n{\"filename\":\"y", " line 2 is cut short"},
        {"[1, 2]\n", " line 1 is not a JSON object with a filename"},
        {"{\"name\":\"x.wav\"}\n", " line 1 is not a JSON object with a filename"},
        {"{\"filename\":\"d/a.wav\"}\n", "'d/a.wav' has a row in "},
    };
    for (const auto& r : refusals) {
        write_file(dir.file("c.jsonl"), r.text);
        EXPECT_FALSE(merge_shard_jsonls({dir.file("a.jsonl"), dir.file("c.jsonl")}, dir.file("m.jsonl"), rows, error));
        EXPECT_NE(error.find(r.error), std::string::npos) << error;
    }
}

}  // namespace
