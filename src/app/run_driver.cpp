#include "app/run_driver.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "app/batch_run.h"
#include "platform/console.h"
#include "platform/dynamic_library.h"
#include "platform/paths.h"
#include "platform/standard_stream.h"
#include "platform/usable_cores.h"
#include "report/csv_writer.h"
#include "report/earlier_results.h"
#include "report/evaluation.h"
#include "report/html_report.h"
#include "report/jsonl_writer.h"
#include "report/model_card.h"
#include "report/result_outputs.h"
#include "report/results_files_check.h"
#include "report/results_record.h"
#include "report/resume_set.h"
#include "setup/command_line.h"
#include "setup/detector_setup.h"
#include "setup/run_options.h"
#include "setup/speech_gate_setup.h"
#include "setup/version.h"

namespace kestrivo {

namespace {

// One file given on the command line: its result goes to every output, the CSV file is closed, and the
// exit code follows its status. The resume set plays no part here.
int run_single_file(const JobFile& file, CsvFile& csv, const FileAnalysis& analyse, ResultOutputs& outputs) {
    const FileResult result = analyse_one_file(analyse, file);
    outputs.record(file.path, result);
    csv.close();
    if (!is_processed(result.status)) return 1;
    return result.status == Status::ai ? 2 : 0;
}

// The front end of a file of the job through the engine. Its folder is reached again from the top, one component at a
// time and never through a link, each checked against the folder the walk listed, and the file is opened
// in it: a folder or file swapped for a link (or a folder for another) during the run ends UNREADABLE
// with the reason instead of being read. A dump lands in that folder and nowhere else.
PreparedFile prepare_job_file(const Engine& engine, const JobFile& file) {
    if (!file.folder) return engine.prepare(AudioSource::standard_input(file.path));
    DirectoryHandle folder;
    FileDescriptor input;
    std::string error;
    OpenOutcome outcome = file.folder->reopen(folder, error);
    if (outcome == OpenOutcome::opened) outcome = folder.open_file(file.leaf, input, error, file.link);
    if (outcome == OpenOutcome::opened) return engine.prepare(AudioSource::from_descriptor(file.path, std::move(input)), &folder);
    if (outcome == OpenOutcome::not_regular) {
        PreparedFile refused;
        refused.result.status = Status::unreadable;
        refused.result.reason = error;
        return refused;
    }
    // A file that cannot be opened at all gets its decoder's own reason.
    return engine.prepare(AudioSource::from_path(file.path, file.link), folder.is_open() ? &folder : nullptr);
}

// One file named alone keeps the single-file report; a folder or several inputs make a batch.
bool is_batch(const RunOptions& options) {
    const std::string& first = options.inputs.front();
    return options.inputs.size() > 1 || (!is_standard_stream(first) && is_directory(first));
}

}  // namespace

int run(const std::vector<std::string>& arguments) {
    restrict_library_search();
    ColorFlags colors = decide_colors();
    RunOptions defaults;
    defaults.stdout_color = colors.stdout_color;
    defaults.stderr_color = colors.stderr_color;
    defaults.stdout_terminal = colors.stdout_terminal;
    defaults.stderr_terminal = colors.stderr_terminal;

    ParseOutcome parsed = parse_command_line(arguments, defaults);
    if (!parsed.options) return parsed.exit_code;
    // The cores this process may use decide the defaults. Several files at once share them: in a batch
    // each file's detector then runs on one thread unless told; a single file's gets them all.
    const int cores = usable_cores();
    if (parsed.options->jobs == 0) parsed.options->jobs = cores;
    if (parsed.options->intra_op_threads == 0)
        parsed.options->intra_op_threads = parsed.options->jobs > 1 && is_batch(*parsed.options) ? 1 : cores;
    parsed.options->front_end_threads = parsed.options->intra_op_threads;
    const RunOptions& options = *parsed.options;

    // No results file may be an input, another results file, a link or a special file.
    std::string results_error;
    if (!check_results_files(options.inputs,
                             {options.csv_path, options.jsonl_path, options.html_path, options.resume_path},
                             results_error)) {
        std::fprintf(stderr, "[error] %s\n", results_error.c_str());
        return 1;
    }

    // The CSV file is created before any model is loaded, so a run refused at model set-up leaves a
    // file holding only the header.
    CsvFile csv;
    std::string csv_error;
    if (!options.csv_path.empty() && !csv.open(options.csv_path, !options.resume_path.empty(), csv_error)) {
        std::fprintf(stderr, "[csv] Cannot open for writing: %s: %s\n", options.csv_path.c_str(), csv_error.c_str());
        return 1;
    }
    ResumeSet resume;
    // What earlier runs wrote for the files this one skips: the HTML report and the exit code cover the
    // whole job. JSON Lines records are whole; CSV rows fill in for names they lack.
    EarlierResults earlier;
    if (!options.resume_path.empty()) {
        load_resume_set(options.resume_path, resume, !options.quiet);
        std::string error;
        if (!earlier.load(is_standard_stream(options.jsonl_path) ? std::string() : options.jsonl_path,
                          options.resume_path, error)) {
            std::fprintf(stderr, "[resume] Cannot read the earlier results: %s\n", error.c_str());
            csv.close();
            return 1;
        }
    }

    // Models are loaded after the results file and before any input is touched, detectors first, speech
    // gate second; `models` tells the batch summary which are loaded.
    Engine engine;
    LoadedModels models;
    RunFacts facts;
    std::optional<float> model_threshold;
    if (!options.preproc) {
        if (!set_up_detectors(options, engine, facts, model_threshold)) {
            csv.close();
            return 1;
        }
        models.detector = true;
    }
    const GateSetup gate_setup = set_up_speech_gate(options, engine);
    if (gate_setup == GateSetup::refused) {
        csv.close();
        return 1;
    }
    models.speech_gate = gate_setup == GateSetup::on;

    // The model's own threshold is the default; --threshold overrides it, and says so.
    AnalysisSettings settings = options;
    if (model_threshold && !options.threshold_given) settings.threshold = *model_threshold;
    if (model_threshold && options.threshold_given && *model_threshold != options.threshold)
        std::fprintf(stderr, "[model] --threshold %.2f in place of the model's own %g\n",
                     static_cast<double>(options.threshold), static_cast<double>(*model_threshold));
    engine.set_settings(settings);
    facts.threshold = settings.threshold;
    facts.shard_index = options.shard.index;
    facts.shard_count = options.shard.count;
    facts.version = kestrivo_version;
    if (csv.is_open() && !keep_results_record(options.csv_path, facts, !options.resume_path.empty(), csv_error)) {
        std::fprintf(stderr, "[csv] Cannot record what made %s: %s\n", options.csv_path.c_str(), csv_error.c_str());
        csv.close();
        return 1;
    }

    // The other results files: JSON Lines appends under --resume, as the CSV file does; the HTML page
    // is written once at the end.
    JsonlFile jsonl;
    if (!options.jsonl_path.empty()) {
        std::string error;
        if (!jsonl.open(options.jsonl_path, !options.resume_path.empty(), facts, error)) {
            std::fprintf(stderr, "[jsonl] Cannot open for writing: %s: %s\n", options.jsonl_path.c_str(),
                         error.c_str());
            csv.close();
            return 1;
        }
        if (!options.resume_path.empty()) require_json_lines(resume, jsonl.names(), options.jsonl_path);
    }
    HtmlReport html(facts);
    // A card beside the detector says how it was measured; the HTML report shows it.
    if (const std::string card_path = card_beside_model(facts.model_path);
        !options.html_path.empty() && facts.detector && is_regular_file(card_path)) {
        ModelCard card;
        std::string error;
        if (read_model_card(card_path, card, error))
            html.describe_model(card);
        else
            std::fprintf(stderr, "[html] model card left out: %s\n", error.c_str());
    }
    EvaluationSet labelled;

    const std::string& first = options.inputs.front();
    const bool batch = is_batch(options);
    ResultOutputs outputs(console_shape(options, batch), engine.settings(), csv, jsonl,
                          options.html_path.empty() ? nullptr : &html, &labelled);
    outputs.keep_rows_of(&resume);
    const FileAnalysis analyse{[&engine](const JobFile& file) { return prepare_job_file(engine, file); },
                               [&engine](PreparedFile&& prepared) { return engine.finish(std::move(prepared)); }};

    int exit_code = batch ? run_batch(options, resume, earlier, csv, analyse, outputs, models,
                                      models.detector ? &labelled : nullptr)
                          : run_single_file(is_standard_stream(first) ? JobFile{first, nullptr, std::string()}
                                                                      : command_line_file(first),
                                            csv, analyse, outputs);
    jsonl.close();
    if (!options.html_path.empty()) {
        std::string error;
        const Evaluation evaluation = labelled.evaluate();
        if (!html.write(options.html_path, labelled.ready() ? &evaluation : nullptr, &labelled, error)) {
            std::fprintf(stderr, "[html] Cannot write %s: %s\n", options.html_path.c_str(), error.c_str());
            if (exit_code == 0) exit_code = 1;
        }
    }
    // A results file missing rows must not pass for a complete run.
    if (exit_code == 0 && (csv.failed() || jsonl.failed())) exit_code = 1;
    std::fflush(stdout);
    return exit_code;
}

}  // namespace kestrivo
