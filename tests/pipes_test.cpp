// Results through standard output: the data alone there, read back by Python's json and csv modules, and
// the report on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/wav_writer.h"

namespace {

using test_support::run_program;
using test_support::slurp;
using test_support::TempDir;

// Two clips and an empty file, in a folder.
void make_inputs(const TempDir& dir) {
    std::filesystem::create_directory(dir.file("d"));
    std::vector<float> samples(8000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 2 == 0) ? 0.25f : -0.25f;
    ASSERT_TRUE(test_support::write_sound_file(dir.file("a.wav"), samples, 16000, 1));
    ASSERT_TRUE(test_support::write_sound_file(dir.file("d/b.wav"), samples, 16000, 1));
    std::ofstream(dir.file("d/c.wav")).flush();
}

// Python reads what a run wrote to standard output: each JSON line's filename and verdict, or each CSV
// row's; anything else there makes it fail.
std::string python_reads(const std::string& path, const std::string& format) {
    const std::string script = format == "jsonl"
                                   ? "import json,sys\n"
                                     "for line in open(sys.argv[1], encoding='utf-8'):\n"
                                     "    o = json.loads(line); print(o['filename'], o['verdict'])\n"
                                   : "import csv,sys\n"
                                     "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                                     "assert rows[0][0] == 'filename'\n"
                                     "for r in rows[1:]: print(r[0], r[2])\n";
    const ProgramRun python = run_program({"-c", script, path}, {}, "/usr/bin/python3");
    EXPECT_EQ(python.exit_code, 0) << python.err;
    return python.out;
}

TEST(Pipes, ResultsOnStandardOutputAndTheReportOnStandardError) {
    TempDir dir;
    make_inputs(dir);
    std::filesystem::create_directory(dir.file("here"));
    for (const std::string format : {"jsonl", "csv"}) {
        SCOPED_TRACE(format);
        const ProgramRun run =
            test_support::run_program_in(dir.file("here"), {dir.file("a.wav"), dir.file("d"), "--preproc", "--no-vad", "--" + format, "-"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // Nothing lands in the working directory (no record file named after "-").
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("here")));
        const std::string out = dir.file("out." + format);
        std::ofstream(out, std::ios::binary) << run.out;
        EXPECT_EQ(python_reads(out, format), dir.file("a.wav") + " PREPROC\n" + dir.file("d") + "/b.wav PREPROC\n" +
                                                 dir.file("d") + "/c.wav UNREADABLE\n");
        // Everything a console reader wants is on standard error.
        for (const std::string& text :
             std::vector<std::string>{"Scanning: " + dir.file("d"), dir.file("a.wav") + " ", "/b.wav ",
                                      "  Batch Summary (preprocessing)", "  Scanned     : 3\n"})
            EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
        if (format == "csv") {
            EXPECT_NE(run.err.find("  CSV         : - (standard output)\n"), std::string::npos) << run.err;
        }
    }
}

// -q leaves the data and nothing else: no banner, report or summary, as with a tool's -q elsewhere.
TEST(Pipes, QuietLeavesTheDataAlone) {
    TempDir dir;
    make_inputs(dir);
    const ProgramRun run = run_program({"-q", dir.file("d"), "--preproc", "--no-vad", "--jsonl", "-"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2);
}

}  // namespace
