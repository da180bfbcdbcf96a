#include "app/batch_run.h"

#include <algorithm>

#include "app/file_discovery.h"
#include "app/file_jobs.h"
#include "app/shard.h"
#include "audio/source_limits.h"
#include "report/terminal_text.h"

namespace kestrivo {

namespace {

const char* const rule = "------------------------------------------------------------\n";

struct Palette {
    const char* cyan;
    const char* red;
    const char* green;
    const char* reset;
};

Palette palette(bool color) {
    if (!color) return Palette{"", "", "", ""};
    return Palette{"\x1b[36m", "\x1b[31m", "\x1b[32m", "\x1b[0m"};
}

}  // namespace

FileAnalysis in_one_step(const FileAnalyser& analyse) {
    return FileAnalysis{[analyse](const std::string& path) {
                            PreparedFile prepared;
                            prepared.result = analyse(path);
                            return prepared;
                        },
                        [](PreparedFile&& prepared) { return std::move(prepared.result); }};
}

FileResult analyse_one_file(const FileAnalysis& analyse, const std::string& path) {
    return guarded_analysis([&] { return analyse.finish(analyse.prepare(path)); });
}

ConsoleShape console_shape(const RunOptions& options, bool batch) {
    ConsoleShape console;
    console.terminal = options.stdout_terminal;
    console.stderr_terminal = options.stderr_terminal;
    console.details = options.details;
    console.blank_line_before_details = batch;
    return console;
}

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

int batch_exit_code(const BatchCounters& c) {
    if (c.ai > 0) return 2;
    return c.ok == 0 ? 1 : 0;
}

BatchCounters run_file_list(const std::vector<std::string>& files, const RunOptions& options, const ResumeSet& resume,
                            const FileAnalysis& analyse, ResultOutputs& outputs) {
    BatchCounters counters;
    counters.found = counters.taken = static_cast<int>(files.size());
    const int total = static_cast<int>(files.size());
    std::vector<size_t> todo;  // places in `files` of the files to analyse
    for (size_t i = 0; i < files.size(); ++i) {
        if (resume.contains(files[i]))
            ++counters.skipped;
        else
            todo.push_back(i);
    }
    counters.scanned = static_cast<int>(todo.size());

    FileWork work;
    work.prepare = [&](size_t k) { return analyse.prepare(files[todo[k]]); };
    work.finish = analyse.finish;
    FileJobsPlan plan;
    plan.jobs = std::max(options.jobs, 1);
    plan.lookahead = std::max<size_t>(16, 2 * static_cast<size_t>(plan.jobs + 1));
    // The progress line names the file whose outcome is awaited next.
    const auto awaiting = [&](size_t k) {
        if (!options.stderr_color) return;
        std::fprintf(stderr, "\x1b[2K\r[%zu/%d] %s\r", todo[k] + 1, total, terminal_safe(files[todo[k]]).c_str());
        std::fflush(stderr);
    };
    const auto release = [&](size_t k, FileResult&& result) {
        if (options.stderr_color) {
            std::fprintf(stderr, "\x1b[2K\r");
            std::fflush(stderr);
        }
        outputs.record(files[todo[k]], result);
        count_file_result(counters, result);
    };
    run_file_jobs(todo.size(), plan, work, awaiting, release);
    return counters;
}

void print_batch_summary(std::FILE* out, const BatchCounters& c, const RunOptions& options, LoadedModels models,
                         bool csv_failed, const EvaluationSet* labelled) {
    const Palette p = palette(options.stdout_color);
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
                 "  Skipped     : %d  (resume)\n",
                 c.undecodable, c.errors, c.skipped);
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
    if (!options.csv_path.empty())
        std::fprintf(out, "  CSV         : %s%s\n", options.csv_path.c_str(),
                     csv_failed ? "  (INCOMPLETE: rows could not be written; see [csv] above)" : "");
    std::fprintf(out, "%s\n", rule);
}

int run_batch(const RunOptions& options, const ResumeSet& resume, CsvFile& csv, const FileAnalysis& analyse,
              ResultOutputs& outputs, LoadedModels models, const EvaluationSet* labelled) {
    const Palette p = palette(options.stdout_color);
    std::fprintf(stdout, "%s%sScanning:%s %s%s\n\n", rule, p.cyan, p.reset,
                 console_name(options.input_path, options.stdout_terminal).c_str(),
                 options.recursive ? "  (recursive)" : "");
    std::vector<std::string> files;
    collect_audio_files(options.input_path, options.recursive, files, options.stderr_terminal);
    sort_paths_bytewise(files);
    const int found = static_cast<int>(files.size());
    std::fprintf(stdout, "Found %d file(s)%s\n", found, resume.empty() ? "" : "  (resume active)");
    if (options.shard.count > 0) {
        files = select_shard(files, options.input_path, options.shard);
        std::fprintf(stdout, "Shard %d/%d: %d of %d file(s)\n", options.shard.index, options.shard.count,
                     static_cast<int>(files.size()), found);
    }
    std::fprintf(stdout, "\n");

    BatchCounters counters = run_file_list(files, options, resume, analyse, outputs);
    counters.found = found;
    csv.close();
    print_batch_summary(stdout, counters, options, models, csv.failed(), labelled);
    return batch_exit_code(counters);
}

}  // namespace kestrivo
