/*
 * Feeds lists of invented paths with canned results through the batch loop, and compares counters,
 * exit codes and console text byte for byte. No audio is read: an analyser callback supplies each
 * file's result or throws. The loop tests capture stdout and stderr around the run, then check the
 * returned counters and the text. The summary tests skip the loop, fill the counters by hand and
 * print them into a memory stream. Expected strings include padding, colour codes and blank lines,
 * so a change in output format must be made here too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/batch_run.h"
#include "support/status_printing.h"

using namespace kestrivo;

namespace {

// Only the status, the reason and the score depend on the argument. The fixed numbers reappear in
// the expected text: 64000 samples at 16000 Hz print as 4.0 s and the hop of 32000 as 2.0 s.
FileResult outcome(Status status) {
    FileResult r;
    r.status = status;
    // Processed statuses carry an empty reason. This includes too_long, so its details block ends
    // in a bare "TOO_LONG  : ".
    r.reason = is_processed(status) ? "" : "not a RIFF/WAVE container";
    r.p_fake = status == Status::ai ? 0.9 : 0.1;
    r.src_sr = 16000;
    r.src_channels = 1;
    r.src_seconds = 1.0;
    r.out_seconds = 1.0;
    r.windows = 1;
    r.window_samples = 64000;
    r.hop_samples = 32000;
    return r;
}

std::vector<JobFile> job(const std::vector<std::string>& paths) {
    std::vector<JobFile> files;
    for (const std::string& path : paths) files.push_back(JobFile{path, nullptr, std::string()});
    return files;
}

// What one run leaves behind: the counters, both captured streams, and the paths that reached the
// analyser.
struct Loop {
    BatchCounters counters;
    std::string out;
    std::string err;
    std::vector<std::string> analysed;
};

// Runs the loop over `files` with an analyser that returns the given outcome per path.
Loop run_loop(const std::vector<std::string>& files, const std::map<std::string, FileResult>& outcomes,
              const RunOptions& options = RunOptions{}, const ResumeSet& resume = ResumeSet{}) {
    Loop loop;
    CsvFile no_csv;
    JsonlFile no_jsonl;
    ResultOutputs outputs(console_shape(options, true), options, no_csv, no_jsonl, nullptr, nullptr);
    std::mutex guard;  // files are analysed side by side
    FileAnalyser analyse = [&](const JobFile& file) {
        // Calls may overlap, so the lock keeps concurrent push_back calls from corrupting the
        // vector.
        const std::lock_guard lock(guard);
        loop.analysed.push_back(file.path);
        // A path absent from the map makes at() throw, and the loop turns an exception into an
        // ERROR result. A test can therefore leave out a path only if it expects it never to be
        // analysed, as with the resumed b.wav.
        return outcomes.at(file.path);
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    loop.counters = run_file_list(job(files), options, resume, in_one_step(analyse), outputs);
    // Completion order varies between runs when files overlap, so the paths are sorted to give a
    // stable comparison. Duplicates stay, which would expose a file analysed twice.
    std::sort(loop.analysed.begin(), loop.analysed.end());
    // Text still in the stdio buffer has to reach the captured descriptor before the capture is
    // read.
    std::fflush(stdout);
    loop.out = testing::internal::GetCapturedStdout();
    loop.err = testing::internal::GetCapturedStderr();
    return loop;
}

// Ten files: the first with `first`, nine failures.
std::map<std::string, FileResult> one_then_failures(Status first, std::vector<std::string>& files) {
    std::map<std::string, FileResult> outcomes;
    for (int i = 0; i < 10; ++i) {
        std::string name = "f" + std::to_string(i) + ".wav";
        files.push_back(name);
        // Odd indexes 1, 3, 5, 7 and 9 give five unreadable files; 2, 4, 6 and 8 give four errors.
        // Index 0 takes the status under test.
        outcomes[name] = i == 0 ? outcome(first) : outcome(i % 2 ? Status::unreadable : Status::error);
    }
    return outcomes;
}

TEST(BatchRun, ExitCodes) {
    struct Case {
        Status first;
        int exit_code;
    };
    // One processed file is enough for exit code 0 despite nine failures, and an AI verdict raises
    // it to 2. With nothing processed, whether the list was empty or fully skipped, the code is 1.
    for (const Case& c :
         {Case{Status::ai, 2}, Case{Status::real, 0}, Case{Status::too_long, 0}, Case{Status::no_speech, 0}}) {
        std::vector<std::string> files;
        // Both arguments are evaluated before run_loop's body starts, and files is passed by
        // reference, so the loop sees the ten names that one_then_failures appends.
        Loop loop = run_loop(files, one_then_failures(c.first, files));
        EXPECT_EQ(batch_exit_code(loop.counters), c.exit_code) << c.first;
        EXPECT_EQ(loop.counters.scanned, 10);
        EXPECT_EQ(loop.counters.ok, 1);
        EXPECT_EQ(loop.counters.undecodable, 5);
        EXPECT_EQ(loop.counters.errors, 4);
    }
    EXPECT_EQ(batch_exit_code(BatchCounters{}), 1);  // empty directory
    BatchCounters all_skipped;
    all_skipped.skipped = 3;
    EXPECT_EQ(batch_exit_code(all_skipped), 1);
}

TEST(BatchRun, CountsEachStatusExactly) {
    // Each status is paired with a pointer to the counter it must raise. Unsupported and
    // unreadable share undecodable.
    const std::vector<std::pair<FileResult, int BatchCounters::*>> cases = {
        {outcome(Status::ai), &BatchCounters::ai},
        {outcome(Status::real), &BatchCounters::real},
        {outcome(Status::no_speech), &BatchCounters::no_speech},
        {outcome(Status::too_short), &BatchCounters::too_short},
        {outcome(Status::too_long), &BatchCounters::too_long},
        {outcome(Status::unsupported), &BatchCounters::undecodable},
        {outcome(Status::unreadable), &BatchCounters::undecodable},
        {outcome(Status::error), &BatchCounters::errors},
    };
    for (const auto& [result, counter] : cases) {
        // A fresh set of counters per case means a value of 1 can only come from this single call.
        BatchCounters c;
        count_file_result(c, result);
        EXPECT_EQ(c.*counter, 1) << result.status;
        EXPECT_EQ(c.ok, is_processed(result.status) ? 1 : 0) << result.status;
    }
    BatchCounters preproc;
    count_file_result(preproc, outcome(Status::preproc));
    EXPECT_EQ(preproc.ok, 1);
    // A preprocessing result counts as ok but must not leak into a verdict counter.
    EXPECT_EQ(preproc.ai + preproc.real + preproc.no_speech + preproc.too_short + preproc.too_long, 0);
}

TEST(BatchRun, ResumeSkipsAndProgressLineCountsListedFiles) {
    ResumeSet resume;
    resume.insert("b.wav");
    RunOptions options;
    options.stderr_color = true;
    Loop loop =
        run_loop({"a.wav", "b.wav", "c.wav"},
                 {{"a.wav", outcome(Status::preproc)}, {"c.wav", outcome(Status::unreadable)}}, options, resume);
    EXPECT_EQ(loop.analysed, (std::vector<std::string>{"a.wav", "c.wav"}));
    EXPECT_EQ(loop.counters.skipped, 1);
    EXPECT_EQ(loop.counters.scanned, 2);
    // Each progress line is an erase, "[n/total] name", then another erase before the result row.
    // The skipped b.wav keeps its place in the numbering, so c.wav shows 3/3 although only two
    // files were scanned.
    EXPECT_EQ(loop.err, "\x1b[2K\r[1/3] a.wav\r\x1b[2K\r\x1b[2K\r[3/3] c.wav\r\x1b[2K\r");
    EXPECT_EQ(loop.out,
              "a.wav                                    : 16000 Hz 1ch 1.00s -> 16k mono 1.00s, 1 win\n"
              "c.wav                                    : UNREADABLE  (not a RIFF/WAVE container)\n");
}

// A file whose analysis throws ends as ERROR with a reason, and the files after it are analysed.
TEST(BatchRun, AFileThatThrowsIsAnErrorAndTheBatchGoesOn) {
    // Three kinds of exception take separate paths: bad_alloc has its own message, other standard
    // exceptions show what() with the trailing newline removed, and a thrown int has no text to
    // show. The fourth file proves the loop continues.
    const FileAnalyser analyse = [](const JobFile& file) -> FileResult {
        if (file.path == "a.wav") throw std::bad_alloc();
        if (file.path == "b.wav") throw std::runtime_error("broke\n");
        if (file.path == "c.wav") throw 7;
        return outcome(Status::preproc);
    };
    CsvFile no_csv;
    JsonlFile no_jsonl;
    const RunOptions options;
    ResultOutputs outputs(console_shape(options, true), options, no_csv, no_jsonl, nullptr, nullptr);
    testing::internal::CaptureStdout();
    const BatchCounters counters =
        run_file_list(job({"a.wav", "b.wav", "c.wav", "d.wav"}), options, ResumeSet{}, in_one_step(analyse), outputs);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "a.wav                                    : ERROR  (out of memory while analysing this file)\n"
              "b.wav                                    : ERROR  (analysis failed: broke)\n"
              "c.wav                                    : ERROR  (analysis failed: unknown exception)\n"
              "d.wav                                    : 16000 Hz 1ch 1.00s -> 16k mono 1.00s, 1 win\n");
    EXPECT_EQ(counters.scanned, 4);
    EXPECT_EQ(counters.errors, 3);
    EXPECT_EQ(counters.ok, 1);
}

TEST(BatchRun, DetailsBlocksArePrecededByABlankLine) {
    RunOptions options;
    options.details = true;
    Loop loop = run_loop({"a.wav", "b.wav", "c.wav"},
                         {{"a.wav", outcome(Status::preproc)},
                          {"b.wav", outcome(Status::unreadable)},
                          {"c.wav", outcome(Status::too_long)}},
                         options);
    EXPECT_EQ(loop.err, "");
    // Blank lines come before the a.wav and c.wav blocks only; the unreadable b.wav keeps its
    // one-line row without one.
    EXPECT_EQ(loop.out,
              "\nFile        : a.wav\n"
              "  source    : 16000 Hz, 1 ch, 1.000 s\n"
              "  resampled : 16000 Hz mono, 1.000 s\n"
              "  framing   : 1 window(s) of 64000 samples (4.0 s), hop 32000 (2.0 s)\n"
              "  norm w0   : mean +0.00e+00, std 0.00000  (target ~0 / ~1)\n"
              "b.wav                                    : UNREADABLE  (not a RIFF/WAVE container)\n"
              "\nFile        : c.wav\n  TOO_LONG  : \n");
}

// Returns exactly what print_batch_summary writes for the given counters.
std::string summary(const BatchCounters& c, const RunOptions& options, LoadedModels models, bool csv_failed = false) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&buffer, &size);
    print_batch_summary(f, c, options, models, csv_failed);
    // The stream's buffer and size are final only after a flush or close. Closing does not free
    // the buffer, so it is copied first and then released.
    std::fclose(f);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

const std::string rule = "------------------------------------------------------------\n";

TEST(BatchSummary, DetectionWithAndWithoutGate) {
    // The numbers add up: 1 AI, 2 REAL, 1 too short and 2 too long make ok 6, and 2 undecodable
    // plus 1 error make 9 scanned. The 4 skipped files stand outside that total.
    BatchCounters c;
    c.scanned = 9;
    c.ok = 6;
    c.ai = 1;
    c.real = 2;
    c.too_short = 1;
    c.too_long = 2;
    c.undecodable = 2;
    c.errors = 1;
    c.skipped = 4;
    RunOptions options;
    options.vad_min_speech = 0.75;
    options.max_seconds = 600;
    options.csv_path = "out.csv";
    // The text is split where the NO_SPEECH row belongs, so the same halves serve with and without
    // the gate. With the gate the row appears even at zero.
    const std::string head = "\n" + rule + "  Batch Summary (detection)\n" + rule + "  Scanned     : 9\n" +
                             "  AI          : 1\n  REAL        : 2\n";
    const std::string tail =
        "  TOO_SHORT   : 1  (below the model's conv floor; not scored)\n"
        "  TOO_LONG    : 2  (over --max-seconds 600 s; not decoded)\n"
        "  Undecodable : 2  (UNSUPPORTED/UNREADABLE; reason per file)\n  Errors      : 1\n"
        "  Skipped     : 4  (resume)\n  CSV         : out.csv\n" +
        rule + "\n";
    EXPECT_EQ(summary(c, options, {true, true}),
              head + "  NO_SPEECH   : 0  (speech gate; below --vad-min-speech 0.75 s)\n" + tail);
    EXPECT_EQ(summary(c, options, {true, false}), head + tail);
    // A results file missing rows is named as such.
    const std::string complete_csv = "  CSV         : out.csv\n";
    const std::string incomplete_csv =
        "  CSV         : out.csv  (INCOMPLETE: rows could not be written; see [csv] above)\n";
    std::string incomplete_tail = tail;
    // If the plain CSV row were missing from tail, find would return npos and replace would throw,
    // failing the test.
    incomplete_tail.replace(incomplete_tail.find(complete_csv), complete_csv.size(), incomplete_csv);
    EXPECT_EQ(summary(c, options, {true, false}, true), head + incomplete_tail);

    options.stdout_color = true;
    // Zero too_short and too_long counts drop their rows, and an empty path drops the CSV row.
    // Colour wraps only the label, with the padding after the reset code, so columns still line
    // up.
    c.too_short = c.too_long = 0;
    options.csv_path.clear();
    EXPECT_EQ(summary(c, options, {true, false}),
              "\n" + rule + "  Batch Summary (detection)\n" + rule + "  \x1b[36mScanned\x1b[0m     : 9\n" +
                  "  \x1b[31mAI\x1b[0m          : 1\n  \x1b[32mREAL\x1b[0m        : 2\n" +
                  "  Undecodable : 2  (UNSUPPORTED/UNREADABLE; reason per file)\n  Errors      : 1\n"
                  "  Skipped     : 4  (resume)\n" +
                  rule + "\n");
}

// Without the detection model the no_speech and too_short counts are not listed, even when nonzero
// and with the gate loaded; OK stands for them all. Undecodable, Errors and Skipped are printed
// even at zero.
TEST(BatchSummary, PreprocessingShowsOkOnly) {
    BatchCounters c;
    c.scanned = 3;
    c.ok = 3;
    c.no_speech = 1;
    c.too_short = 1;
    EXPECT_EQ(summary(c, RunOptions{}, {false, true}),
              "\n" + rule + "  Batch Summary (preprocessing)\n" + rule +
                  "  Scanned     : 3\n  OK          : 3\n"
                  "  Undecodable : 0  (UNSUPPORTED/UNREADABLE; reason per file)\n  Errors      : 0\n"
                  "  Skipped     : 0  (resume)\n" +
                  rule + "\n");
}

}  // namespace
