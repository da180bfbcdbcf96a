// Merging shard CSV files: rows written by the CSV writer for awkward paths, split across shards in any
// order, come back as one file in batch order; every refusal names its file and row.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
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

const std::string model_a = R"({"file":"a.onnx","sha256":")" + std::string(64, 'a') + "\"}";
const std::string model_b = R"({"file":"a.onnx","sha256":")" + std::string(64, 'b') + "\"}";

// The keys a run records, as JSON members: shard K of N (N 0: not split), threshold and model.
std::string record_keys(int k, int n, const std::string& threshold = "0.5", const std::string& model = model_a) {
    const std::string shard =
        n == 0 ? "null" : "{\"index\":" + std::to_string(k) + ",\"count\":" + std::to_string(n) + "}";
    return "\"shard\":" + shard + ",\"threshold\":" + threshold + ",\"model\":" + model + ",\"version\":\"0.1.0\"";
}

// The record file beside a results file, as a run writes it.
void write_record(const std::string& results_path, int k, int n, const std::string& threshold = "0.5",
                  const std::string& model = model_a) {
    write_file(results_path + ".meta.json", "{\"program\":\"kestrivo\"," + record_keys(k, n, threshold, model) + "}\n");
}

// A JSON line for `name` with the record of shard k of n; `extra` adds members.
std::string line(const std::string& name, int k = 0, int n = 0, const std::string& extra = "") {
    return "{\"filename\":\"" + name + "\"," + extra + record_keys(k, n) + "}\n";
}

MergeSettings settings(bool allow_partial = false) { return MergeSettings{allow_partial, "9.9.9"}; }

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
        write_record(inputs.back(), static_cast<int>(k), 4);
    }
    MergeOutcome outcome;
    std::string error;
    ASSERT_TRUE(merge_shard_csvs(inputs, dir.file("out.csv"), settings(), outcome, error)) << error;
    EXPECT_EQ(outcome.rows, paths.size());
    EXPECT_EQ(outcome.missing, "");
    EXPECT_EQ(slurp(dir.file("out.csv")), whole);

    // A merged file merges to itself: its record lists every shard.
    ASSERT_TRUE(merge_shard_csvs({dir.file("out.csv")}, dir.file("again.csv"), settings(), outcome, error)) << error;
    EXPECT_EQ(slurp(dir.file("again.csv")), whole);
    const nlohmann::json record = nlohmann::json::parse(slurp(dir.file("again.csv.meta.json")));
    EXPECT_EQ(record["shard"], nlohmann::json::parse(R"({"indices":[0,1,2,3],"count":4})"));
    EXPECT_EQ(record["model"], nlohmann::json::parse(model_a));
    EXPECT_EQ(record["threshold"], 0.5);
    EXPECT_EQ(record["version"], "9.9.9");
}

TEST(ShardMerge, RefusalsNameTheFileAndRow) {
    TempDir dir;
    const std::string header = csv_header_line;
    const std::string row_a = format_csv_row("in/a.wav", result_for(0));
    const std::string row_b = format_csv_row("in/b\nx.wav", result_for(3));
    const std::string good = dir.file("good.csv");
    write_file(good, header + row_a);
    write_record(good, 0, 0);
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
    write_record(bad, 0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.content));
        write_file(bad, c.content);
        MergeOutcome outcome{99, ""};
        std::string error;
        EXPECT_FALSE(merge_shard_csvs({good, bad}, dir.file("out.csv"), settings(), outcome, error));
        std::string expected = c.error;
        for (const auto& [name, path] : {std::pair<std::string, std::string>{"GOOD", good}, {"BAD", bad}})
            for (size_t at; (at = expected.find(name)) != std::string::npos;) expected.replace(at, name.size(), path);
        EXPECT_EQ(error, expected);
        EXPECT_EQ(outcome.rows, 99u);
    }
    MergeOutcome outcome;
    std::string error;
    EXPECT_FALSE(merge_shard_csvs({good, dir.file("missing.csv")}, dir.file("out.csv"), settings(), outcome, error));
    EXPECT_EQ(error, "cannot open " + dir.file("missing.csv") + ": No such file or directory");
    EXPECT_FALSE(merge_shard_csvs({good, dir.path()}, dir.file("out.csv"), settings(), outcome, error));
    EXPECT_EQ(error, "cannot open " + dir.path() + ": not a regular file (directory)");
    EXPECT_FALSE(merge_shard_csvs({good}, dir.file("no/such/dir/out.csv"), settings(), outcome, error));
    EXPECT_EQ(error, "cannot write " + dir.file("no/such/dir/out.csv") + ": No such file or directory");
}

TEST(ShardMerge, CommandLineOfTheMergeProgram) {
    TempDir dir;
    write_file(dir.file("a.csv"), std::string(csv_header_line) + format_csv_row("in/a.wav", result_for(0)));
    write_record(dir.file("a.csv"), 0, 2);
    write_file(dir.file("b.csv"), std::string(csv_header_line) + format_csv_row("in/b.wav", result_for(1)));
    write_record(dir.file("b.csv"), 1, 2);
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
        {{"-o", dir.file("out.csv"), dir.file("a.csv")},
         false,
         "[merge] shard 1/2 is missing: no input was made by it (--allow-partial merges without it)\n",
         1},
        {{"-o", dir.file("out.csv"), "--allow-partial", dir.file("a.csv")},
         false,
         "[merge] 1 row(s) from 1 file(s) -> " + dir.file("out.csv") + "  (PARTIAL: shard 1/2 missing)\n",
         0},
        {{"-o", dir.file("out.csv"), dir.file("b.csv"), dir.file("a.csv")},
         false,
         "[merge] 2 row(s) from 2 file(s) -> " + dir.file("out.csv") + "\n",
         0},
        // The output is never an input.
        {{"-o", dir.file("a.csv"), dir.file("a.csv"), dir.file("b.csv")},
         false,
         "[merge] --csv " + dir.file("a.csv") + " is the input " + dir.file("a.csv") + " (it would be overwritten)\n",
         1},
        {{"-o", dir.file("all.jsonl"), "/dev/zero"},
         false,
         "[merge] cannot open /dev/zero: not a regular file (character device)\n",
         1},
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

// "-o -" writes the merged CSV or JSON Lines (when every input is JSON Lines) to standard output, the
// bytes a merged file holds, and no file: neither "-" nor "-.meta.json".
TEST(ShardMerge, MergedToStandardOutput) {
    TempDir dir;
    write_file(dir.file("a.csv"), std::string(csv_header_line) + format_csv_row("in/a.wav", result_for(0)));
    write_record(dir.file("a.csv"), 0, 2);
    write_file(dir.file("b.csv"), std::string(csv_header_line) + format_csv_row("in/b.wav", result_for(1)));
    write_record(dir.file("b.csv"), 1, 2);
    write_file(dir.file("a.jsonl"), line("in/a.wav", 0, 2));
    write_file(dir.file("b.jsonl"), line("in/b.wav", 1, 2));
    for (const char* kind : {"csv", "jsonl"}) {
        SCOPED_TRACE(kind);
        const std::string a = std::string("a.") + kind, b = std::string("b.") + kind, merged = std::string("m.") + kind;
        const auto merge = [&](const std::string& output) {
            return test_support::run_program({"-C", dir.path(), KESTRIVO_MERGE_EXE, "-o", output, b, a}, {},
                                             "/usr/bin/env");
        };
        ASSERT_EQ(merge(merged).exit_code, 0);
        const ProgramRun r = merge("-");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, slurp(dir.file(merged)));
        EXPECT_EQ(r.err, "[merge] 2 row(s) from 2 file(s) -> - (standard output)\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("-")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("-.meta.json")));
    }
}

// A later line for a name replaces an earlier one in the same file; torn lines, lines that are not
// objects with a name, and names in two files are refused.
TEST(ShardMerge, JsonLinesKeepTheLastLineForANameAndRefuseTheRest) {
    TempDir dir;
    write_file(dir.file("a.jsonl"), line("d/b.wav", 0, 0, "\"v\":1,") + line("d/a.wav") + line("d/b.wav", 0, 0, "\"v\":2,"));
    write_file(dir.file("b.jsonl"), line("d/a b.wav"));
    MergeOutcome outcome;
    std::string error;
    ASSERT_TRUE(merge_shard_jsonls({dir.file("a.jsonl"), dir.file("b.jsonl")}, dir.file("m.jsonl"), settings(), outcome,
                                   error))
        << error;
    EXPECT_EQ(outcome.rows, 3u);
    EXPECT_EQ(slurp(dir.file("m.jsonl")), line("d/a b.wav") + line("d/a.wav") + line("d/b.wav", 0, 0, "\"v\":2,"));

    const struct {
        std::string text, error;
    } refusals[] = {
        {line("x.wav") + "{\"filename\":\"y", " line 2 is cut short"},
        {"[1, 2]\n", " line 1 is not a JSON object with a filename"},
        {"{\"name\":\"x.wav\"}\n", " line 1 is not a JSON object with a filename"},
        {line("d/a.wav"), "'d/a.wav' has a row in "},
        {"{\"filename\":\"x.wav\"}\n", " line 1 has no record of what made it: no \"shard\""},
        {line("x.wav") + line("y.wav", 1, 2), " line 2 was made with a split into 2 shard(s), its first line with no split"},
        {line("x.wav", 0, 0, "\"filename_bytes\":\"7g\","), " line 1 is not a JSON object with a filename"},
    };
    for (const auto& r : refusals) {
        write_file(dir.file("c.jsonl"), r.text);
        EXPECT_FALSE(merge_shard_jsonls({dir.file("a.jsonl"), dir.file("c.jsonl")}, dir.file("m.jsonl"), settings(),
                                        outcome, error));
        EXPECT_NE(error.find(r.error), std::string::npos) << error;
    }
}

// What made each input must agree, and every shard be there once; a refusal names the difference or the
// shards.
TEST(ShardMerge, InputsMustComeFromOneSplitOfOneRun) {
    TempDir dir;
    struct Input {
        int k, n;
        std::string threshold = "0.5";
        std::string model = model_a;
    };
    const struct {
        std::vector<Input> inputs;
        std::string error;    // empty: merged
        std::string missing;  // with --allow-partial
    } cases[] = {
        {{{0, 3}, {1, 3}, {2, 3}}, "", ""},
        {{{2, 3}, {0, 3}}, "shard 1/3 is missing: no input was made by it (--allow-partial merges without it)",
         "shard 1/3"},
        {{{0, 5}, {2, 5}}, "shards 1/5, 3/5 and 4/5 are missing: no input was made by it (--allow-partial merges without it)",
         "shards 1/5, 3/5 and 4/5"},
        {{{0, 2}, {1, 3}}, "IN1 was made with a split into 3 shard(s), IN0 with a split into 2 shard(s)", "-"},
        {{{0, 0}, {0, 2}}, "IN1 was made with a split into 2 shard(s), IN0 with no split into shards", "-"},
        {{{0, 2}, {1, 2, "0.7"}}, "IN1 was made with threshold 0.7, IN0 with threshold 0.5", "-"},
        // Thresholds are floats: a record from before they were written in the float's own digits holds
        // the float widened, the same threshold; the next float is another one.
        {{{0, 2, "0.6894999742507935"}, {1, 2, "0.6895"}}, "", ""},
        {{{0, 2, "0.6895"}, {1, 2, "0.68950003"}}, "IN1 was made with threshold 0.68950003, IN0 with threshold 0.6895", "-"},
        {{{0, 2}, {1, 2, "0.5", model_b}},
         "IN1 was made with detector a.onnx (sha256 " + std::string(64, 'b') + "), IN0 with detector a.onnx (sha256 " +
             std::string(64, 'a') + ")",
         "-"},
        {{{0, 2}, {1, 2, "0.5", "null"}},
         "IN1 was made with no detector, IN0 with detector a.onnx (sha256 " + std::string(64, 'a') + ")", "-"},
        {{{0, 2}, {1, 2}, {1, 2}}, "shard 1/2 is in both IN1 and IN2 (do the shards overlap?)", "-"},
    };
    for (const bool jsonl : {false, true}) {
        for (const auto& c : cases) {
            std::vector<std::string> paths;
            for (size_t i = 0; i < c.inputs.size(); ++i) {
                const Input& in = c.inputs[i];
                paths.push_back(dir.file("in" + std::to_string(i) + (jsonl ? ".jsonl" : ".csv")));
                const std::string name = "d/" + std::to_string(i) + ".wav";
                write_file(paths.back(), jsonl ? "" : std::string(csv_header_line) + format_csv_row(name, result_for(i)));
                write_record(paths.back(), in.k, in.n, in.threshold, in.model);
            }
            std::string expected = c.error;
            for (size_t i = 0; i < paths.size(); ++i)
                for (size_t at; (at = expected.find("IN" + std::to_string(i))) != std::string::npos;)
                    expected.replace(at, 3, paths[i]);
            SCOPED_TRACE(expected);
            const auto merge = [&](bool partial, MergeOutcome& outcome, std::string& error) {
                const std::string out = dir.file(jsonl ? "out.jsonl" : "out.csv");
                return jsonl ? merge_shard_jsonls(paths, out, settings(partial), outcome, error)
                             : merge_shard_csvs(paths, out, settings(partial), outcome, error);
            };
            MergeOutcome outcome;
            std::string error;
            EXPECT_EQ(merge(false, outcome, error), expected.empty());
            EXPECT_EQ(error, expected);
            error.clear();
            const bool partial_merged = merge(true, outcome, error);
            EXPECT_EQ(partial_merged, c.missing != "-") << error;
            if (partial_merged) {
                EXPECT_EQ(outcome.missing, c.missing);
            }
        }
    }

    // The records of JSON lines: each line's must agree with its file's record.
    write_file(dir.file("x.jsonl"), line("d/x.wav", 1, 2));
    write_record(dir.file("x.jsonl"), 0, 2);
    MergeOutcome outcome;
    std::string error;
    EXPECT_FALSE(merge_shard_jsonls({dir.file("x.jsonl")}, dir.file("o.jsonl"), settings(true), outcome, error));
    EXPECT_EQ(error, dir.file("x.jsonl") + " line 1 is from shard 1/2, which its record file does not list");
    write_record(dir.file("x.jsonl"), 1, 2, "0.25");
    EXPECT_FALSE(merge_shard_jsonls({dir.file("x.jsonl")}, dir.file("o.jsonl"), settings(true), outcome, error));
    EXPECT_EQ(error, dir.file("x.jsonl") + " line 1 was made with threshold 0.5, its record file says threshold 0.25");
    // A line written with the float widened agrees with a record in the float's own digits.
    write_file(dir.file("x.jsonl"), "{\"filename\":\"d/x.wav\"," + record_keys(1, 2, "0.6894999742507935") + "}\n");
    write_record(dir.file("x.jsonl"), 1, 2, "0.6895");
    EXPECT_TRUE(merge_shard_jsonls({dir.file("x.jsonl")}, dir.file("o.jsonl"), settings(true), outcome, error)) << error;
    // A CSV file needs its record.
    write_file(dir.file("y.csv"), csv_header_line);
    EXPECT_FALSE(merge_shard_csvs({dir.file("y.csv")}, dir.file("o.csv"), settings(true), outcome, error));
    EXPECT_EQ(error, dir.file("y.csv") + " has no record of what made it: " + dir.file("y.csv.meta.json") +
                         ": No such file or directory");
}

// Names that differ only in bytes that are not UTF-8 are two files: their lines carry the exact bytes
// ("filename_bytes"), and merging keeps both.
TEST(ShardMerge, JsonLinesKeepNamesThatAreNotUtf8Apart) {
    TempDir dir;
    // Both names read "d/\ufffd.wav" as text; their bytes are 64 ff and 64 fe.
    write_file(dir.file("a.jsonl"), line("d/\xef\xbf\xbd.wav", 0, 0, "\"filename_bytes\":\"642f" "ff2e776176\","));
    write_file(dir.file("b.jsonl"), line("d/\xef\xbf\xbd.wav", 0, 0, "\"filename_bytes\":\"642f" "fe2e776176\","));
    MergeOutcome outcome;
    std::string error;
    ASSERT_TRUE(merge_shard_jsonls({dir.file("a.jsonl"), dir.file("b.jsonl")}, dir.file("m.jsonl"), settings(), outcome,
                                   error))
        << error;
    EXPECT_EQ(outcome.rows, 2u);
    // In byte order: fe before ff.
    EXPECT_EQ(slurp(dir.file("m.jsonl")), slurp(dir.file("b.jsonl")) + slurp(dir.file("a.jsonl")));
}

}  // namespace
