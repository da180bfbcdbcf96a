// After --resume, the HTML report and the exit code cover every file of the job, and kestrivo-merge
// writes the report of a sharded job: each against the report of one uninterrupted run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "support/runtime_fixtures.h"
#include "support/wav_writer.h"

using namespace kestrivo;

namespace {

using test_support::slurp;

// Four files in batch order: a file that is no audio, two speech files under labelled folders, a tone.
void make_corpus(const TempDir& dir) {
    std::filesystem::create_directories(dir.file("in/real"));
    std::filesystem::create_directories(dir.file("in/fake"));
    const std::string speech = std::string(KESTRIVO_FIXTURES) + "/speech/";
    write_file(dir, "in/broken.wav", "not a sound file at all");
    std::filesystem::copy_file(speech + "long_8000hz.wav", dir.file("in/fake/long.wav"));
    std::filesystem::copy_file(speech + "short_16000hz.wav", dir.file("in/real/short.wav"));
    std::vector<float> tone(16000 * 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.4f * static_cast<float>(std::sin(0.17 * static_cast<double>(i)));
    ASSERT_TRUE(test_support::write_sound_file(dir.file("in/tone.wav"), tone, 16000, 1));
}

// Threshold 0: every scored file is AI, so the speech files are AI and the tone (NO_SPEECH) is not.
std::vector<std::string> run_args(const TempDir& dir, std::vector<std::string> results) {
    std::vector<std::string> args{dir.file("in"), "-r", "--cpu", "--model", model_fixture("static64000.onnx"),
                                  "--threshold",  "0"};
    args.insert(args.end(), results.begin(), results.end());
    return args;
}

// The first `lines` lines of a file, as a run stopped after that many files leaves it.
void keep_lines(const std::string& path, size_t lines) {
    std::istringstream in(slurp(path));
    std::string kept;
    std::string line;
    for (size_t i = 0; i < lines && std::getline(in, line); ++i) kept += line + "\n";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << kept;
}

// The rows the page embeds: each holds its verdict as "v".
size_t html_rows(const std::string& page) {
    size_t rows = 0;
    for (size_t at = page.find("\"v\":\""); at != std::string::npos; at = page.find("\"v\":\"", at + 1)) ++rows;
    return rows;
}

}  // namespace

TEST(WholeJobReport, AResumedRunReportsAndJudgesEveryFileOfTheJob) {
    TempDir dir;
    make_corpus(dir);
    const ProgramRun whole = test_support::run_program(
        run_args(dir, {"--csv", dir.file("r.csv"), "--jsonl", dir.file("r.jsonl"), "--html", dir.file("whole.html")}));
    ASSERT_EQ(whole.exit_code, 2) << whole.out << whole.err;
    const std::string whole_page = slurp(dir.file("whole.html"));
    ASSERT_EQ(html_rows(whole_page), 4u);
    const std::string csv = slurp(dir.file("r.csv"));
    const std::string jsonl = slurp(dir.file("r.jsonl"));

    // Stopped after three files (both AI verdicts among them): the resumed run analyses the tone alone.
    // With the JSON Lines file the page is the uninterrupted run's, byte for byte.
    keep_lines(dir.file("r.csv"), 1 + 3);
    keep_lines(dir.file("r.jsonl"), 3);
    const ProgramRun resumed = test_support::run_program(
        run_args(dir, {"--resume", dir.file("r.csv"), "--jsonl", dir.file("r.jsonl"), "--html", dir.file("r.html")}));
    EXPECT_EQ(resumed.exit_code, 2) << resumed.out << resumed.err;
    EXPECT_NE(resumed.out.find("  AI          : 0\n"), std::string::npos) << resumed.out;
    EXPECT_NE(resumed.out.find("  Skipped     : 3  (resume; 2 of them judged AI before)\n"), std::string::npos)
        << resumed.out;
    EXPECT_EQ(slurp(dir.file("r.html")), whole_page);
    EXPECT_EQ(slurp(dir.file("r.csv")), csv);
    EXPECT_EQ(slurp(dir.file("r.jsonl")), jsonl);

    // With the CSV file alone the earlier rows give their verdicts and figures (no timelines).
    keep_lines(dir.file("r.csv"), 1 + 3);
    const ProgramRun from_csv =
        test_support::run_program(run_args(dir, {"--resume", dir.file("r.csv"), "--html", dir.file("c.html")}));
    EXPECT_EQ(from_csv.exit_code, 2) << from_csv.out << from_csv.err;
    const std::string csv_page = slurp(dir.file("c.html"));
    EXPECT_EQ(html_rows(csv_page), 4u);
    for (const char* name : {"broken.wav", "long.wav", "short.wav", "tone.wav"})
        EXPECT_NE(csv_page.find(name), std::string::npos) << name;

    // Nothing left to do: the run still answers for the whole job.
    const ProgramRun done = test_support::run_program(run_args(dir, {"--resume", dir.file("r.csv")}));
    EXPECT_EQ(done.exit_code, 2) << done.out;
    EXPECT_NE(done.out.find("  Scanned     : 0\n"), std::string::npos) << done.out;
}

// A name that is not UTF-8 is found again by its exact bytes: after --resume its timeline and exact
// score are the uninterrupted run's, and so is the page.
TEST(WholeJobReport, ANameThatIsNotUtf8KeepsItsTimelineWhenResumed) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("in"));
    const std::string speech = std::string(KESTRIVO_FIXTURES) + "/speech/";
    std::filesystem::copy_file(speech + "long_8000hz.wav", dir.file("in/a\xff.wav"));
    std::filesystem::copy_file(speech + "short_16000hz.wav", dir.file("in/b.wav"));
    const ProgramRun whole = test_support::run_program(
        run_args(dir, {"--csv", dir.file("r.csv"), "--jsonl", dir.file("r.jsonl"), "--html", dir.file("whole.html")}));
    ASSERT_EQ(whole.exit_code, 2) << whole.out << whole.err;
    const std::string jsonl = slurp(dir.file("r.jsonl"));
    ASSERT_NE(jsonl.find("\"filename_bytes\""), std::string::npos);

    keep_lines(dir.file("r.csv"), 1 + 1);
    keep_lines(dir.file("r.jsonl"), 1);
    const ProgramRun resumed = test_support::run_program(
        run_args(dir, {"--resume", dir.file("r.csv"), "--jsonl", dir.file("r.jsonl"), "--html", dir.file("r.html")}));
    EXPECT_EQ(resumed.exit_code, 2) << resumed.out << resumed.err;
    EXPECT_NE(resumed.out.find("  Skipped     : 1  (resume; 1 of them judged AI before)\n"), std::string::npos)
        << resumed.out;
    EXPECT_EQ(slurp(dir.file("r.html")), slurp(dir.file("whole.html")));
    EXPECT_EQ(slurp(dir.file("r.jsonl")), jsonl);
}

TEST(WholeJobReport, MergedShardsGiveTheReportOfOneRun) {
    TempDir dir;
    make_corpus(dir);
    ASSERT_EQ(
        test_support::run_program(run_args(dir, {"--jsonl", dir.file("whole.jsonl"), "--html", dir.file("whole.html")}))
            .exit_code,
        2);
    std::vector<std::string> shards;
    for (int k = 0; k < 3; ++k) {
        const std::string jsonl = dir.file("shard" + std::to_string(k) + ".jsonl");
        test_support::run_program(run_args(dir, {"--shard", std::to_string(k) + "/3", "--jsonl", jsonl}));
        ASSERT_TRUE(std::filesystem::exists(jsonl)) << k;
        shards.push_back(jsonl);
    }
    std::vector<std::string> merge{"-o", dir.file("all.html")};
    merge.insert(merge.end(), shards.begin(), shards.end());
    const ProgramRun merged = test_support::run_program(merge, {}, KESTRIVO_MERGE_EXE);
    ASSERT_EQ(merged.exit_code, 0) << merged.err;
    EXPECT_EQ(merged.err, "[merge] 4 row(s) from 3 file(s) -> " + dir.file("all.html") + "\n");
    EXPECT_EQ(slurp(dir.file("all.html")), slurp(dir.file("whole.html")));
}
