#include "app/batch_run.h"

#include <algorithm>

#include "app/file_discovery.h"
#include "app/shard_selection.h"
#include "audio/source_limits.h"
#include "platform/paths.h"
#include "platform/standard_stream.h"
#include "report/terminal_text.h"
#include "setup/file_jobs.h"

namespace kestrivo {

namespace {

const char* const rule = "------------------------------------------------------------\n";

struct Palette {
    const char* cyan;
    const char* red;
    const char* green;
    const char* reset;
};

// Without colour the codes are empty strings, so the same format strings serve both cases.
Palette palette(bool color) {
    if (!color) return Palette{"", "", "", ""};
    return Palette{"\x1b[36m", "\x1b[31m", "\x1b[32m", "\x1b[0m"};
}

}  // namespace

// The whole analysis runs inside `prepare`; `finish` just moves the stored result out. The
// analyser is captured by value, so the returned pair stays usable after the argument is gone.
FileAnalysis in_one_step(const FileAnalyser& analyse) {
    return FileAnalysis{[analyse](const JobFile& file) {
                            PreparedFile prepared;
                            prepared.result = analyse(file);
                            return prepared;
                        },
                        [](PreparedFile&& prepared) { return std::move(prepared.result); }};
}

// Both steps run inside the guard, so an exception from either one is handled in the same place.
FileResult analyse_one_file(const FileAnalysis& analyse, const JobFile& file) {
    return guarded_analysis([&] { return analyse.finish(analyse.prepare(file)); });
}

std::FILE* report_stream(const RunOptions& options) { return options.report_on_stderr ? stderr : stdout; }
bool report_color(const RunOptions& options) {
    return options.report_on_stderr ? options.stderr_color : options.stdout_color;
}
bool report_terminal(const RunOptions& options) {
    return options.report_on_stderr ? options.stderr_terminal : options.stdout_terminal;
}

ConsoleShape console_shape(const RunOptions& options, bool batch) {
    ConsoleShape console;
    console.stream = report_stream(options);
    console.terminal = report_terminal(options);
    // Kept beside `terminal`, which describes the chosen stream: the two differ when the report
    // goes to standard output and just one of the streams is a terminal.
    console.stderr_terminal = options.stderr_terminal;
    console.details = options.details;
    console.quiet = options.quiet;
    console.blank_line_before_details = batch;
    return console;
}

// `ok` is raised beside the counter of the status, not instead of it, so the counters need not add
// up to the number of files. `preproc` has no counter of its own. The switch has no default, which
// lets a compiler warn when a new Status is not handled here.
void count_file_result(BatchCounters& c, const FileResult& r) {
    if (is_processed(r.status)) ++c.ok;
    switch (r.status) {
        case Status::ai: ++c.ai; break;
        case Status::real: ++c.real; break;
        case Status::no_speech: ++c.no_speech; break;
        case Status::too_short: ++c.too_short; break;
        case Status::too_long: ++c.too_long; break;
        case Status::preproc: break;
        case Status::unsupported:
        case Status::unreadable: ++c.undecodable; break;
        case Status::error: ++c.errors; break;
    }
}

// A single AI file outweighs everything else. With no AI, 5 processed files and 3 errors give 0,
// while nothing processed and nothing skipped as processed gives 1, which is also the answer for
// an empty list.
int batch_exit_code(const BatchCounters& c) {
    if (c.ai + c.skipped_ai > 0) return 2;
    return c.ok + c.skipped_ok == 0 ? 1 : 0;
}

BatchCounters run_file_list(const std::vector<JobFile>& files, const RunOptions& options, const ResumeSet& resume,
                            const FileAnalysis& analyse, ResultOutputs& outputs, const EarlierResults* earlier) {
    BatchCounters counters;
    counters.found = counters.taken = static_cast<int>(files.size());
    const int total = static_cast<int>(files.size());
    std::vector<size_t> todo;  // places in `files` of the files to analyse
    for (size_t i = 0; i < files.size(); ++i) {
        if (resume.contains(files[i].path))
            ++counters.skipped;
        else
            todo.push_back(i);
    }
    counters.scanned = static_cast<int>(todo.size());
    // Entries that name none of the files are most likely the inputs typed another way (`./in`, an
    // absolute path): every file is analysed and appended again, so say so once.
    if (!resume.empty() && !files.empty() && counters.skipped == 0)
        std::fprintf(stderr,
                     "[resume] None of the %zu entries from %s names a file of this run: every file is analysed\n",
                     resume.size(), options.resume_path.c_str());
    // Files skipped by resume join the reports that cover the whole job with their earlier results, in
    // file order: the skipped files before each released file, then the rest.
    size_t next = 0;
    const auto skipped_until = [&](size_t end) {
        for (; next < end; ++next) {
            const FileResult* result = earlier ? earlier->find(files[next].path) : nullptr;
            if (!result) continue;
            outputs.record_earlier(files[next].path, *result);
            counters.skipped_ok += is_processed(result->status) ? 1 : 0;
            counters.skipped_ai += result->status == Status::ai ? 1 : 0;
        }
        next = std::max(next, end + 1);
    };

    FileWork work;
    work.prepare = [&](size_t k) { return analyse.prepare(files[todo[k]]); };
    work.finish = analyse.finish;
    FileJobsPlan plan;
    plan.jobs = std::max(options.jobs, 1);
    // A job of one thread keeps to one core: the next file's front end then waits for its turn, so that N
    // jobs of --threads 1 run on N cores, as N shards would.
    plan.front_end_ahead = options.intra_op_threads > 1;
    plan.lookahead = std::max<size_t>(16, 2 * static_cast<size_t>(plan.jobs + 1));
    // The progress line names the file whose outcome is awaited next; it shares standard error with
    // nothing else only when the report is elsewhere.
    const bool progress = options.stderr_color && !options.quiet && !options.report_on_stderr;
    const auto awaiting = [&](size_t k) {
        if (!progress) return;
        std::fprintf(stderr, "\x1b[2K\r[%zu/%d] %s\r", todo[k] + 1, total,
                     terminal_safe(files[todo[k]].path).c_str());
        std::fflush(stderr);
    };
    const auto release = [&](size_t k, FileResult&& result) {
        if (progress) {
            std::fprintf(stderr, "\x1b[2K\r");
            std::fflush(stderr);
        }
        skipped_until(todo[k]);
        outputs.record(files[todo[k]].path, result);
        count_file_result(counters, result);
    };
    run_file_jobs(todo.size(), plan, work, awaiting, release);
    skipped_until(files.size());
    return counters;
}

void print_batch_summary(std::FILE* out, const BatchCounters& c, const RunOptions& options, LoadedModels models,
                         bool csv_failed, const EvaluationSet* labelled, const std::vector<LeftOut>& left_out) {
    const Palette p = palette(report_color(options));
    std::fprintf(out, "\n%s  Batch Summary (%s)\n%s  %sScanned%s     : %d\n", rule,
                 models.detector ? "detection" : "preprocessing", rule, p.cyan, p.reset, c.scanned);
    if (models.detector) {
        std::fprintf(out, "  %sAI%s          : %d\n  %sREAL%s        : %d\n", p.red, p.reset, c.ai, p.green, p.reset,
                     c.real);
        if (models.speech_gate)
            std::fprintf(out, "  NO_SPEECH   : %d  (speech gate; below --vad-min-speech %.2f s)\n", c.no_speech,
                         options.vad_min_speech);
        if (c.too_short > 0)
            std::fprintf(out, "  TOO_SHORT   : %d  (below the model's conv floor; not scored)\n", c.too_short);
    } else {
        std::fprintf(out, "  OK          : %d\n", c.ok);
    }
    if (c.too_long > 0)
        std::fprintf(out, "  TOO_LONG    : %d  (over --max-seconds %s s; not decoded)\n", c.too_long,
                     limit_text(options.max_seconds).c_str());
    std::fprintf(out,
                 "  Undecodable : %d  (UNSUPPORTED/UNREADABLE; reason per file)\n  Errors      : %d\n"
                 "  Skipped     : %d  (resume",
                 c.undecodable, c.errors, c.skipped);
    if (c.skipped_ai > 0) std::fprintf(out, "; %d of them judged AI before", c.skipped_ai);
    std::fputs(")\n", out);
    if (!left_out.empty()) {
        std::fprintf(out, "  Left out    : %zu  (files the walk did not take%s)\n", left_out.size(),
                     options.details ? "" : "; --details names them");
        if (options.details)
            for (const LeftOut& file : left_out)
                std::fprintf(out, "    %s  (%s)\n", console_name(file.path, report_terminal(options)).c_str(),
                             left_out_text(file.reason));
    }
    if (labelled && labelled->ready()) {
        const Evaluation e = labelled->evaluate();
        char at[64];
        if (e.eer_threshold_above_all)
            std::snprintf(at, sizeof at, "above every score");
        else
            std::snprintf(at, sizeof at, "at threshold %.6g", e.eer_threshold);
        std::fprintf(out, "  EER         : %.1f%% %s  (%zu real, %zu fake labelled; %zu left out)\n", 100.0 * e.eer, at,
                     e.real, e.fake, e.left_out);
    }
    if (options.shard.count > 0)
        std::fprintf(out, "  Shard       : %d/%d  (%d of %d file(s) found)\n", options.shard.index, options.shard.count,
                     c.taken, c.found);
    // Every results file is named (the HTML page is written once the summary is printed).
    const auto named = [](const std::string& path) {
        return is_standard_stream(path) ? std::string("- (standard output)") : path;
    };
    if (!options.csv_path.empty())
        std::fprintf(out, "  CSV         : %s%s\n", named(options.csv_path).c_str(),
                     csv_failed ? "  (INCOMPLETE: rows could not be written; see [csv] above)" : "");
    if (!options.jsonl_path.empty()) std::fprintf(out, "  JSON Lines  : %s\n", named(options.jsonl_path).c_str());
    if (!options.html_path.empty()) std::fprintf(out, "  HTML        : %s\n", options.html_path.c_str());
    std::fprintf(out, "%s\n", rule);
}

JobList gather_job(const RunOptions& options, bool resume_active) {
    std::FILE* out = report_stream(options);
    const Palette p = palette(report_color(options));
    JobList job;
    bool banner = false;
    for (const std::string& input : options.inputs) {
        if (is_standard_stream(input) || !is_directory(input)) {
            job.files.push_back(is_standard_stream(input) ? JobFile{input, nullptr, std::string()}
                                                          : command_line_file(input));
            continue;
        }
        // Under --quiet only errors and warnings are printed: no banner.
        if (!options.quiet)
            std::fprintf(out, "%s%sScanning:%s %s%s\n\n", rule, p.cyan, p.reset,
                         console_name(input, report_terminal(options)).c_str(),
                         options.recursive ? "  (recursive)" : "");
        WalkResult walk = walk_directory(input, options.recursive, options.stderr_terminal);
        const int found = static_cast<int>(walk.files.size());
        job.found += found;
        if (!options.quiet) std::fprintf(out, "Found %d file(s)%s\n", found, resume_active ? "  (resume active)" : "");
        if (options.shard.count > 0) {
            walk.files = select_shard(walk.files, input, options.shard);
            if (!options.quiet)
                std::fprintf(out, "Shard %d/%d: %d of %d file(s)\n", options.shard.index, options.shard.count,
                             static_cast<int>(walk.files.size()), found);
        }
        for (JobFile& file : walk.files) job.files.push_back(std::move(file));
        for (LeftOut& file : walk.left_out) job.left_out.push_back(std::move(file));
        banner = !options.quiet;
    }
    if (banner) std::fprintf(out, "\n");
    return job;
}

int run_batch(const RunOptions& options, const ResumeSet& resume, const EarlierResults& earlier, CsvFile& csv,
              const FileAnalysis& analyse, ResultOutputs& outputs, LoadedModels models, const EvaluationSet* labelled) {
    const JobList job = gather_job(options, !resume.empty());
    BatchCounters counters = run_file_list(job.files, options, resume, analyse, outputs, &earlier);
    counters.found = job.found;
    csv.close();
    if (!options.quiet)
        print_batch_summary(report_stream(options), counters, options, models, csv.failed(), labelled, job.left_out);
    return batch_exit_code(counters);
}

}  // namespace kestrivo
