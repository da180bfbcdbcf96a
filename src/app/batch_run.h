#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/file_discovery.h"
#include "pipeline/file_result.h"
#include "pipeline/process_file.h"
#include "report/csv_writer.h"
#include "report/earlier_results.h"
#include "report/evaluation.h"
#include "report/result_outputs.h"
#include "report/resume_set.h"
#include "setup/run_options.h"

namespace kestrivo {

// Analyses one file of the job with whatever models the driver set up: its front end, then its detectors
// (the engine's prepare and finish), so that one file's front end can run beside another's detectors.
struct FileAnalysis {
    std::function<PreparedFile(const JobFile& file)> prepare;
    std::function<FileResult(PreparedFile&&)> finish;
};

// A whole-file analyser taken as one step.
using FileAnalyser = std::function<FileResult(const JobFile& file)>;
FileAnalysis in_one_step(const FileAnalyser& analyse);

// Runs `analyse` on one file. An exception thrown while the file is analysed (out of memory on a huge
// file, a failure deep in a library) makes that file ERROR with a reason; the run goes on.
FileResult analyse_one_file(const FileAnalysis& analyse, const JobFile& file);

// Which models the driver has loaded; decides the summary's lines.
struct LoadedModels {
    bool detector = false;
    bool speech_gate = false;
};

struct BatchCounters {
    int scanned = 0;
    int ok = 0;
    int ai = 0;
    int real = 0;
    int no_speech = 0;
    int too_short = 0;
    int too_long = 0;
    int undecodable = 0;
    int errors = 0;
    int skipped = 0;
    int skipped_ok = 0;  // skipped files whose earlier result counts as processed
    int skipped_ai = 0;  // ... and was AI
    int found = 0;       // files the walks found; with --shard, more than the shards took
    int taken = 0;       // files in the list that was run
};

// Where the console report goes: standard output, or standard error when standard output carries a
// results file (--csv - or --jsonl -), with that stream's colour and terminal flags.
std::FILE* report_stream(const RunOptions& options);
bool report_color(const RunOptions& options);
bool report_terminal(const RunOptions& options);

// How the per-file report is shown, from the options: one line or a detailed block per file (in a batch,
// after a blank line), names escaped where the stream is a terminal, nothing under --quiet.
ConsoleShape console_shape(const RunOptions& options, bool batch);

// Adds one analysed file's outcome to the counters (not `scanned` or `skipped`).
void count_file_result(BatchCounters& counters, const FileResult& result);

// 2 when AI speech was found, else 1 when no file completed, else 0; files skipped by resume count with
// their earlier results.
int batch_exit_code(const BatchCounters& counters);

// The per-file loop over the job's files in order: resume skip (with the file's earlier result, when
// `earlier` has it), progress line, analysis (`options.jobs` files at once), every output in list order,
// counts.
BatchCounters run_file_list(const std::vector<JobFile>& files, const RunOptions& options, const ResumeSet& resume,
                            const FileAnalysis& analyse, ResultOutputs& outputs,
                            const EarlierResults* earlier = nullptr);

// `csv_failed`: a row or the close of the CSV file failed, so the "CSV" line calls the file incomplete.
// `labelled`, when given and holding both kinds of labelled files, adds the evaluation's line. Files the
// walks left out are counted, and named with --details.
void print_batch_summary(std::FILE* out, const BatchCounters& counters, const RunOptions& options, LoadedModels models,
                         bool csv_failed, const EvaluationSet* labelled = nullptr,
                         const std::vector<LeftOut>& left_out = {});

// The files of a batch: every input in the order given, a directory walked (with its banner lines) and
// cut to the shard, a file or standard input as it is.
struct JobList {
    std::vector<JobFile> files;
    std::vector<LeftOut> left_out;
    int found = 0;
};
JobList gather_job(const RunOptions& options, bool resume_active);

// The whole batch over `options.inputs`: banners, discovery, loop, CSV close, summary. Returns the
// batch's exit code. `labelled` is filled through `outputs` as the files go by.
int run_batch(const RunOptions& options, const ResumeSet& resume, const EarlierResults& earlier, CsvFile& csv,
              const FileAnalysis& analyse, ResultOutputs& outputs, LoadedModels models,
              const EvaluationSet* labelled = nullptr);

}  // namespace kestrivo
